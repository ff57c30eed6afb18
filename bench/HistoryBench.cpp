// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Timing program for the pack history: phase finding and the wiring checks
// over readings in memory (one core), what the live checks cost at the line
// rate, the history of a year of sessions from the journal (worked out cold,
// then from the figures kept), and an import of a capture.

#include "JournalSchemaUnit.h"
#include "JournalUpkeepUnit.h"
#include "JournalWriterUnit.h"
#include "MinuteSummaryUnit.h"
#include "PackHistoryStoreUnit.h"
#include "PackLifeUnit.h"
#include "SessionImportUnit.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since Since, on the steady clock, so wall-clock changes cannot skew the figures.
double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

// A pack's life at one reading a minute of its time.
std::vector<THistoryReading> Life(std::size_t Count) {
    // Count readings one minute apart in RunMs, with Seq counting from zero. Mv[0] gathers the sum
    // of the cells stored in Mv[1] onward.
    TPackLife Pack;
    std::vector<THistoryReading> All(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        All[I].RunMs = std::int64_t(I) * TPackLife::MinuteMs;
        All[I].Seq = std::int64_t(I);
        const std::array<int, 8> Cells = Pack.CellsAt(I);
        for (int C = 0; C < CellCount; ++C) {
            All[I].Mv[C + 1] = Cells[std::size_t(C)];
            All[I].Mv[0] += Cells[std::size_t(C)];
        }
    }
    return All;
}

void InMemory() {
    const std::vector<THistoryReading> All = Life(10'000'000);
    std::vector<TPhaseFigures> Ended;
    std::vector<TWiringFinding> Found;
    TPhaseFinder Phases{THistorySettings{}};
    // Phase finding and the wiring checks are timed apart, so each gets its own rate.
    auto Start = Clock::now();
    for (const THistoryReading& R : All)
        Phases.Add(R, Ended);
    Phases.Finish(Ended);
    const double PhaseSeconds = Seconds(Start);
    TWiringChecks Wiring{THistorySettings{}};
    Start = Clock::now();
    for (const THistoryReading& R : All)
        Wiring.Add(R, Found);
    const double WiringSeconds = Seconds(Start);
    std::printf("phase finding:        %.1f M readings a second on one core (%zu phases in 10 M)  (target >= 5 M)\n",
                double(All.size()) / PhaseSeconds / 1e6, Ended.size());
    std::printf("wiring checks:        %.1f M readings a second on one core (%zu findings)\n",
                double(All.size()) / WiringSeconds / 1e6, Found.size());
    // Seconds per reading times 220 readings a second, as a percentage. For example, 2 s over 10 M
    // readings is 2e-7 s each, times 220 gives 4.4e-5 s a second, or 0.0044 %.
    const double LiveShare = (PhaseSeconds + WiringSeconds) / double(All.size()) * 220 * 100;
    std::printf("live, line rate:      %.4f %% of a core at 220 readings a second  (target < 0.1 %%)\n", LiveShare);
}

// A year of cycles: 400 sessions of 25,000 readings (10 M), each one cycle.
void AYear(const std::string& Journal) {
    TJournalOptions Options;
    Options.FileName = Journal;
    Options.AppVersion = "bench";
    TJournalWriter Writer(Options, [](const std::string& Line) { std::fprintf(stderr, "%s\n", Line.c_str()); });
    TPackLife Pack;
    // Session starts count from this fixed instant, so every run writes the same readings.
    constexpr std::int64_t Year = 1767225600000; // 2026-01-01
    constexpr int Sessions = 400, PerSession = 25000, CycleMinutes = 570;
    // A cycle of 570 minutes is spread over 25,000 readings: 570 * 60000 / 25000 = 1368 ms
    // exactly.
    const std::int64_t Interval = std::int64_t(CycleMinutes) * 60000 / PerSession;
    for (int S = 0; S < Sessions; ++S) {
        // Sessions are spread evenly over 365 days: 365 * 86400000 / 400 = 78,840,000 ms, about
        // 21.9 hours apart.
        const std::int64_t Started = Year + std::int64_t(S) * 365 * 86400000LL / Sessions;
        Writer.Post(TJournalSessionStart{Started, "bench", ""});
        for (int I = 0; I < PerSession; ++I) {
            TJournalReading R;
            R.ElapsedMs = I * Interval;
            R.ReceivedUtcMs = Started + R.ElapsedMs;
            const auto Cells = Pack.CellsAt(std::size_t(S) * CycleMinutes + std::size_t(I) * CycleMinutes / PerSession);
            for (int C = 0; C < CellCount; ++C) {
                R.Millivolts[C + 1] = Cells[std::size_t(C)];
                R.Millivolts[0] += Cells[std::size_t(C)];
            }
            Writer.Post(R, true);
        }
        Writer.Post(TJournalSessionEnd{Started + PerSession * Interval, "stopped"});
    }
    // Flush comes before the caller measures the file size and opens a reader on it.
    Writer.Flush();
}

void FromTheJournal() {
    QTemporaryDir Dir;
    const std::string Journal = Dir.filePath("year.sqlite").toStdString();
    auto Start = Clock::now();
    AYear(Journal);
    std::printf("a year into the journal: %.0f s (400 sessions, 10 M readings), %.0f MB\n", Seconds(Start),
                double(std::ifstream(Journal, std::ios::ate | std::ios::binary).tellg()) / 1e6);
    const auto Db = OpenJournalReader(Journal, JournalReaderBusyMs);
    Start = Clock::now();
    // The same load runs twice on one connection. The printout compares the two JSON texts and
    // times the second alone.
    TPackHistory Cold = LoadPackHistory(*Db, THistorySettings{}, {});
    const std::string ColdJson = PackHistoryJson(Cold);
    const double ColdSeconds = Seconds(Start);
    Start = Clock::now();
    const std::string KeptJson = PackHistoryJson(LoadPackHistory(*Db, THistorySettings{}, {}));
    const double KeptSeconds = Seconds(Start);
    std::printf("/api/history, a year: %.1f s cold (target <= 2 s), %.0f ms once kept (target <= 50 ms); %zu charges, "
                "%zu bytes, same: %s\n",
                ColdSeconds, KeptSeconds * 1000, Cold.Charges.size(), KeptJson.size(),
                KeptJson == ColdJson ? "yes" : "NO");
    std::printf("  verdict: %s\n", Cold.Verdict.c_str());
}

void Import() {
    QTemporaryDir Dir;
    const QString Capture = Dir.filePath("big.PackMonComms");
    {
        std::ofstream Out(Capture.toStdString(), std::ios::binary);
        // One interval line, then two million data lines. Each line holds a counter wrapping at
        // 100,000, a zero, the eight cells and their sum.
        Out << "$TIMEVALUE;60000\r\n";
        TPackLife Pack;
        for (std::size_t I = 0; I < 2'000'000; ++I) {
            const auto Cells = Pack.CellsAt(I);
            Out << "$1;" << I % 100000 << ";0";
            int Sum = 0;
            for (int Mv : Cells) {
                Out << ';' << Mv;
                Sum += Mv;
            }
            Out << ';' << Sum << "\r\n";
        }
    }
    // Only the import is timed, not writing the capture.
    const auto Start = Clock::now();
    const TImportOutcome Done = ImportIntoJournal(Dir.filePath("import.sqlite").toStdString(), Capture, 1793730000000);
    const double Took = Seconds(Start);
    std::printf("import:               %.2f M records a second (%lld from a capture, hashed, kept)  (target >= 1 M)\n",
                double(Done.Readings) / Took / 1e6, static_cast<long long>(Done.Readings));
}

// A year at four readings a second, a session a day, with [Journal]
// KeepRawDays=30: each day past the thirty is folded as the journal's thread
// folds it, a step at a time, here on a connection of its own.
void AYearThirtyDaysRaw() {
    QTemporaryDir Dir;
    const std::string Journal = Dir.filePath("kept.sqlite").toStdString();
    // PerDay is 86,400,000 / 250 = 345,600 readings a day.
    constexpr std::int64_t DayMs = 86400000, Interval = 250, PerDay = DayMs / Interval;
    constexpr int Days = 365, RawDays = 30;
    const std::int64_t Now = UtcNowMs();
    TPackLife Pack;
    double WriteSeconds = 0, FoldSeconds = 0;
    std::int64_t Folded = 0;
    {
        TJournalOptions Options;
        Options.FileName = Journal;
        Options.AppVersion = "bench";
        TJournalWriter Writer(Options, [](const std::string& Line) { std::fprintf(stderr, "%s\n", Line.c_str()); });
        // A second connection is opened on the same file while the writer holds its own; the
        // folding runs on it.
        const auto Db = OpenJournal(Journal, JournalReaderBusyMs);
        for (int Day = 0; Day < Days; ++Day) {
            auto Start = Clock::now();
            const std::int64_t Started = Now - std::int64_t(Days - Day) * DayMs;
            Writer.Post(TJournalSessionStart{Started, "bench", ""});
            for (std::int64_t I = 0; I < PerDay; ++I) {
                TJournalReading R;
                R.ElapsedMs = I * Interval;
                R.ReceivedUtcMs = Started + R.ElapsedMs;
                // At four readings a second, 240 readings make one pack minute, so each day covers
                // 1440 minutes of the pack's life.
                const auto Cells = Pack.CellsAt(std::size_t(Day) * 1440 + std::size_t(I / 240));
                for (int C = 0; C < CellCount; ++C) {
                    // Adding I % 3 (0, 1 or 2 mV) makes neighbouring readings differ, and the
                    // total is summed from these changed cells.
                    R.Millivolts[C + 1] = Cells[std::size_t(C)] + int(I % 3);
                    R.Millivolts[0] += R.Millivolts[C + 1];
                }
                Writer.Post(R, true);
            }
            // The end time equals the last reading's time: 345,599 * 250 = 86,399,750 ms after the
            // start.
            Writer.Post(TJournalSessionEnd{Started + DayMs - Interval, "stopped"});
            Writer.Flush();
            WriteSeconds += Seconds(Start);
            Start = Clock::now();
            // Only the first 335 days are folded, so the last 30 stay raw. SummariseStep runs with
            // Day + 1 as the session, in steps of StepReadings, until it returns true. Folded then
            // adds the full day, for the fold rate.
            if (Day < Days - RawDays) {
                while (!SummariseStep(*Db, Day + 1, TJournalUpkeep::StepReadings))
                    ;
                Folded += PerDay;
            }
            FoldSeconds += Seconds(Start);
        }
    }
    // The write rate covers 365 * 345,600 = 126,144,000 readings.
    std::printf("a year at 4 a second, 30 days raw: %.0f MB  (target <= 600 MB); written at %.2f M readings a second, "
                "folded at %.2f M a second\n",
                double(std::ifstream(Journal, std::ios::ate | std::ios::binary).tellg()) / 1e6,
                double(Days * PerDay) / WriteSeconds / 1e6, double(Folded) / FoldSeconds / 1e6);
}

} // namespace

// One part alone when named: --memory, --import, --journal, --year-kept.
int main(int Count, char** Arguments) {
    // With no argument all four parts run; an argument matching none of the names runs nothing.
    const std::string Part = Count > 1 ? Arguments[1] : "";
    const auto Runs = [&Part](const char* Name) { return Part.empty() || Part == Name; };
    if (Runs("--memory"))
        InMemory();
    if (Runs("--import"))
        Import();
    if (Runs("--journal"))
        FromTheJournal();
    if (Runs("--year-kept"))
        AYearThirtyDaysRaw();
    return 0;
}
