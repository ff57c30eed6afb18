// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveSessionUnit.h"

#include "JournalSchemaUnit.h"
#include "PortDiscoveryUnit.h"
#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"
#include "WebMetricsUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <string_view>

namespace {

// Beside the program once installed; in the build, the tools' folder.
std::string ReportProgram() {
    // The installed place is tried before the build's tools folder.
    const QDir Here(QCoreApplication::applicationDirPath());
    for (const QString& Path :
         {Here.filePath(QStringLiteral("packmon-report")), Here.filePath(QStringLiteral("../tools/packmon-report"))})
        if (QFileInfo(Path).isExecutable())
            return QFileInfo(Path).absoluteFilePath().toStdString();
    // When neither place holds an executable, the installed path is given anyway.
    return Here.filePath(QStringLiteral("packmon-report")).toStdString();
}

} // namespace

TLiveSession::TLiveSession(const TSessionKeeping::TPlace& Place, TSeriesStore& Store, TViews AViews)
    : SettingsFile(Place.IniFileName), Views(std::move(AViews)), ReadingConsumer(Store), AppVersion(Place.AppVersion),
      Link(MakeCommsSink(), [this](const std::string& Line, const char* Kind, bool Beeps) {
          // A monitor back on the line starts a new run: its elapsed time
          // starts again, and what was in alarm before is seen afresh.
          if (std::string_view(Kind) == "reconnect")
              Monitor.EndRun();
          Say(Line, Kind, Beeps);
      }) {
    // The figures first: the alarms read them. The recorder last, so that an
    // alarm a reading raises is kept before the reading itself.
    ReadingConsumer.AddObserver(Figures);
    // The gates sit between the figures and the checks they guard; they stay closed until a live
    // run or a replay opens them.
    ReadingConsumer.AddObserver(AlarmGate);
    ReadingConsumer.AddObserver(WiringGate);
    // Closed until Begin or StartReplay, so readings that come in before then raise nothing.
    WatchLive(false);
    Wiring.OnFinding = [this](const TWiringFinding&, const std::string& Line) { Say(Line, "wiring", false); };
    ReadingConsumer.AddObserver(StaleReadings);
    Monitor.OnAlarm = [this](const TAlarmEvent& Event) {
        // Each alarm refreshes the hub's and the broker's sets of active alarms before it is said.
        Hub.SetActiveAlarms(ActiveAlarms(Monitor));
        if (TMqttPublisher* Broker = Publisher())
            Broker->SetAlarmStates(ActiveAlarms(Monitor));
        Say(Event.Text, "alarm", Event.Raised);
        // Command is empty when no program is set; Run only queues, so this never waits on the
        // program.
        if (Command)
            Command->Run(Event, UtcNowMs());
        if (Views.Alarm)
            Views.Alarm(Event);
    };
    // The journal and the publisher say things on their own threads; they
    // are shown and kept on this one.
    Keeping = std::make_unique<TSessionKeeping>(Place, [this](const std::string& Line) {
        // Queued to Hop's thread; Line is captured by value because the caller's string may be
        // gone before the lambda runs.
        QMetaObject::invokeMethod(
            &Hop, [this, Line] { Say(Line, "error", true); }, Qt::QueuedConnection);
    });
    Keeping->Recorder().AddSink(Hub);
    Keeping->Recorder().ClockStepped = [this](const std::string& Text) { Say(Text, "clock-step", false); };
    ReadingConsumer.AddObserver(Keeping->Recorder());
    LinkTimer.setInterval(TLiveLink::TickMilliseconds);
    // Tick runs on Hop's thread, every TickMilliseconds.
    QObject::connect(&LinkTimer, &QTimer::timeout, &Hop, [this] { Tick(); });
    LinkTimer.start();
}

TLiveSession::~TLiveSession() {
    // Stopped first, so no Tick runs while the session is being taken apart.
    LinkTimer.stop();
    // Ends any recording while Keeping still exists to write its end.
    Stop();
    // The server goes before Keeping, since its metrics read the journal and the publisher.
    WebServer.reset();
    // What is queued is written; what the journal and the publisher said
    // while ending is still shown.
    Keeping.reset();
    // With Keeping gone, Note skips these late lines, so they are only displayed.
    QCoreApplication::sendPostedEvents(&Hop);
}

void TLiveSession::WatchLive(bool Open) {
    AlarmGate.SetOpen(Open);
    WiringGate.SetOpen(Open);
}

void TLiveSession::LoadAlarmLimits() {
    std::vector<std::string> Problems;
    // Problems collects every bad setting; what was readable is still applied.
    Monitor.SetLimits(ReadAlarmLimits(SettingsFile, Problems));
    Wiring.SetSettings(ReadHistorySettings(SettingsFile, Problems));
    for (const std::string& Problem : Problems)
        Say(Problem, "alarm", true);
    const std::string Program = ReadAlarmCommand(SettingsFile);
    // The old command's destructor runs before the new one is made, and it can hold this thread
    // for up to its Limit while waiting alarms finish.
    Command.reset();
    if (!Program.empty())
        Command = std::make_unique<TAlarmCommand>(Program, BenchName(), [this](const std::string& Line) {
            QMetaObject::invokeMethod(
                &Hop, [this, Line] { Say(Line, "error", true); }, Qt::QueuedConnection);
        });
}

void TLiveSession::SetAlarmLimits(TAlarmLimits Limits) {
    std::vector<std::string> Problems;
    CheckAlarmLimits(Limits, Problems);
    // The limits are applied even when problems were found; the problems are only said.
    Monitor.SetLimits(Limits);
    for (const std::string& Problem : Problems)
        Say(Problem, "alarm", true);
}

void TLiveSession::Connect(std::uint8_t Number) {
    Stop();
    // Number 0 only disconnects.
    if (Number != 0)
        Begin(Number, TPortTable::Load(SettingsFile).Path(Number), "COM" + std::to_string(Number));
}

void TLiveSession::ConnectTo(const std::string& Given, const std::string& Source) {
    TPortTable Table = TPortTable::Load(SettingsFile);
    const std::uint8_t Number = PortNumberFor(Table, Given);
    Stop();
    // A COM name as the window writes it ("com3" is COM3); a device by its path.
    const bool Path = Given.find('/') != std::string::npos;
    try {
        // A Source that is given wins; otherwise a path stays as typed and a COM name becomes
        // "COM" plus its number, so "com3" becomes "COM3".
        Begin(Number, Table.Path(Number), !Source.empty() ? Source : Path ? Given : "COM" + std::to_string(Number));
    } catch (const std::exception& Failure) {
        // Rethrown with the name the user gave, so the message matches what they typed.
        throw EPackMonException(Given + " cannot be opened: " + FailureMessage(Failure));
    }
}

void TLiveSession::Begin(std::uint8_t Number, const std::string& Path, const std::string& Source) {
    // Start is the step that can throw; if it does, the old series and recording state are left as
    // Stop left them.
    Link.Start(Number, Path, AutoReconnectEnabled(SettingsFile));
    ReadingConsumer.ClearSeries();
    WatchLive(true);
    // Link.Path() is the device actually opened, which may differ from the table's path.
    Recorder().BeginLive(Source, Link.Path());
    StaleReadings.Expect();
}

void TLiveSession::StartReplay(std::string Text, const std::string& CaptureName) {
    Stop();
    ReadingConsumer.ClearSeries();
    WatchLive(true);
    Recorder().BeginReplay(CaptureName);
    // The replay feeds the same sink as the live link, so readings take the same route.
    ReplayThread = TPackMonCommsThread::Replay(std::move(Text), MakeCommsSink());
}

void TLiveSession::Stop() {
    if (ReplayThread) {
        // Waited for before the reset, so no reading from the replay arrives after Stop returns.
        ReplayThread->Terminate();
        ReplayThread->WaitFor();
        ReplayThread.reset();
    }
    // True when the line was lost, which ends the recording as "disconnected" rather than
    // "closed".
    const bool Lost = Link.Stop();
    StaleReadings.Forget();
    // Ended inside the session they belong to.
    Monitor.EndRun();
    WatchLive(false);
    if (!Keeping || !Recorder().Recording())
        return;
    if (TJournalWriter* Kept = Journal()) {
        // Flushed before the session id is taken, so the journal holds the whole run it names.
        Kept->Flush();
        LastSessionId = Kept->RecordingSession();
    }
    Recorder().End(Lost ? "disconnected" : "closed");
}

void TLiveSession::Consume(const TReadingRecord& Record) {
    ReadingConsumer.Consume(Record);
    if (Views.Reading)
        Views.Reading(Record);
}

void TLiveSession::Say(const std::string& Line, const char* Kind, bool Beeps) {
    // Kept first, then shown; keeping is skipped when there is no Keeping.
    Note(Kind, Line);
    Display(Line, SystemClock().LocalNow(), Beeps);
}

void TLiveSession::Note(const std::string& Kind, const std::string& Text) {
    if (Keeping)
        Keeping->Recorder().Note(Kind, Text);
}

void TLiveSession::Display(const std::string& Line, double Time, bool Beeps) {
    if (Views.ErrorLine)
        Views.ErrorLine(Line, Time, Beeps);
}

void TLiveSession::ServeWeb(const std::string& DefaultListen, const std::string& Override) {
    // The old server is gone before the settings are read, so a bad setting leaves none running.
    WebServer.reset();
    std::string Problem;
    const std::optional<TWebSettings> Settings = ReadWebSettings(SettingsFile, DefaultListen, Override, Problem);
    if (!Settings) {
        // No settings and no problem means the dashboard is off by choice, and nothing is said.
        if (!Problem.empty())
            Say(Problem, "error", true);
        return;
    }
    TWebServerOptions Options;
    Options.Settings = *Settings;
    // An override marks the listen address as given on the command line.
    if (!Override.empty())
        Options.ListenGiven = "--web ";
    // Empty when no journal is being written.
    Options.JournalFile = Journal() != nullptr ? Journal()->FileName() : std::string();
    Options.IniFileName = SettingsFile.toStdString();
    Options.ReportProgram = ReportProgram();
    Options.Version = AppVersion;
    // The bench name is fixed now, when the server is made.
    Options.Metrics = std::bind_front(&TLiveSession::MetricsNow, this, BenchName());
    try {
        WebServer = std::make_unique<TWebServer>(std::move(Options), Hub, [this](const std::string& Line) {
            QMetaObject::invokeMethod(
                &Hop, [this, Line] { Say(Line, "error", false); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& Failure) {
        // A server that cannot start is reported and leaves the dashboard off; the session carries
        // on.
        Say(FailureMessage(Failure) + "; the web dashboard is off", "error", true);
    }
}

std::string TLiveSession::BenchName() const {
    // The publish topic names the bench when set; otherwise the host name, and "packmon" when even
    // that is empty.
    const std::string Topic = TProfileFile(SettingsFile).ReadString(PublishSection, PublishTopicKey, {});
    if (!Topic.empty())
        return Topic;
    const std::string Host = QSysInfo::machineHostName().toStdString();
    return Host.empty() ? "packmon" : Host;
}

// On the server's threads: each part it reads is safe to read from any.
std::string TLiveSession::MetricsNow(const std::string& Bench, TWebHistory& History) const {
    TWebMetrics Now;
    Now.Bench = Bench;
    Now.Version = AppVersion;
    Now.Status = Hub.Status();
    Now.NowUtcMs = UtcNowMs();
    if (const TJournalWriter* Kept = Journal())
        Now.JournalNotKept = Kept->NotKeptTotal();
    if (TMqttPublisher* Broker = Publisher()) {
        Now.BrokerNotKept = Broker->NotKeptTotal();
        Now.PublishQueue = static_cast<std::int64_t>(Broker->QueueLength());
    }
    Now.History = History.Latest();
    return MetricsText(Now);
}

void TLiveSession::Tick() {
    Hub.SetStale(StaleReadings.StaleSeconds());
    // Alarms also end quietly, with a new session.
    Hub.SetActiveAlarms(ActiveAlarms(Monitor));
    if (TMqttPublisher* Broker = Publisher())
        Broker->SetAlarmStates(ActiveAlarms(Monitor));
    Link.Tick();
    if (Views.Tick)
        Views.Tick();
}

TCommsSink TLiveSession::MakeCommsSink() {
    TCommsSink To;
    To.CommsLine = [this](const std::string& Line) {
        if (Views.CommsLine)
            Views.CommsLine(Line);
    };
    // Error lines from the link come with their own time and always beep.
    To.ErrorLine = [this](const std::string& Text, double Time, const char* Kind) { TakeErrorLine(Text, Time, Kind); };
    To.Reading = [this](const TReadingRecord& Record) { Consume(Record); };
    // The failure's Errors line has beeped already; a second beep for the
    // same failure would only be noise.
    return To;
}

void TLiveSession::TakeErrorLine(const std::string& Text, double Time, const char* Kind) {
    // Unlike Say, this uses the time the link gave rather than now.
    Note(Kind, Text);
    Display(Text, Time, true);
}
