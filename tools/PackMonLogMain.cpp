// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// packmon-log: logs from the monitor without a window, for a box beside the
// bench with no screen, into the session journal and to the broker.

#include "LoggerUnit.h"
#include "TerminationSignalsUnit.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Usage writes to the stream it is given: standard output for --help, which then exits 0, and
// standard error after a bad command line, which then exits 2. The exit statuses it lists are the
// LogExit constants in LoggerUnit.h, so a change to either must be made in both.
void Usage(std::FILE* To) {
    std::fprintf(
        To, "usage: packmon-log (--port PORT | --sim [--sim-rate N] [--cycles]) [--duration TIME] [--journal FILE]\n"
            "                   [--report FILE] [--settings FILE] [--web ADDR:PORT]\n"
            "       packmon-log --import FILE --started DATE [--journal FILE] [--settings FILE]\n"
            "\n"
            "Logs the monitor's readings into the session journal, and publishes them when the\n"
            "settings file's [Publish] section names a broker, as the window does, without one.\n"
            "A web dashboard on 127.0.0.1:8750 shows the run live to a browser with its token.\n"
            "On a terminal one status line shows the records, their rate, the time logged, the\n"
            "lowest and highest cell and the spread; otherwise one plain line a minute. Failures\n"
            "go to standard error, one line each. Ctrl+C or SIGTERM ends the session cleanly.\n"
            "\n"
            "  --port PORT      COM3 (numbered as the window numbers ports, [Ports] pins first)\n"
            "                   or a device path such as /dev/serial/by-id/...\n"
            "  --sim            log from the built-in simulated monitor (four records a second)\n"
            "  --cycles         the simulated monitor plays a pack's life, a reading a minute\n"
            "                   of its time at 200 a second (see packmon-sim --help)\n"
            "  --sim-rate N     the simulated monitor sends N records a second (220 is the\n"
            "                   full line rate)\n"
            "  --duration TIME  stop after TIME: 90s, 30m, 8h, 2d, 1h30m or plain seconds\n"
            "  --journal FILE   the session journal (else the one beside the settings file)\n"
            "  --report FILE    at the end, write the session's HTML report (packmon-report)\n"
            "  --settings FILE  PackMon's settings file (else the window's own)\n"
            "  --web ADDR:PORT  serve the web dashboard there (else [Web] Listen=, else\n"
            "                   127.0.0.1:8750); 0.0.0.0:8750 serves the network, port 0 any\n"
            "                   free port, off no dashboard\n"
            "  --import FILE --started DATE\n"
            "                   take a comms capture, an exit capture or a session CSV into the\n"
            "                   journal as a session that started at DATE (2026-11-03T18:20:00Z);\n"
            "                   the same file again adds nothing\n"
            "  --help           show this text\n"
            "\n"
            "Exit status:\n"
            "  0  the session ended (its time was up, or it was stopped)\n"
            "  2  the command line is wrong\n"
            "  3  the port cannot be opened (the port's own error follows)\n"
            "  4  the session journal cannot be written\n"
            "  5  the report cannot be written\n");
}

} // namespace

// main runs in a fixed order: --help, then parsing, then --import, then logging. Each step returns
// its own exit status, so a run ends with exactly one of the statuses the help lists.
int main(int Argc, char** Argv) {
    QCoreApplication Application(Argc, Argv);
    const QStringList Words = QCoreApplication::arguments();
    // --help is looked for among all the words before anything is parsed, so "--help" beside
    // otherwise wrong words still prints the help and exits 0 rather than 2.
    if (Words.contains(QStringLiteral("--help"))) {
        Usage(stdout);
        return LogExitDone;
    }
    TLoggerOptions Options;
    std::string Problem;
    // A failed parse prints its Problem on one prefixed line, then the whole usage, both to
    // standard error.
    if (!ParseLoggerArguments(Words, Options, Problem)) {
        std::fprintf(stderr, "packmon-log: %s\n", Problem.c_str());
        Usage(stderr);
        return LogExitUsage;
    }
    // An import does no logging, so it returns before any TLogger or signal handler exists, and
    // its status comes from ImportIntoTheJournal.
    if (!Options.ImportFile.isEmpty())
        return ImportIntoTheJournal(Options);
    TLogger Logger(std::move(Options));
    // Signals is declared after Logger, so it is destroyed first; the handler's reference to
    // Logger stays valid for as long as a signal can reach it. Stop makes Run return, which is why
    // Ctrl+C still gives Run's status.
    TTerminationSignals Signals([&Logger] { Logger.Stop(); });
    return Logger.Run();
}
