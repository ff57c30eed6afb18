// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmCommandUnit.h"

#include "JournalSchemaUnit.h"
#include "ProfileFileUnit.h"
#include "RunReportUnit.h"
#include "SettingsKeysUnit.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

TAlarmCommand::TAlarmCommand(std::string AProgram, std::string ABench, TReport AReport)
    : Program(std::move(AProgram)), Bench(std::move(ABench)), Report(std::move(AReport)) {
    // Started in the body, after every member it reads has been constructed.
    Thread = std::thread([this] { Loop(); });
}

TAlarmCommand::~TAlarmCommand() {
    {
        std::lock_guard Guard(Lock);
        // The deadline runs from the start of destruction; queued calls keep running until it
        // passes.
        EndBy = std::chrono::steady_clock::now() + Limit;
    }
    Wake.notify_all();
    // A command still running past EndBy is killed inside RunOne, so the join waits about Limit
    // plus that kill.
    Thread.join();
}

void TAlarmCommand::Run(const TAlarmEvent& Event, std::int64_t UtcMs) {
    {
        std::lock_guard Guard(Lock);
        // At 64 waiting, a new alarm is dropped and counted instead of waiting for room.
        if (Queue.size() >= QueueCapacity) {
            ++NotRun;
            return;
        }
        Queue.push_back({Event, UtcMs});
    }
    Wake.notify_one();
}

void TAlarmCommand::Loop() {
    for (;;) {
        TCall Call;
        std::int64_t Skipped = 0;
        {
            std::unique_lock Guard(Lock);
            Wake.wait(Guard, [this] { return EndBy || !Queue.empty(); });
            // Returns once the queue is empty after EndBy is set, or once the deadline has passed
            // with calls still waiting.
            if (Queue.empty() || (EndBy && std::chrono::steady_clock::now() >= *EndBy))
                return;
            Call = std::move(Queue.front());
            Queue.pop_front();
            // Taking the count clears it, so each dropped alarm is reported only once.
            Skipped = std::exchange(NotRun, 0);
        }
        if (Skipped > 0)
            Said(std::to_string(Skipped) + " alarms came faster than the command ran; they were not passed on");
        Said(RunOne(Call));
    }
}

std::string TAlarmCommand::RunOne(const TCall& Call) {
    const TAlarmEvent& E = Call.Event;
    const QString State = E.Raised ? QStringLiteral("raised") : QStringLiteral("cleared");
    // Cells are shown from 1; NoCell shows as 0, so Cell 3 is "4".
    const QString Cell = QString::number(E.Cell == TCellBalance::NoCell ? 0 : E.Cell + 1);
    const QString Value = QString::fromStdString(FixedText(E.Value));
    const QString LimitText = QString::fromStdString(FixedText(E.Limit));
    const QString Time = QString::fromStdString(IsoUtc(Call.UtcMs));
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("PACKMON_ALARM_STATE"), State);
    Environment.insert(QStringLiteral("PACKMON_ALARM_KIND"), QString::fromStdString(E.Kind));
    Environment.insert(QStringLiteral("PACKMON_ALARM_CELL"), Cell);
    Environment.insert(QStringLiteral("PACKMON_ALARM_VALUE"), Value);
    Environment.insert(QStringLiteral("PACKMON_ALARM_LIMIT"), LimitText);
    Environment.insert(QStringLiteral("PACKMON_ALARM_TIME"), Time);
    Environment.insert(QStringLiteral("PACKMON_ALARM_TEXT"), QString::fromStdString(E.Text));
    Environment.insert(QStringLiteral("PACKMON_BENCH"), QString::fromStdString(Bench));
    QProcess Process;
    Process.setProcessEnvironment(Environment);
    // Null standard streams, so the child can never block on a full pipe to this program.
    Process.setStandardInputFile(QProcess::nullDevice());
    Process.setStandardOutputFile(QProcess::nullDevice());
    Process.setStandardErrorFile(QProcess::nullDevice());
    // The program and a list of arguments, with no shell: an argument reaches the child exactly as
    // given.
    Process.start(QString::fromStdString(Program),
                  {State, QString::fromStdString(E.Kind), Cell, Value, LimitText, QString::fromStdString(Bench), Time});
    if (!Process.waitForStarted(static_cast<int>(std::chrono::milliseconds(Limit).count())))
        return "cannot be started: " + Process.errorString().toStdString();
    // In short waits, so that ending the session need not wait it out.
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    // Polls every 100 ms so that EndBy is seen soon after it is set.
    while (!Process.waitForFinished(100)) {
        const auto Now = std::chrono::steady_clock::now();
        const bool Stop = [this, Now] {
            std::lock_guard Guard(Lock);
            return EndBy && Now >= *EndBy;
        }();
        if (Stop || Now >= Deadline) {
            Process.kill();
            Process.waitForFinished(1000);
            // A command stopped because the session is ending is not reported; the 10 s in the
            // message is Limit.
            return Stop ? std::string() : "did not finish within 10 s; it was stopped";
        }
    }
    if (Process.exitStatus() != QProcess::NormalExit)
        return "ended abnormally";
    if (Process.exitCode() != 0)
        return "failed with exit status " + std::to_string(Process.exitCode());
    return {};
}

void TAlarmCommand::Said(const std::string& Problem) {
    // The same result twice in a row is said once; an empty result resets LastProblem, so the next
    // failure is said again. Only the worker thread calls this, so LastProblem needs no lock.
    if (Problem == LastProblem)
        return;
    LastProblem = Problem;
    if (!Problem.empty() && Report)
        Report("Alarms: Command=" + Program + " " + Problem);
}

std::string ReadAlarmCommand(const QString& IniFileName) {
    // An empty default, meaning no command.
    return TProfileFile(IniFileName).ReadString(AlarmsSection, AlarmCommandKey, {});
}
