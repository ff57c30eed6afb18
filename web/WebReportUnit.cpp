// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebReportUnit.h"

#include "PackMonConstantsAndTypesUnit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A report still running after this many milliseconds (one minute) is killed, and the request is
// refused.
constexpr int ReportWithinMs = 60000;

} // namespace

TWebReports::TWebReports(std::string AProgram, std::string AJournalFile, std::string AIniFileName)
    : Program(std::move(AProgram)), JournalFile(std::move(AJournalFile)), IniFileName(std::move(AIniFileName)) {}

// The report program is run on one session with the journal and settings paths, and it writes into
// a fresh temporary folder; the file it leaves there is returned. The mutex makes a second caller
// wait until the first has finished.
std::string TWebReports::Report(std::int64_t Session) {
    std::lock_guard Guard(OneAtATime);
    // QTemporaryDir deletes the folder and the report inside it when Folder goes out of scope,
    // which is after the HTML has been read back.
    QTemporaryDir Folder;
    if (!Folder.isValid())
        throw EPackMonException("No folder for the report: " + Folder.errorString().toStdString());
    const QString File = Folder.filePath(QStringLiteral("report.html"));
    QProcess Reporter;
    // The reporter's error output goes straight to this program's own stderr.
    Reporter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Reporter.start(QString::fromStdString(Program),
                   {QStringLiteral("--session"), QString::number(Session), QStringLiteral("--journal"),
                    QString::fromStdString(JournalFile), QStringLiteral("--settings"),
                    QString::fromStdString(IniFileName), QStringLiteral("-o"), File});
    if (!Reporter.waitForStarted())
        throw EPackMonException(Program + " cannot be run");
    // On timeout the child is killed and then waited for, so no reporter process is left running
    // after the exception.
    if (!Reporter.waitForFinished(ReportWithinMs)) {
        Reporter.kill();
        Reporter.waitForFinished();
        throw EPackMonException("The report took too long");
    }
    QFile Made(File);
    // A nonzero exit code and a missing output file produce the same error.
    if (Reporter.exitCode() != 0 || !Made.open(QIODevice::ReadOnly))
        throw EPackMonException("The report of session " + std::to_string(Session) + " was not written");
    return Made.readAll().toStdString();
}
