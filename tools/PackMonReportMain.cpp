// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// packmon-report: the end-of-run report of a kept session or a capture, as
// one self-contained HTML file with the chart, or as JSON for scripts.

#include "AlarmsUnit.h"
#include "ConvertUnit.h"
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "PackHistoryHtmlUnit.h"
#include "PackHistoryStoreUnit.h"
#include "PackMonFileNamesUnit.h"
#include "RunReportFileUnit.h"
#include "RunReportTextUnit.h"
#include "SeriesColorsUnit.h"
#include "SessionReportUnit.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The exit statuses, as --help documents them.
constexpr int ExitWritten = 0;
// ExitBadRecords is returned only by ReportCapture, and only when the replay reported failures;
// the report of the remaining records is still delivered. No status 4 is used here.
constexpr int ExitBadRecords = 1;
constexpr int ExitUsage = 2;
constexpr int ExitUnreadableInput = 3;
constexpr int ExitUnwritableOutput = 5;

// The same text goes to standard output for --help (status 0) and to standard error after a
// rejected command line (status 2).
void Usage(std::FILE* To) {
    std::fprintf(To, "usage: packmon-report (--latest | --session ID | CAPTURE) [-o FILE] [--json]\n"
                     "                      [--journal FILE] [--settings FILE]\n"
                     "       packmon-report --history [--from DATE] [--to DATE] [-o FILE] [--json] ...\n"
                     "\n"
                     "Writes the report of a run: start and end, duration, readings, each cell's lowest,\n"
                     "highest, average and final volts, the largest spread between cells and when, the cell\n"
                     "lowest most often, the battery field against the sum of the cells, disconnects, gaps\n"
                     "and alarms, with the chart as PackMon draws it.\n"
                     "\n"
                     "  --latest        the newest session in the session journal\n"
                     "  --session ID    that session (File > Sessions lists them)\n"
                     "  CAPTURE         a comms capture, decoded as PackMon replays it; alarms are found\n"
                     "                  with the limits of the settings file\n"
                     "  --history       the pack across the sessions: each cell's drift at rest, the charges'\n"
                     "                  top spread, runner and knee lag, the discharges, wiring findings\n"
                     "                  and a verdict ([History] in the settings file sets the knees)\n"
                     "  --from DATE     sessions that started from DATE on (2026-11-03, UTC)\n"
                     "  --to DATE       sessions that started up to DATE, that day included\n"
                     "  -o FILE         where to write the report (HTML, or JSON with --json)\n"
                     "  --json          the summary as JSON, to FILE or else to standard output\n"
                     "  --journal FILE  the session journal (else the one beside the settings file)\n"
                     "  --settings FILE PackMon's settings file (else the window's own)\n"
                     "  --help          show this text\n"
                     "\n"
                     "Exit status:\n"
                     "  0  written\n"
                     "  1  a capture had bad records: each is reported, the report covers the rest\n"
                     "  2  the command line is wrong\n"
                     "  3  the journal, the session or the capture cannot be read\n"
                     "  5  the report cannot be written\n");
}

// Parse allows exactly one source: Latest, a nonzero Session, History or a Capture path. Session 0
// stands for "not given", and From and To are only kept together with History.
struct TArguments {
    bool Latest = false, History = false;
    std::optional<std::int64_t> From, To;
    std::int64_t Session = 0;
    QString Capture, Output, Settings, Journal;
    bool Json = false;
};

// Parse starts at index 1 to skip the program's name. An option that needs a value but is the last
// word fails its HasValue test, falls through to the dash branch and is rejected. Any other
// unknown word that starts with '-' is rejected the same way.
std::optional<TArguments> Parse(const QStringList& Words) {
    TArguments Arguments;
    int Sources = 0;
    for (qsizetype I = 1; I < Words.size(); ++I) {
        const QString& Word = Words[I];
        const bool HasValue = I + 1 < Words.size();
        if (Word == QLatin1String("--latest")) {
            Arguments.Latest = true;
            ++Sources;
        } else if (Word == QLatin1String("--session") && HasValue) {
            bool Valid = false;
            // Only a positive whole number is accepted: "--session 0", "--session -4" and
            // "--session abc" all give nullopt, since 0 would be taken as "no session".
            Arguments.Session = Words[++I].toLongLong(&Valid);
            if (!Valid || Arguments.Session <= 0)
                return std::nullopt;
            ++Sources;
        } else if (Word == QLatin1String("--history")) {
            Arguments.History = true;
            ++Sources;
        } else if ((Word == QLatin1String("--from") || Word == QLatin1String("--to")) && HasValue) {
            // One flag both tells HistoryDateMs which end it parses and picks the optional to fill
            // and then test. A date it cannot parse leaves that optional empty, and the command
            // line is rejected.
            const bool To = Word == QLatin1String("--to");
            (To ? Arguments.To : Arguments.From) = HistoryDateMs(Words[++I].toStdString(), To);
            if (!(To ? Arguments.To : Arguments.From))
                return std::nullopt;
        } else if (Word == QLatin1String("-o") && HasValue) {
            Arguments.Output = Words[++I];
        } else if (Word == QLatin1String("--settings") && HasValue) {
            Arguments.Settings = Words[++I];
        } else if (Word == QLatin1String("--journal") && HasValue) {
            Arguments.Journal = Words[++I];
        } else if (Word == QLatin1String("--json")) {
            Arguments.Json = true;
        } else if (!Word.startsWith(QLatin1Char('-'))) {
            Arguments.Capture = Word;
            ++Sources;
        } else {
            return std::nullopt;
        }
    }
    // A report needs somewhere to go: -o FILE, or --json so that standard output can take it. HTML
    // is never written to standard output. So "--latest --json" passes, "--latest" alone fails,
    // and "--latest --from D" fails because dates only filter --history.
    if (Sources != 1 || (Arguments.Output.isEmpty() && !Arguments.Json) ||
        (!Arguments.History && (Arguments.From || Arguments.To)))
        return std::nullopt;
    return Arguments;
}

// Fail prints one prefixed line and hands back Status. Callers use Fail(0, ...) and ignore the
// result for warnings that must not change the exit status.
int Fail(int Status, const std::string& Message) {
    std::fprintf(stderr, "packmon-report: %s\n", Message.c_str());
    return Status;
}

// The report goes to its file, or as JSON to standard output.
int Deliver(const TRunReport& Report, TReportCharts& Charts, const TArguments& Arguments, int Status) {
    // An empty Output only gets past Parse together with --json, so standard output always gets
    // JSON. Status is passed through so that a capture's status 1 survives a write that worked.
    if (Arguments.Output.isEmpty()) {
        std::fputs(RunReportJson(Report).c_str(), stdout);
        return Status;
    }
    try {
        WriteRunReport(Report, Charts, Arguments.Output, Arguments.Json);
    } catch (const EPackMonException& Failure) {
        return Fail(ExitUnwritableOutput, Failure.Message());
    }
    return Status;
}

// The whole capture is read first, and an unreadable file gives status 3. Problems in the alarm
// limits are printed but are not fatal. The replay fills chart part 0 and feeds the builder, and
// each bad record is printed before the report is built from the rest.
int ReportCapture(const TArguments& Arguments, const QString& Ini) {
    std::string Text;
    try {
        Text = ReadWholeFile(Arguments.Capture);
    } catch (const EPackMonException& Failure) {
        return Fail(ExitUnreadableInput, Failure.Message());
    }
    std::vector<std::string> Problems;
    const TAlarmLimits Limits = ReadAlarmLimits(Ini, Problems);
    for (const std::string& Problem : Problems)
        Fail(0, Problem);
    TReportCharts Charts(Ini);
    TRunReportBuilder Builder(Limits);
    std::vector<std::string> Failures;
    ReplayCaptureInto(Text, Charts.Store(0), Failures, {}, {&Builder});
    for (const std::string& Failure : Failures)
        Fail(0, Failure);
    TRunReport Report;
    Report.Source = Arguments.Capture.toStdString();
    Builder.Fill(Report);
    return Deliver(Report, Charts, Arguments, Failures.empty() ? ExitWritten : ExitBadRecords);
}

// The journal is --journal if given, else the one beside the settings file. With --latest,
// LatestSession returning 0 means an empty journal, which is status 3. Every database failure is
// prefixed with the journal's path and also gives status 3.
int ReportJournalSession(const TArguments& Arguments, const QString& Ini) {
    const std::string Journal = Arguments.Journal.isEmpty() ? JournalPathBeside(Ini) : Arguments.Journal.toStdString();
    TReportCharts Charts(Ini);
    TRunReport Report;
    std::vector<std::string> Problems;
    const TAlarmLimits Limits = ReadAlarmLimits(Ini, Problems);
    try {
        TSqliteDatabase Db(Journal, false, JournalReaderBusyMs);
        const std::int64_t Session = Arguments.Latest ? LatestSession(Db) : Arguments.Session;
        if (Session == 0)
            return Fail(ExitUnreadableInput, "The session journal " + Journal + " holds no session");
        // ReportSession is given a callback that maps each part's index to its own chart store, so
        // every part of the session is drawn into Charts.
        Report = ReportSession(
            Db, Session, [&Charts](std::size_t Part) -> TSeriesStore& { return Charts.Store(Part); }, Limits);
    } catch (const EPackMonException& Failure) {
        return Fail(ExitUnreadableInput, Journal + ": " + Failure.Message());
    }
    return Deliver(Report, Charts, Arguments, ExitWritten);
}

// With no bounds the text is "Every session in the journal". With only From at day A it is
// "Sessions that started from A on", with only To at day B "Sessions that started before B", and
// with both "Sessions that started from A before B".
std::string RangeText(const TArguments& Arguments) {
    auto Day = [](std::int64_t Ms) { return IsoUtc(Ms).substr(0, 10); };
    if (!Arguments.From && !Arguments.To)
        return "Every session in the journal";
    return "Sessions that started " + (Arguments.From ? "from " + Day(*Arguments.From) + " " : std::string()) +
           (Arguments.To ? "before " + Day(*Arguments.To) : std::string("on"));
}

// The JSON is always built and replaced by HTML without --json. A file is written and then
// committed, and a failure in either step gives status 5. Problems in [History] are printed but
// are not fatal.
int ReportHistory(const TArguments& Arguments, const QString& Ini) {
    const std::string Journal = Arguments.Journal.isEmpty() ? JournalPathBeside(Ini) : Arguments.Journal.toStdString();
    std::vector<std::string> Problems;
    const THistorySettings Settings = ReadHistorySettings(Ini, Problems);
    for (const std::string& Problem : Problems)
        Fail(0, Problem);
    TPackHistory History;
    try {
        TSqliteDatabase Db(Journal, false, JournalReaderBusyMs);
        History = LoadPackHistory(Db, Settings, {Arguments.From, Arguments.To});
    } catch (const EPackMonException& Failure) {
        return Fail(ExitUnreadableInput, Journal + ": " + Failure.Message());
    }
    std::string Text = PackHistoryJson(History) + "\n";
    if (!Arguments.Json)
        Text = PackHistoryHtml(History, SettingsCellColors(Ini), RangeText(Arguments));
    // Parse lets an empty Output through only with --json, so this branch prints JSON.
    if (Arguments.Output.isEmpty()) {
        std::fputs(Text.c_str(), stdout);
        return ExitWritten;
    }
    try {
        TReplacingFile File(Arguments.Output, TReplacingFile::TMessages::SystemText);
        File.Write(Text);
        File.Commit();
    } catch (const EPackMonException& Failure) {
        return Fail(ExitUnwritableOutput, Failure.Message());
    }
    return ExitWritten;
}

} // namespace

// The platform variable has to be set before QApplication is constructed. A value the user set
// already is left as it is.
int main(int Argc, char** Argv) {
    // Drawn offscreen: a report needs no display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Read before Qt sees them: it takes "--session" for its own session
    // management and removes it.
    QStringList Words;
    // Words are copied from Argv before QApplication exists, because Qt removes "--session" from
    // Argc and Argv when it starts.
    for (int I = 0; I < Argc; ++I)
        Words.push_back(QString::fromLocal8Bit(Argv[I]));
    QApplication Application(Argc, Argv);
    if (Words.contains(QStringLiteral("--help"))) {
        Usage(stdout);
        return ExitWritten;
    }
    const std::optional<TArguments> Arguments = Parse(Words);
    if (!Arguments) {
        Usage(stderr);
        return ExitUsage;
    }
    // The settings file sets the alarm limits, the chart colours, [History] and the default
    // journal, so it is chosen before any report is made.
    const QString Ini = Arguments->Settings.isEmpty() ? LocateWindowFiles().IniFileName : Arguments->Settings;
    if (Arguments->History)
        return ReportHistory(*Arguments, Ini);
    // A capture path selects the replay; otherwise Parse has guaranteed that --latest or --session
    // is set.
    return Arguments->Capture.isEmpty() ? ReportJournalSession(*Arguments, Ini) : ReportCapture(*Arguments, Ini);
}
