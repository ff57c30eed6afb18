// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoggerUnit.h"

#include "JournalSchemaUnit.h"
#include "JournalSettingsUnit.h"
#include "PackHistoryUnit.h"
#include "PackMonFileNamesUnit.h"
#include "PortDiscoveryUnit.h"
#include "RunReportUnit.h"
#include "SessionImportUnit.h"
#include "SessionKeepingUnit.h"
#include "SystemProcessUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#ifndef PACKMON_VERSION
// Used when the build gives no version; it ends up in the session place made in Start.
#define PACKMON_VERSION "0"
#endif

namespace {

using namespace std::chrono;

// A terminal's status line is redrawn every 500 ms.
constexpr auto StatusEvery = milliseconds(500);
// When output is not a terminal, a plain status line is written once a minute.
constexpr auto PlainLineEvery = minutes(1);
// The rate is measured over windows of at least two seconds.
constexpr auto RateOver = seconds(2);
// The built-in simulated monitor sends four records a second.
constexpr long SimulatorIntervalMs = 250;

// The port's messages separate their parts with CR, which would overwrite
// a terminal's line.
std::string OneLine(std::string Text) {
    // For example, "error: 1\rLastError" becomes "error: 1 LastError".
    for (char& C : Text)
        if (C == '\r' || C == '\n')
            C = ' ';
    return Text;
}

} // namespace

// Whole accepts either a run of number-and-unit pieces or a single bare number, which counts as
// seconds. "1h30m" gives 3600 + 1800 = 5400 s, that is 5,400,000 ms. A result under 1 ms, such as
// "0s", returns false, though Value has already been written.
bool ParseDuration(const std::string& Text, milliseconds& Value) {
    static const QRegularExpression Whole(QStringLiteral("^(?:\\d+(?:\\.\\d+)?[smhd])+$|^\\d+(?:\\.\\d+)?$"));
    static const QRegularExpression Part(QStringLiteral("(\\d+(?:\\.\\d+)?)([smhd]?)"));
    const QString Given = QString::fromStdString(Text);
    if (!Whole.match(Given).hasMatch())
        return false;
    double Seconds = 0;
    // Each piece is scaled by its unit; an empty unit is seconds.
    for (auto Match = Part.globalMatch(Given); Match.hasNext();) {
        const auto Piece = Match.next();
        const QString Unit = Piece.captured(2);
        const double Scale = Unit == QLatin1String("m")   ? 60.0
                             : Unit == QLatin1String("h") ? 3600.0
                             : Unit == QLatin1String("d") ? 86400.0
                                                          : 1.0;
        Seconds += Piece.captured(1).toDouble() * Scale;
    }
    // Truncates toward zero, so 0.0005s becomes 0 ms and is refused.
    Value = milliseconds(static_cast<std::int64_t>(Seconds * 1000.0));
    return Value.count() > 0;
}

// Starts at 1 to skip the program name. A repeated option overwrites the earlier one. On a false
// return, Problem holds one line saying why.
bool ParseLoggerArguments(const QStringList& Words, TLoggerOptions& Options, std::string& Problem) {
    const auto Refuse = [&](const std::string& Why) {
        Problem = Why;
        return false;
    };
    for (qsizetype I = 1; I < Words.size(); ++I) {
        const std::string Word = Words[I].toStdString();
        const bool Valued = Word == "--port" || Word == "--duration" || Word == "--journal" || Word == "--report" ||
                            Word == "--settings" || Word == "--web" || Word == "--sim-rate" || Word == "--import" ||
                            Word == "--started";
        if (Valued && I + 1 >= Words.size())
            return Refuse(Word + " needs a value");
        if (Word == "--sim") {
            Options.Sim = true;
        } else if (Word == "--cycles") {
            Options.SimCycles = true;
        } else if (Word == "--import") {
            Options.ImportFile = Words[++I];
        } else if (Word == "--started") {
            Options.ImportStartedUtcMs = HistoryDateMs(Words[++I].toStdString(), false);
            if (!Options.ImportStartedUtcMs)
                return Refuse("not a start: " + Words[I].toStdString() + " (for example 2026-11-03T18:20:00Z)");
        } else if (Word == "--port") {
            Options.Port = Words[++I].toStdString();
        } else if (Word == "--duration") {
            milliseconds Duration{};
            if (!ParseDuration(Words[++I].toStdString(), Duration))
                return Refuse("not a duration: " + Words[I].toStdString() + " (for example 90s, 30m, 8h, 1h30m)");
            Options.Duration = Duration;
        } else if (Word == "--journal") {
            Options.JournalFile = Words[++I].toStdString();
        } else if (Word == "--report") {
            Options.ReportFile = Words[++I];
        } else if (Word == "--settings") {
            Options.IniFileName = Words[++I];
        } else if (Word == "--sim-rate") {
            bool Number = false;
            Options.SimRate = Words[++I].toLong(&Number);
            // The rate is refused if it is not a whole number or lies outside 1 to 10000.
            if (!Number || Options.SimRate < 1 || Options.SimRate > 10000)
                return Refuse("not a rate from 1 to 10000 records a second: " + Words[I].toStdString());
        } else if (Word == "--web") {
            Options.Web = Words[++I].toStdString();
            TWebAddress Address;
            // "off" is taken as given; any other value must parse as an address and port.
            if (Options.Web != "off" && !ParseWebAddress(Options.Web, Address))
                return Refuse("not an address and port: " + Options.Web + " (for example 127.0.0.1:8750, [::]:8750)");
        } else {
            return Refuse("unknown option: " + Word);
        }
    }
    // Import mode needs both --import and --started, excludes a live source, and returns before
    // the port and sim checks.
    if (!Options.ImportFile.isEmpty() || Options.ImportStartedUtcMs) {
        if (Options.ImportFile.isEmpty() || !Options.ImportStartedUtcMs)
            return Refuse("--import FILE goes with --started DATE (when the file's session started)");
        if (Options.Sim || !Options.Port.empty())
            return Refuse("--import takes a file into the journal: no --port or --sim with it");
        return true;
    }
    // Refuses both --port and --sim given together, and neither given.
    if (Options.Sim == !Options.Port.empty())
        return Refuse("give either --port PORT or --sim");
    // A SimRate of 0 means --sim-rate was not given.
    if ((Options.SimRate != 0 || Options.SimCycles) && !Options.Sim)
        return Refuse(std::string(Options.SimCycles ? "--cycles" : "--sim-rate") + " goes with --sim");
    return true;
}

// The cell part appears only when the balance knows both a lowest and a highest cell. Cells are
// shown counting from 1, so index 0 prints as cell 1.
std::string LoggerStatusText(std::uint64_t Records, double Rate, double ElapsedSeconds, const TCellBalance& Balance) {
    std::string Text = "records " + std::to_string(Records) + "  rate " + FixedText(Rate, 1) + "/s  elapsed " +
                       DurationText(static_cast<std::int64_t>(ElapsedSeconds * 1000.0));
    const int Low = Balance.LowestCell(), High = Balance.HighestCell();
    if (Low != TCellBalance::NoCell && High != TCellBalance::NoCell)
        Text += "  lowest cell " + std::to_string(Low + 1) + " " + FixedText(Balance.Cell(Low).Latest) +
                " V  highest cell " + std::to_string(High + 1) + " " + FixedText(Balance.Cell(High).Latest) +
                " V  spread " + FixedText(Balance.Spread()) + " V";
    return Text;
}

// --- The run ---------------------------------------------------------------

TLogger::TLogger(TLoggerOptions AOptions) : Options(std::move(AOptions)) {
    // Without --settings, the settings file the window uses is taken.
    if (Options.IniFileName.isEmpty())
        Options.IniFileName = LocateWindowFiles().IniFileName;
    // Days of readings at the line rate would fill a small box's memory:
    // the journal keeps them, the figures need no points.
    Store.KeepPoints(false);
    // Decides whether status overwrites one terminal line or is printed as occasional plain lines.
    Terminal = OutputIsTerminal();
}

TLogger::~TLogger() { Finish(); }

// Messages go to stderr with the local time and status goes to stdout. If a status line is on the
// terminal, CR and ESC[K erase it first so the message does not land on its tail; the next status
// tick draws it again.
void TLogger::Say(const std::string& Line) {
    if (Terminal && StatusShown)
        std::fputs("\r\x1b[K", stdout), std::fflush(stdout);
    std::fprintf(stderr, "%s %s\n", LocalTimeText(UtcNowMs()).c_str(), OneLine(Line).c_str());
    std::fflush(stderr);
}

// Finish must run before WriteReport, because Finish records the session number that the report
// needs.
int TLogger::Run() {
    if (const int Status = Start(); Status != LogExitDone) {
        Finish();
        return Status;
    }
    QCoreApplication::exec();
    Finish();
    return WriteReport();
}

// Ends QCoreApplication::exec in Run, which then finishes and writes the report.
void TLogger::Stop() { QCoreApplication::quit(); }

// The order matters. The journal opens before the live session that writes to it, and the
// simulator must exist before its port system and device path are used.
int TLogger::Start() {
    const bool JournalOn = !Options.JournalFile.empty() || ReadJournalSettings(Options.IniFileName).Enabled;
    // --journal or the settings switch the journal on; with no file given, it is placed beside the
    // settings file.
    if (Options.JournalFile.empty() && JournalOn)
        Options.JournalFile = JournalPathBeside(Options.IniFileName);
    if (!JournalOn && !Options.ReportFile.isEmpty()) {
        Say("--report needs the session journal, switched off in " + Options.IniFileName.toStdString() +
            " ([Journal] Enabled=0); give --journal FILE");
        return LogExitUsage;
    }
    if (JournalOn) {
        try {
            OpenJournal(Options.JournalFile, JournalReaderBusyMs);
        } catch (const std::exception& Failure) {
            Say("Session journal " + Options.JournalFile + " cannot be written: " + Failure.what());
            return LogExitJournalCannotBeWritten;
        }
    }
    if (Options.Sim)
        StartSimulator();

    // The journal file is empty when the journal is off.
    const TSessionKeeping::TPlace Place{Options.IniFileName, Options.JournalFile, PACKMON_VERSION};
    TLiveSession::TViews Views;
    Views.ErrorLine = [this](const std::string& Line, double, bool) { Say(Line); };
    // Only data records count toward the status and the rate.
    Views.Reading = [this](const TReadingRecord& Reading) { Records += Reading.Kind == rkData ? 1 : 0; };
    Live = std::make_unique<TLiveSession>(Place, Store, std::move(Views));
    Live->LoadAlarmLimits();
    if (Simulator)
        Live->UsePortSystem(Simulator->PortSystem());
    const std::string Given = Options.Sim ? Simulator->DevicePath() : Options.Port;
    // A path containing '/' is shown as given; a port name is upper-cased, so "com3" shows as
    // "COM3".
    const bool Path = Given.find('/') != std::string::npos;
    const std::string Source = Options.Sim ? std::string("simulated monitor")
                               : Path      ? Given
                                           : QString::fromStdString(Given).toUpper().toStdString();
    try {
        Live->ConnectTo(Given, Source);
    } catch (const ENoSuchPort& Failure) {
        Say(Failure.Message());
        return LogExitUsage;
    } catch (const std::exception& Failure) {
        Say(FailureMessage(Failure));
        return LogExitPortCannotOpen;
    }
    Say("Logging from " + Source + " (" + Live->LinkState().Path() + ")" +
        (JournalOn ? " into " + Options.JournalFile : std::string(" (the session journal is off)")));
    ServeWeb();

    // LastRateTime equal to Started tells ShowStatus that no rate window has closed yet.
    Started = LastPlainLine = LastRateTime = steady_clock::now();
    StatusTimer.setInterval(StatusEvery);
    connect(&StatusTimer, &QTimer::timeout, this, [this] { ShowStatus(false); });
    StatusTimer.start();
    // With --duration, a one-shot timer stops the run.
    if (Options.Duration)
        QTimer::singleShot(*Options.Duration, Qt::PreciseTimer, this, [this] { Stop(); });
    return LogExitDone;
}

// The link with its token only when the token was just made: a service's
// log is read by more people than the token is meant for.
void TLogger::ServeWeb() {
    // Live->Web() gives null when nothing is served, and then nothing is said.
    Live->ServeWeb(DefaultWebListen, Options.Web);
    if (const TWebServer* Web = Live->Web())
        Say(Web->TokenMade() ? "Web dashboard: " + Web->Link() + " (a new token, kept in " + Web->TokenFile() + ")"
                             : "Web dashboard: " + Web->Url() + " (its token is in " + Web->TokenFile() + ")");
}

// Called by Run and again by the destructor. The second call finds Live and Simulator already
// gone, so it only stops the timer.
void TLogger::Finish() {
    StatusTimer.stop();
    if (Live) {
        // Read before Stop, so a final status line is printed only if the run was logging.
        const bool Logging = Live->Live();
        Live->Stop();
        if (Logging)
            ShowStatus(true);
        // Taken before Live is reset, because WriteReport needs it afterwards.
        Session = Live->LastSession();
        Live.reset();
    }
    Simulator.reset();
}

// A Session of 0 means the journal kept no session, so there is nothing to report on.
int TLogger::WriteReport() {
    if (Options.ReportFile.isEmpty())
        return LogExitDone;
    if (Session == 0) {
        Say("No report: the session journal kept no session");
        return LogExitReportFailed;
    }
    // Drawn by packmon-report, which has the window's chart code; the
    // logger itself needs no display libraries.
    const QString Reporter = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packmon-report"));
    const int Status =
        QProcess::execute(Reporter, {QStringLiteral("--session"), QString::number(Session), QStringLiteral("--journal"),
                                     QString::fromStdString(Options.JournalFile), QStringLiteral("--settings"),
                                     Options.IniFileName, QStringLiteral("-o"), Options.ReportFile});
    // QProcess::execute returns a negative value when the program could not be started or crashed;
    // otherwise it returns the program's exit code.
    if (Status != 0) {
        Say("The report " + Options.ReportFile.toStdString() + " was not written" +
            (Status < 0 ? " (" + Reporter.toStdString() + " cannot be run)" : std::string()));
        return LogExitReportFailed;
    }
    Say("Report written to " + Options.ReportFile.toStdString());
    return LogExitDone;
}

void TLogger::StartSimulator() {
    TSimulatorOptions Monitor;
    Monitor.IntervalMs = SimulatorIntervalMs;
    Monitor.Rate = Options.SimRate;
    Monitor.Cycles = Options.SimCycles;
    Monitor.Hold = true;
    Simulator = std::make_unique<TSimulatedMonitor>(Monitor);
}

void TLogger::ShowStatus(bool Final) {
    const auto Now = steady_clock::now();
    if (Final || LastRateTime == Started) {
        // The whole run's rate: at the end, and until the first stretch of
        // RateOver has passed.
        const double Span = duration<double>(Now - Started).count();
        Rate = Span > 0 ? static_cast<double>(Records) / Span : 0.0;
    }
    if (!Final && Now - LastRateTime >= RateOver) {
        const double Span = duration<double>(Now - LastRateTime).count();
        if (Span > 0)
            Rate = static_cast<double>(Records - LastRateRecords) / Span;
        LastRateTime = Now;
        LastRateRecords = Records;
    }
    // Live must still exist here, which is why Finish calls this before resetting it.
    const std::string Text = LoggerStatusText(Records, Rate, duration<double>(Now - Started).count(), Live->Balance());
    if (Terminal) {
        // The final line ends with a newline and clears StatusShown, so Say erases nothing
        // afterwards.
        std::fprintf(stdout, "\r\x1b[K%s%s", Text.c_str(), Final ? "\n" : "");
        std::fflush(stdout);
        StatusShown = !Final;
    } else if (Final || Now - LastPlainLine >= PlainLineEvery) {
        LastPlainLine = Now;
        std::fprintf(stdout, "%s\n", Text.c_str());
        std::fflush(stdout);
    }
}

// Without --settings or --journal, the same defaults as a live run are used. An SQLite failure
// returns the journal-cannot-be-written code; any other failure returns the port-cannot-open code.
// A file already in the journal adds nothing and still returns LogExitDone.
int ImportIntoTheJournal(const TLoggerOptions& Options) {
    const QString Ini = Options.IniFileName.isEmpty() ? LocateWindowFiles().IniFileName : Options.IniFileName;
    const std::string Journal = Options.JournalFile.empty() ? JournalPathBeside(Ini) : Options.JournalFile;
    const std::string Name = Options.ImportFile.toStdString();
    TImportOutcome Done;
    try {
        Done = ImportIntoJournal(Journal, Options.ImportFile, *Options.ImportStartedUtcMs);
    } catch (const ESqliteError& Failure) {
        std::fprintf(stderr, "packmon-log: %s: %s\n", Journal.c_str(), Failure.Message().c_str());
        return LogExitJournalCannotBeWritten;
    } catch (const std::exception& Failure) {
        std::fprintf(stderr, "packmon-log: %s\n", FailureMessage(Failure).c_str());
        return LogExitPortCannotOpen;
    }
    for (const std::string& Line : Done.Lines)
        std::fprintf(stderr, "%s\n", Line.c_str());
    if (Done.AlreadyKept)
        std::fprintf(stderr, "%s is in the journal already, as session %lld: nothing was added\n", Name.c_str(),
                     static_cast<long long>(Done.Session));
    else
        std::fprintf(stderr, "Imported %lld readings from %s into %s as session %lld, started %s\n",
                     static_cast<long long>(Done.Readings), Name.c_str(), Journal.c_str(),
                     static_cast<long long>(Done.Session), IsoUtc(*Options.ImportStartedUtcMs).c_str());
    return LogExitDone;
}
