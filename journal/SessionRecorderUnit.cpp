// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionRecorderUnit.h"

#include "JournalSchemaUnit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Rounds to the nearest millivolt, so 3.7004 V becomes 3700.
std::int32_t Millivolts(double Volts) { return static_cast<std::int32_t>(std::lround(Volts * 1000.0)); }

// PerUnit is milliseconds per unit of Value: SecondsPerDay * 1000 for a Time in days, and 1000 for
// an interval in seconds.
std::int64_t Milliseconds(double Value, double PerUnit) { return std::llround(Value * PerUnit); }

} // namespace

void TSessionRecorder::BeginLive(const std::string& Port, const std::string& Device) {
    Replay = false;
    ImportStartMs.reset();
    Begin(Port, Device, "connect", "Connected to " + Port + " (" + Device + ")");
}

void TSessionRecorder::BeginReplay(const std::string& Capture) {
    Replay = true;
    ImportStartMs.reset();
    Begin(Capture, {}, "replay", "Replaying " + Capture);
}

void TSessionRecorder::BeginImport(const std::string& File, std::int64_t StartedUtcMs) {
    // Closes any open session first, before Replay and ImportStartMs change, so its closing events
    // are timed by the old clock. Begin's own End then finds nothing open.
    End("closed");
    Replay = true;
    ImportStartMs = StartedUtcMs;
    ImportElapsedMs = 0;
    Begin(File, {}, "import", "Imported from " + File);
}

// For an import, Now is the start plus the elapsed time of the latest reading, or the start itself
// before the first reading.
std::int64_t TSessionRecorder::Now() const { return ImportStartMs ? *ImportStartMs + ImportElapsedMs : UtcNowMs(); }

void TSessionRecorder::Begin(const std::string& Source, const std::string& Device, const std::string& Kind,
                             const std::string& Text) {
    End("closed");
    // Without sinks the session is never opened, so End, Note and ReadingConsumed keep nothing.
    if (Sinks.empty())
        return;
    Post(TJournalSessionStart{Now(), Source, Device});
    Open = true;
    // Resets per-session state: the stored-log tracker, the clock baseline (so the first reading
    // sets it) and the reading sequence.
    StoredLog = {};
    ClockOffsetMs.reset();
    Seq = 0;
    Event(Kind, Text);
}

void TSessionRecorder::End(const std::string& Reason) {
    if (!Open)
        return;
    // A line already recorded as down is one disconnect, not two.
    Event(Reason == "disconnected" && !LinkDown ? "disconnect" : "close", "Session " + Reason);
    Post(TJournalSessionEnd{Now(), Reason});
    Open = false;
    LinkDown = false;
}

void TSessionRecorder::Note(const std::string& Kind, const std::string& Text) {
    // An alarm belongs to a run; one outside a session (a view of the past)
    // is none.
    if (Kind == "alarm" && !Open)
        return;
    // LinkDown lets End record a "disconnected" end after a noted disconnect as a close, not a
    // second disconnect.
    if (Kind == "disconnect" || Kind == "reconnect")
        LinkDown = Kind == "disconnect";
    Post(TJournalEvent{Now(), Kind, Text, {}});
}

void TSessionRecorder::Post(const TJournalItem& Item, bool Wait) {
    for (TSessionSink* Sink : Sinks)
        Sink->Post(Item, Wait);
}

void TSessionRecorder::Event(const std::string& Kind, const std::string& Text, double IntervalSeconds) {
    TJournalEvent Item{Now(), Kind, Text, {}};
    // Only a positive interval is kept, so a mark with interval 0 sets none.
    if (IntervalSeconds > 0)
        Item.IntervalMs = Milliseconds(IntervalSeconds, 1000.0);
    Post(Item);
}

void TSessionRecorder::WatchClock(std::int64_t UtcMs) {
    using namespace std::chrono;
    // Offset is wall time minus monotonic time, and Step is its change since the last reading; on
    // the first reading Step is 0. For example, offsets of 1000 then 3500 give a step of 2500,
    // which is reported as "forward 2.5 s".
    const std::int64_t Offset = UtcMs - duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const std::int64_t Step = Offset - ClockOffsetMs.value_or(Offset);
    ClockOffsetMs = Offset;
    // The baseline is updated even for small steps, so slow drift never adds up into a report.
    if (std::llabs(Step) <= ClockStepMs)
        return;
    char Seconds[32];
    std::snprintf(Seconds, sizeof Seconds, "%.1f", static_cast<double>(std::llabs(Step)) / 1000.0);
    const std::string Text = std::string("The clock stepped ") + (Step > 0 ? "forward " : "back ") + Seconds +
                             " s at reading " + std::to_string(Seq) +
                             " of this session; times received after it follow the new clock";
    // A ClockStepped callback replaces the "clock-step" event; both are not produced.
    if (ClockStepped)
        ClockStepped(Text);
    else
        Note("clock-step", Text);
}

void TSessionRecorder::ReadingConsumed(const TReadingRecord& Reading) {
    // The stored-log tracker sees every record, even with no session open, so its state follows
    // the stream.
    const bool Stored = StoredLog.Observe(Reading);
    if (!Open)
        return;
    switch (Reading.Kind) {
    case rkData: {
        TJournalReading Item;
        Item.Stored = Stored;
        Item.ElapsedMs = Milliseconds(Reading.Time, SecondsPerDay * 1000.0);
        // For an import, elapsed time is stored before Now is read, so ReceivedUtcMs equals the
        // start plus ElapsedMs.
        if (ImportStartMs)
            ImportElapsedMs = Item.ElapsedMs;
        Item.ReceivedUtcMs = Now();
        if (!ImportStartMs)
            WatchClock(Item.ReceivedUtcMs);
        Item.Millivolts[0] = Millivolts(Reading.BatteryVolts);
        for (int Cell = 0; Cell < CellCount; ++Cell)
            Item.Millivolts[1 + Cell] = Millivolts(Reading.CellVolts[Cell]);
        // Replays and imports pass Wait, so the sink waits for room instead of dropping the
        // reading.
        Post(Item, Replay);
        // Counts data records only; the clock-step text quotes this number.
        ++Seq;
        break;
    }
    case rkTimeValue:
        Event("time-value", "Sample interval " + std::to_string(Milliseconds(Reading.Interval, 1000.0)) + " ms",
              Reading.Interval);
        break;
    case rkBulkStart:
        Event("bulk-start",
              "Bulk transfer of " + std::to_string(std::llround(Reading.Time)) + " records, interval " +
                  std::to_string(Milliseconds(Reading.Interval, 1000.0)) + " ms",
              Reading.Interval);
        break;
    case rkBulkEnd:
        Event("bulk-end", "Bulk transfer ended");
        break;
    case rkNone:
        break;
    }
}
