// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatorUnit.h"

#include "PackLifeUnit.h"
#include "SampleCaptureUnit.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Only the record's 1-based position, not its content, decides which faults it gets. With
// MalformedEvery 3, calls with Index 3, 6, 9 (the records at loop Index 2, 5, 8) get the extra
// "x".
std::string Damaged(std::string Record, long Index, const TSimulatorOptions& Options) {
    if (Options.MalformedEvery > 0 && Index % Options.MalformedEvery == 0) {
        // Finds the third ';' and puts the "x" just after it, at the start of the fourth field.
        const std::size_t Field = Record.find(';', Record.find(';', Record.find(';') + 1) + 1);
        Record.insert(Field + 1, "x");
    }
    if (Options.DropLineEndEvery > 0 && Index % Options.DropLineEndEvery == 0)
        Record.resize(Record.size() - 2);
    // Noise puts two stray bytes in front of the record after the other faults are applied.
    if (Options.Noise)
        Record = "\x7f~" + Record;
    return Record;
}

} // namespace

// Each step ends at Until or 50 ms from now, whichever comes first, so the wait never runs past
// Until.
void SleepUntil(Clock::time_point Until, const std::atomic<bool>& Stop) {
    while (!Stop && Clock::now() < Until)
        std::this_thread::sleep_until(std::min(Until, Clock::now() + std::chrono::milliseconds(50)));
}

TRunEnd SendMonitorRun(const TLineWrite& Write, const TSimulatorOptions& Options, const std::atomic<bool>& Stop,
                       long& Index, bool Fresh, long UnplugAt, const std::function<bool()>& ReaderThere) {
    TPackWaveform Pack;
    TPackLife Life;
    // Writes are held to the 128000-baud line speed only with Fast; otherwise the rate or the
    // interval sets the timing.
    const bool Paced = Options.Fast;
    // A pack's life goes at 200 records a second unless told: a month in under four minutes.
    const long Rate = Options.Rate > 0 ? Options.Rate : Options.Cycles && !Options.Fast ? 200 : 0;
    // Records are timed by their arrival at the line speed or a given rate.
    const bool ByArrival = Options.Fast || Rate > 0;
    const auto Interval = std::chrono::milliseconds(ByArrival ? 0 : Options.IntervalMs);
    bool Ok = true;
    if (Fresh) {
        Index = 0;
        if (Options.Bulk > 0) {
            Ok = Write("$STARTBULK;" + std::to_string(Options.Bulk) + ";10000\r\n", true);
            for (long I = 0; Ok && I < Options.Bulk && !Stop; ++I)
                Ok = Write(DataRecordLine(static_cast<std::size_t>(I), Pack.CellsAt(static_cast<std::size_t>(I) * 10)),
                           true);
            Ok = Ok && Write("$ENDBULK;" + std::to_string(Options.Bulk) + ";\r\n", true);
        }
        // The interval announced here is a minute of pack time with Cycles, 0 when records are
        // timed by arrival, and IntervalMs otherwise.
        const long Announced = Options.Cycles ? TPackLife::MinuteMs : ByArrival ? 0 : Options.IntervalMs;
        Ok = Ok && Write("$TIMEVALUE;" + std::to_string(Announced) + "\r\n", Paced);
    }
    auto Next = Clock::now();
    const auto RateStart = Next;
    const long RateFrom = Index;
    // The checks run in this order, so a Records limit ends the run before an unplug or a hang-up
    // at the same Index.
    for (; Ok && !Stop; ++Index) {
        if (Options.Records >= 0 && Index >= Options.Records)
            return TRunEnd::Done;
        if (UnplugAt >= 0 && Index >= UnplugAt)
            return TRunEnd::Unplugged;
        // When an unplug is configured, UnplugAt takes over from HangUpAfter, so this ends the run
        // only when there is no unplug.
        if (Options.HangUpAfter >= 0 && Index >= Options.HangUpAfter && Options.UnplugForSeconds < 0)
            return TRunEnd::Done;
        if (ReaderThere && !ReaderThere())
            return TRunEnd::ReaderLeft;
        const auto Sample = static_cast<std::size_t>(Index);
        std::string Record = DataRecordLine(Sample, Options.Cycles ? Life.CellsAt(Sample) : Pack.CellsAt(Sample));
        if (Options.Stamp) {
            const auto Now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
            const std::size_t Field3 = Record.find(';', 3) + 1; // after "$1;<sample>;"
            Record.replace(Field3, 1, std::to_string(Now.count()));
        }
        Ok = Write(Damaged(Record, Index + 1, Options), Paced);
        if (Rate > 0) {
            // A few records a wake-up: sleeping for each of thousands a
            // second would cost more than sending them.
            const auto Due = RateStart + std::chrono::microseconds((Index + 1 - RateFrom) * 1000000 / Rate);
            // Due is measured from RateStart rather than added up, so late wake-ups do not drift.
            // With Rate 200 and RateFrom 0, Index 9 is due 50 ms in. Sleeps shorter than 2 ms are
            // skipped so the next records go out in the same wake-up.
            if (Due - Clock::now() > std::chrono::milliseconds(2))
                SleepUntil(Due, Stop);
        } else if (!Paced) {
            // Next moves forward by a fixed step, so time spent writing does not stretch the
            // interval.
            Next += Interval;
            SleepUntil(Next, Stop);
        }
    }
    // A stop ends the run as Done even if a write failed. Only a failed write without a stop gives
    // Failed.
    return Ok || Stop ? TRunEnd::Done : TRunEnd::Failed;
}

// Returns at once when Hold is off.
void HoldLine(const TSimulatorOptions& Options, const std::atomic<bool>& Stop) {
    while (Options.Hold && !Stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
