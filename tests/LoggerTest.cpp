// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BrokerSupport.h"
#include "FileStreamUnit.h"
#include "LoggerSupport.h"
#include "LoggerUnit.h"
#include "SessionCsvUnit.h"
#include "SessionsUnit.h"
#include "SimulatedLinePosixUnit.h"
#include "SqliteUnit.h"
#include "WebApiUnit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The Port value "abc" is not a number, yet the run must still end with LogExitDone, name that bad
// entry exactly once on stderr, and still write the journal row and the HTML report.
TEST_F(Logger, ASimulatedRunEndsOnTimeWithItsReportAndPlainLinesDespiteABadPublishEntry) {
    Settings("[Publish]\nHost=127.0.0.1\nPort=abc\n");
    QProcess Process;
    // A two-second simulated run; the readings check below expects at least 4 rows from it.
    Start(Process, {"--sim", "--duration", "2s", "--report", Dir.filePath("r.html")});
    ASSERT_EQ(Finish(Process), LogExitDone);
    const std::string Out = Process.readAllStandardOutput().toStdString();
    const std::string Err = Process.readAllStandardError().toStdString();
    // rfind with position 0 tests only the start of Out, so this reads as "stdout begins with
    // records ". Because stdout is a pipe here, not a terminal, no progress redraws are expected.
    EXPECT_EQ(Out.rfind("records ", 0), 0u) << "one plain line when not on a terminal: " << Out;
    // Exactly one newline means the whole of stdout is that single summary line.
    EXPECT_EQ(Occurrences(Out, "\n"), 1u) << Out;
    EXPECT_EQ(Occurrences(Err, "[Publish] Port=abc is not a number"), 1u) << Err;
    EXPECT_EQ(LastSession("end_reason"), "closed");
    // LastSession returns the column as text through coalesce, so the count is parsed back with
    // stoi.
    EXPECT_GE(std::stoi(LastSession("readings")), 4);
    QFile Page(Dir.filePath("r.html"));
    ASSERT_TRUE(Page.open(QIODevice::ReadOnly)) << Err;
    // The chart is embedded in the page as a PNG data URI rather than written to a file of its
    // own.
    EXPECT_TRUE(Page.readAll().contains("data:image/png;base64,"));
}

TEST_F(Logger, AnUnpluggedMonitorIsSaidOnceAndLoggingGoesOnWhenItIsBack) {
    const QString Link = Dir.filePath("usb-PackMon_Monitor-if00");
    QProcess Monitor;
    // The simulator creates Link itself and is told to hang up and later come back; the logger
    // opens that same path as if it were the monitor's device.
    Monitor.start(QString::fromUtf8(PACKMON_SIMULATOR),
                  {"--interval", "50", "--hang-up-after", "20", "--unplug-for", "1", "--link", Link});
    // The logger is started only once the simulator has printed something, so that Link exists
    // before the logger tries to open it.
    ASSERT_TRUE(Monitor.waitForReadyRead(10000));
    QProcess Process;
    Start(Process, {"--port", Link, "--duration", "4s", "--journal", QString::fromStdString(Journal)});
    ASSERT_EQ(Finish(Process), LogExitDone);
    // The simulator does not end on its own with these options, so it is killed only after the
    // logger has finished its fixed duration.
    Monitor.kill();
    Monitor.waitForFinished();
    const std::string Err = Process.readAllStandardError().toStdString();
    // Each of these two lines must appear exactly once, however long the unplugged spell lasts.
    EXPECT_EQ(Occurrences(Err, "monitor disconnected from"), 1u) << Err;
    EXPECT_EQ(Occurrences(Err, "monitor reconnected on"), 1u) << Err;
    TSqliteDatabase Db(Journal, false, 2000);
    // One disconnect plus one reconnect event gives the count of 2; a repeated notice would raise
    // it.
    EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM events WHERE kind IN ('disconnect', 'reconnect')"), 2);
    // More than 25 readings is only reachable if rows kept arriving after the monitor came back.
    EXPECT_GT(std::stoi(LastSession("readings")), 25) << "readings after the return are kept";
    EXPECT_EQ(LastSession("end_reason"), "closed");
}

TEST_F(Logger, ASignalEndsTheSessionCleanlyAndTheBrokersWillSpeaksForAKilledOne) {
    // A broker and a subscriber local to the test; the subscriber is fully subscribed before any
    // logger starts, so it misses none of the logger's messages.
    TBroker Broker;
    TSubscriber Subscriber(Broker.Port(), "lab/bench7");
    ASSERT_TRUE(Subscriber.WaitSubscribed());
    // The Publish section points the logger at the local broker's port, and the topic is the
    // prefix of the reading and status topics matched below.
    Settings("[Publish]\nHost=127.0.0.1\nPort=" + std::to_string(Broker.Port()) + "\nTopic=lab/bench7\n");
    // Counts the messages on the reading subtopic among all those received so far.
    const auto Readings = [](const std::vector<TMessage>& Messages) {
        return std::count_if(Messages.begin(), Messages.end(),
                             [](const TMessage& Message) { return Message.Topic == "lab/bench7/reading"; });
    };
    // Scans from the newest message backwards and returns the payload of the latest status
    // message, or an empty string if there is none yet.
    const auto LastStatus = [](const std::vector<TMessage>& Messages) {
        for (auto At = Messages.rbegin(); At != Messages.rend(); ++At)
            if (At->Topic == "lab/bench7/status")
                return At->Payload;
        return std::string();
    };
    // Both signals run against the same broker and subscriber, SIGTERM first, so every count below
    // has to be relative to what the earlier run already delivered.
    for (const int Signal : {SIGTERM, SIGKILL}) {
        QProcess Process;
        Start(Process, {"--sim"});
        // Readings that were already received, including those from the previous iteration, are
        // the baseline for this process.
        const long Before = Readings(Subscriber.Received());
        ASSERT_TRUE(Subscriber.WaitFor([&](const auto& Messages) {
            // At least two new readings together with an "online" status show that this particular
            // process is connected and publishing.
            return Readings(Messages) > Before + 1 && LastStatus(Messages) == "online";
        })) << Process.readAllStandardError().toStdString();
        // Whoever subscribes later is told the state by the broker's retained copy.
        const auto RetainedStatus = [&](const std::string& Name, const std::string& Payload) {
            // Each call makes a new subscriber under its own client name, and only a message
            // flagged Retained passes the check, so a live copy arriving afterwards cannot satisfy
            // it.
            TSubscriber Late(Broker.Port(), "lab/bench7", Name);
            return Late.WaitFor([&](const auto& Messages) {
                return std::any_of(Messages.begin(), Messages.end(), [&](const TMessage& Message) {
                    return Message.Topic == "lab/bench7/status" && Message.Retained && Message.Payload == Payload;
                });
            });
        };
        // Before the signal, the broker must already be holding "online" as the retained status.
        EXPECT_TRUE(RetainedStatus("late-" + std::to_string(Signal), "online")) << "signal " << Signal;
        ::kill(static_cast<pid_t>(Process.processId()), Signal);
        // Finish returns -1 for a crash exit, so the SIGKILL run has no exit code worth checking.
        const int Status = Finish(Process);
        // Only SIGTERM lets the logger close its session itself, so the exit status and the
        // end_reason row are checked for it alone.
        if (Signal == SIGTERM) {
            EXPECT_EQ(Status, LogExitDone) << Process.readAllStandardError().toStdString();
            EXPECT_EQ(LastSession("end_reason"), "closed");
        }
        // A SIGKILLed process cannot publish anything, so in that case "offline" can only come
        // from the broker on the logger's behalf.
        EXPECT_TRUE(Subscriber.WaitFor([&](const auto& Messages) { return LastStatus(Messages) == "offline"; }))
            << "signal " << Signal;
        // Afterwards, a subscriber that joins late must be given "offline" as the retained status,
        // not the stale "online".
        EXPECT_TRUE(RetainedStatus("later-" + std::to_string(Signal), "offline")) << "signal " << Signal;
    }
}

// What the monitor stored before the connection and the live run after it
// tell one story in the report, its JSON, the sessions API and the CSV,
// whatever the time zone.
TEST_F(Logger, AStoredLogAndTheLiveRunAfterItAreTwoPartsEverywhere) {
    Settings("[Alarms]\nCellLow=3.25\n"); // crossed by the stored log alone
    const QString Link = Dir.filePath("monitor");
    QProcess Monitor;
    // The --bulk 120 and --records 40 counts are the stored and live reading counts that the
    // checks below expect.
    Monitor.start(QString::fromUtf8(PACKMON_SIMULATOR),
                  {"--interval", "250", "--bulk", "120", "--records", "40", "--hold", "--link", Link});
    ASSERT_TRUE(Monitor.waitForReadyRead(10000));
    QProcess Process;
    // Although the duration allows 15 seconds, only 40 live readings are expected, so the live
    // part ends with the simulator's records.
    Start(Process, {"--port", Link, "--duration", "15s", "--journal", QString::fromStdString(Journal)});
    ASSERT_EQ(Finish(Process), LogExitDone);
    Monitor.kill();
    Monitor.waitForFinished();

    std::map<std::string, QJsonObject> Json;
    // The offset of the second zone is not a whole number of hours, so any figure that leaks local
    // time would differ between the two runs.
    for (const char* Zone : {"UTC", "Asia/Kolkata"}) {
        QProcess Report;
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert("TZ", Zone);
        Report.setProcessEnvironment(Environment);
        // The file name uses Json.size(), which is 0 and then 1, so each zone writes its own page,
        // r-0.html and then r-1.html.
        const QString Html = Dir.filePath(QString("r-%1.html").arg(Json.size()));
        // The same QProcess runs twice, once for HTML and once for JSON; the stdout read after
        // this loop therefore comes from the --json run only.
        for (const QStringList& Output : {QStringList{"-o", Html}, QStringList{"--json"}}) {
            Report.start(QString::fromUtf8(PACKMON_REPORTER),
                         QStringList{"--latest", "--journal", QString::fromStdString(Journal), "--settings", Ini} +
                             Output);
            ASSERT_TRUE(Report.waitForFinished(60000));
            ASSERT_EQ(Report.exitCode(), 0) << Report.readAllStandardError().toStdString();
        }
        Json[Zone] = QJsonDocument::fromJson(Report.readAllStandardOutput()).object();
        const std::string Page = ReadWholeFile(Html);
        // 120 readings over 0:19:50 is 1190 s, which is 119 intervals of 10 s; this matches the
        // duration_s of 1190 checked later.
        EXPECT_NE(Page.find("<th>Stored log</th><td>120 readings over 0:19:50, recorded before the connection"),
                  std::string::npos);
        // 40 readings make 39 intervals; at 0.25 s each, matching --interval 250, that is 9.75 s,
        // which the page shows truncated to 0:00:09.
        EXPECT_NE(Page.find("<th>Live</th><td>40 readings over 0:00:09"), std::string::npos);
        EXPECT_NE(Page.find("into the stored log: Cell 5 at"), std::string::npos) << "its crossings, by its own time";
        // Stored readings carry no wall-clock time, so their crossings must be given by elapsed
        // time only, never with a clock time in parentheses.
        EXPECT_EQ(Page.find("into the stored log ("), std::string::npos) << "no clock time it cannot have had";
        EXPECT_EQ(Occurrences(Page, "data:image/png;base64,"), 2u) << "a chart for each part";
    }
    // The two local-time fields are meant to differ between zones, so they are removed before the
    // objects are compared as a whole.
    for (auto& Each : Json)
        for (const char* Local : {"start_local", "end_local"})
            Each.second.remove(Local);
    const QJsonObject& Report = Json["UTC"];
    EXPECT_EQ(Report, Json["Asia/Kolkata"]) << "the figures do not move with the time zone";
    EXPECT_EQ(Report["readings"].toInt(), 40);
    EXPECT_DOUBLE_EQ(Report["duration_s"].toDouble(), 9.75);
    EXPECT_TRUE(Report["gaps"].toArray().isEmpty());
    EXPECT_TRUE(Report["alarms"].toArray().isEmpty());
    const QJsonObject Stored = Report["stored_logs"][0].toObject();
    EXPECT_EQ(Stored["readings"].toInt(), 120);
    EXPECT_DOUBLE_EQ(Stored["duration_s"].toDouble(), 1190.0);
    // Existing comment covers the reason; the stored log's own announced cadence means its 10 s
    // steps count as no gap.
    EXPECT_TRUE(Stored["gaps"].toArray().isEmpty()) << "a 10 s cadence announced is no gap";
    EXPECT_FALSE(Stored["crossings"].toArray().isEmpty());

    TSqliteDatabase Db(Journal, false, 2000);
    // The stored log's crossings appear only in the report; the live run stays above 3.25, so the
    // journal records no alarm event.
    EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM events WHERE kind = 'alarm'"), 0);
    // The session listing is built as JSON text and parsed back, and its first session is compared
    // with the report's figures.
    const QJsonObject Listed = QJsonDocument::fromJson(QByteArray::fromStdString(SessionsJson(ListSessions(Db))))
                                   .object()["sessions"][0]
                                   .toObject();
    EXPECT_EQ(Listed["readings"].toInt(), 40);
    EXPECT_EQ(Listed["stored_readings"].toInt(), 120);
    EXPECT_DOUBLE_EQ(Listed["duration_s"].toDouble(), 9.75);
    // The start value of 10 sits above any cell voltage, so the loop ends with the minimum of the
    // report's per-cell lowest_V.
    double Lowest = 10;
    for (const QJsonValue Cell : Report["cells"].toArray())
        Lowest = std::min(Lowest, Cell["lowest_V"].toDouble());
    EXPECT_DOUBLE_EQ(Listed["lowest_cell_V"].toDouble(), Lowest) << "the live run's, as the report's";

    std::string Csv;
    // Session id 1 is the only session in this fresh journal; the callback gathers the CSV chunk
    // by chunk into one string.
    WriteSessionCsv(Db, 1, [&Csv](const std::string& Text) { Csv += Text; });
    EXPECT_EQ(Occurrences(Csv, ",stored\r\n"), 120u);
    EXPECT_EQ(Occurrences(Csv, ",live\r\n"), 40u);
    // A row that begins with a comma right after CRLF has an empty first column; exactly the 120
    // stored rows should look like that.
    EXPECT_EQ(Occurrences(Csv, "\r\n,"), 120u) << "a stored reading has no clock time";
}

// A small box without a battery-backed clock finds the time a day later in
// the middle of a session (libfaketime steps the wall clock, the monotonic
// one runs on).
TEST_F(Logger, AClockStepIsSaidOnceKeptAndMovesNoLength) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test body, so nothing below it runs under a sanitizer build.
    GTEST_SKIP() << "libfaketime cannot be loaded ahead of a sanitizer's runtime";
#endif
    Settings("");
    const QString Step = Dir.filePath("faketime");
    // The file starts with a zero offset; libfaketime reads it, and rewriting it later steps the
    // faked wall clock.
    ReplaceFileContents(Step, "+0\n");
    QProcess Process;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    Environment.insert("FAKETIME_TIMESTAMP_FILE", Step);
    // With caching off, libfaketime rereads the offset file on every call, so the step takes
    // effect while the logger runs; the monotonic clock is left real.
    Environment.insert("FAKETIME_NO_CACHE", "1");
    Environment.insert("DONT_FAKE_MONOTONIC", "1");
    Process.setProcessEnvironment(Environment);
    Start(Process, {"--sim", "--sim-rate", "20", "--duration", "4s", "--journal", QString::fromStdString(Journal)});
    // Returns 0 while the journal cannot be opened or queried yet, instead of letting the
    // exception end the test.
    const auto Kept = [&] {
        try {
            TSqliteDatabase Db(Journal, false, 2000);
            return Db.QueryInteger("SELECT count(*) FROM readings");
        } catch (const std::exception&) {
            return std::int64_t{0}; // not made yet
        }
    };
    // Waits at most 400 × 10 ms, that is 4 s, for 10 kept readings, so the clock step lands in the
    // middle of a session that already has data.
    for (int Tries = 0; Tries < 400 && Kept() < 10; ++Tries)
        std::this_thread::sleep_for(10ms);
    // +1d moves the wall clock forward 86400 seconds, which is the figure the expected message
    // names.
    ReplaceFileContents(Step, "+1d\n");
    ASSERT_EQ(Finish(Process), LogExitDone);
    const std::string Err = Process.readAllStandardError().toStdString();
    EXPECT_EQ(Occurrences(Err, "The clock stepped forward 86400."), 1u) << Err;
    TSqliteDatabase Db(Journal, false, 2000);
    // The step must be journaled exactly once, and the event text places it at a reading.
    EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM events WHERE kind = 'clock-step' AND text LIKE '%at reading %'"),
              1);
    // A span above 86400000 ms between the first and last received_utc_ms shows that those times
    // took the stepped clock.
    EXPECT_GT(Db.QueryInteger("SELECT max(received_utc_ms) - min(received_utc_ms) FROM readings"), 86400000)
        << "received times follow the new clock";
    const std::vector<TSessionSummary> Sessions = ListSessions(Db);
    ASSERT_EQ(Sessions.size(), 1u);
    // The session length stays under 10 s although the wall clock moved a whole day, so it is
    // measured on the monotonic clock.
    EXPECT_LT(Sessions[0].DurationMs, 10000) << "a session's length is its elapsed time";
}

// [Alarms] Command= with a real script that records what it was given; a
// command that cannot start, or that floods its output and hangs, is said
// once however many alarms come, and logging goes on.
TEST_F(Logger, AlarmsReachACommandAndOneThatFailsIsSaidOnce) {
    // Writes a shell script and makes it readable, writable and executable by the owner only;
    // returns its path.
    const auto Executable = [&](const char* Name, const std::string& Text) {
        const QString Path = Dir.filePath(Name);
        ReplaceFileContents(Path, "#!/bin/sh\n" + Text);
        QFile(Path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return Path;
    };
    const QString Record = Dir.filePath("alarms.txt");
    // The script appends its arguments, a "|" separator, and the two PACKMON_ALARM_ environment
    // values as one line to Record.
    const QString Script = Executable("alarm.sh", "echo \"$* | $PACKMON_ALARM_STATE $PACKMON_ALARM_CELL\" >> '" +
                                                      Record.toStdString() + "'\n");
    // The script writes 5,000,000 bytes to stdout, more than a pipe buffer usually holds, and then
    // sleeps; the logger has to stop it without stalling.
    const QString Hangs = Executable("hangs.sh", "head -c 5000000 /dev/zero\nexec sleep 60\n");
    // The three commands cover a working one, one that cannot start, and one that floods its
    // output and hangs.
    for (const QString& Command : {Script, Dir.filePath("no-such-program"), Hangs}) {
        // CellLow 3.29 and the topic lab/bench7 both reappear in the arguments that the script
        // records.
        Settings("[Alarms]\nCellLow=3.29\nCommand=" + Command.toStdString() + "\n[Publish]\nTopic=lab/bench7\n");
        QProcess Process;
        Start(Process,
              {"--sim", "--duration", Command == Hangs ? "12s" : "3s", "--journal", QString::fromStdString(Journal)});
        ASSERT_EQ(Finish(Process), LogExitDone);
        const std::string Err = Process.readAllStandardError().toStdString();
        if (Command == Hangs) {
            EXPECT_EQ(Occurrences(Err, "did not finish within 10 s; it was stopped"), 1u) << Err;
            EXPECT_GE(std::stoi(LastSession("readings")), 40) << "logging went on meanwhile";
        } else if (Command == Script) {
            const std::string Calls = ReadWholeFile(Record);
            // The first arguments are the state, the alarm kind, the cell number and the voltage;
            // only the voltage's leading digits are matched.
            EXPECT_NE(Calls.find("raised cell_low 5 3.2"), std::string::npos) << Calls;
            EXPECT_NE(Calls.find(" 3.290 lab/bench7 20"), std::string::npos) << Calls;
            // Once the session ends, the raised alarm is reported again as cleared.
            EXPECT_NE(Calls.find("cleared cell_low 5 "), std::string::npos) << "as the session ends: " << Calls;
            // The text after "|" comes from the environment variables, so state and cell are
            // passed there as well as in the arguments.
            EXPECT_NE(Calls.find("| raised 5\n"), std::string::npos) << "in the environment too: " << Calls;
        } else {
            EXPECT_EQ(Occurrences(Err, "Alarms: Command=" + Command.toStdString() + " cannot be started"), 1u) << Err;
        }
    }
}

TEST_F(Logger, BadInputExitsWithItsDocumentedStatusAndTheReason) {
    Settings("");
    // Runs the logger with the fixture's settings and returns its exit status; stderr is copied
    // out only when Err is given.
    const auto Run = [&](const QStringList& Arguments, std::string* Err = nullptr) {
        QProcess Process;
        Start(Process, Arguments);
        const int Status = Finish(Process);
        if (Err)
            *Err = Process.readAllStandardError().toStdString();
        return Status;
    };
    // An unknown option, a zero duration and a malformed duration are all usage errors, as is
    // giving neither a port nor --sim.
    EXPECT_EQ(Run({"--sim", "--colour"}), LogExitUsage);
    EXPECT_EQ(Run({"--sim", "--duration", "0s"}), LogExitUsage);
    EXPECT_EQ(Run({"--sim", "--duration", "5x"}), LogExitUsage);
    EXPECT_EQ(Run({}), LogExitUsage) << "neither a port nor the simulator";
    std::string Err;
    // A port that cannot be opened has its own exit status, and the reason names both the path and
    // the failing serial call.
    EXPECT_EQ(Run({"--port", "/dev/packmon-no-such-port"}, &Err), LogExitPortCannotOpen);
    EXPECT_NE(Err.find("/dev/packmon-no-such-port cannot be opened: SerialComm"), std::string::npos) << Err;
    // A journal inside a folder that does not exist cannot be created, which gives a separate exit
    // status.
    EXPECT_EQ(Run({"--sim", "--journal", Dir.filePath("no/such/folder/j.sqlite")}, &Err),
              LogExitJournalCannotBeWritten);
    EXPECT_NE(Err.find("cannot be written"), std::string::npos) << Err;

    std::chrono::milliseconds Duration{};
    ASSERT_TRUE(ParseDuration("1h30m", Duration));
    EXPECT_EQ(Duration, 90min);
    // A bare number is taken as seconds, so 1.5 becomes 1500 ms; a unit letter with no number in
    // front of it is refused.
    ASSERT_TRUE(ParseDuration("1.5", Duration));
    EXPECT_EQ(Duration, 1500ms);
    EXPECT_FALSE(ParseDuration("h", Duration));
}

// A logger that falls behind fills the simulated line; asked to end, it
// must not wait for ever on a monitor blocked in writing to it.
TEST(SimulatedMonitor, AFullLineDoesNotKeepItFromStopping) {
    TSimulatedLine Line = OpenSimulatedLine();
    // Opened non-blocking so that the drain loop below returns once the line is empty instead of
    // waiting on it.
    const TFileDescriptor Reader(::open(Line.DevicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(Reader.Valid());
    TSimulatorOptions Options;
    // A high rate fills the line quickly when nobody reads from it.
    Options.Rate = 10000;
    std::atomic<bool> Stop{false};
    // The monitor runs on its own thread; Stop is the only way the test asks it to end.
    auto Running = std::async(std::launch::async, [&] { return RunSimulatedMonitor(Line, Options, Stop); });
    // Nothing is read: the monitor's end stops taking bytes.
    pollfd Room{Line.Monitor.Get(), POLLOUT, 0};
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    // Loops while a 10 ms poll still reports room, or until the 30 s deadline; when it falls
    // through, the line is full or time has run out.
    while (::poll(&Room, 1, 10) == 1 && std::chrono::steady_clock::now() < Deadline)
        Room.revents = 0;
    Stop = true;
    // Records whether the monitor ended within 10 s while the line was still full; the result is
    // only checked after draining, so the test cannot hang here.
    const bool Ended = Running.wait_for(10s) == std::future_status::ready;
    // Drained, so that a monitor stuck in its write ends after all.
    char Bytes[4096];
    // Keeps reading until the future is ready, so that a monitor blocked in a write can still
    // return before the test ends.
    while (Running.wait_for(10ms) != std::future_status::ready)
        while (::read(Reader.Get(), Bytes, sizeof Bytes) > 0) {
        }
    EXPECT_TRUE(Ended);
}

} // namespace
