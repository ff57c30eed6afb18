// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MinuteSummaryUnit.h"
#include "PackMonConstantsAndTypesUnit.h"
#include "SqliteUnit.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One session as the browser lists it. Its figures are the live run's; the
// readings of the monitor's stored log are counted apart.
struct TSessionSummary {
    std::int64_t Id = 0;
    std::int64_t StartedUtcMs = 0;
    // The live run's length on its time line (TRunLine); for a session kept
    // before the journal parted its readings, up to its end or to the last
    // thing kept while it is still open.
    std::int64_t DurationMs = 0;
    std::string Source;
    std::string EndReason; // empty while open
    std::int64_t Readings = 0;
    std::int64_t StoredReadings = 0;
    std::optional<std::int64_t> LowestCellMv, HighestCellMv;
    // Some of its readings are kept a minute a row ([Journal] KeepRawDays).
    bool Summarised = false;
};

// A kept reading. Stored: from the monitor's stored log, its elapsed time
// counted from the log's start.
struct TSessionReading {
    std::int64_t ReceivedUtcMs = 0;
    std::int64_t ElapsedMs = 0;
    std::int32_t Millivolts[1 + CellCount] = {};
    bool Stored = false;
};

// The live run on one time line, in milliseconds. The monitor's elapsed
// time starts again at every time-value record and reconnect; each new
// stretch follows the one before after the real time that passed between
// them. The journal's writer and every reader place readings with it.
class TRunLine {
  public:
    // The next live reading's place on the line.
    std::int64_t Place(std::int64_t ReceivedUtcMs, std::int64_t ElapsedMs);
    // Whether a reading would start a new stretch.
    bool Restarts(std::int64_t ElapsedMs) const { return Previous && ElapsedMs < Previous->ElapsedMs; }

  private:
    struct TLast {
        std::int64_t ReceivedUtcMs, ElapsedMs;
    };
    std::optional<TLast> Previous;
    std::int64_t Offset = 0;
};

// Newest first.
std::vector<TSessionSummary> ListSessions(TSqliteDatabase& Db);
std::vector<TSessionReading> LoadSessionReadings(TSqliteDatabase& Db, std::int64_t Session);

// Live readings on the run's time line (TRunLine), in days.
std::vector<double> SessionRunTimes(const std::vector<TSessionReading>& Readings);

// A session parted as the monitor made it: the live run, and each stored log
// the monitor sent, with the interval announced for it.
struct TSessionPart {
    bool Stored = false;
    std::optional<double> IntervalSeconds;
    std::vector<TSessionReading> Readings;
    // Each reading's place on the part's own time line, in days.
    std::vector<double> Times;
    // Over the readings that are a minute's means: how many readings they
    // stand for, and each series' lowest and highest as measured.
    std::optional<TMinuteSpan> Minutes;
};
struct TSessionParts {
    TSessionPart Live;
    std::vector<TSessionPart> StoredLogs;
    // What a chart shows of the session: the live run, as the window showed
    // it; a session that is only a stored log shows that.
    const TSessionPart& Shown() const {
        return Live.Readings.empty() && !StoredLogs.empty() ? StoredLogs.front() : Live;
    }
};
TSessionParts LoadSessionParts(TSqliteDatabase& Db, std::int64_t Session);

class TReadingConsumer;
// Puts a part of a kept session into the series through the consumer's own
// rules, as the monitor sent it (a stored log as a bulk transfer, the live
// run after its time value), shown when complete.
void ShowSessionPart(TReadingConsumer& Consumer, const TSessionPart& Part);

// What the chart shows of a kept session's live run beside its readings:
// the local date-time at run time 0, and the user's notes at their run
// times. Told by the last live reading, received as it was taken.
struct TSessionNote {
    double RunTime = 0.0; // days
    std::string Text;
};
struct TSessionView {
    std::optional<double> ClockStart;
    std::vector<TSessionNote> Notes;
};
TSessionView SessionViewOf(TSqliteDatabase& Db, std::int64_t Session, const TSessionPart& Live);

// The user's notes on the session, oldest first.
struct TKeptNote {
    std::int64_t UtcMs;
    std::string Text;
};
std::vector<TKeptNote> KeptNotes(TSqliteDatabase& Db, std::int64_t Session);

// Every reading of Session with its seq, in order, handed to Take one at a
// time: a year of readings never in memory at once.
void ForEachKeptReading(TSqliteDatabase& Db, std::int64_t Session,
                        const std::function<void(const TSessionReading& Reading, std::int64_t Seq)>& Take);

// Up to Limit readings of Session with their seq, from FromSeq on.
struct TKeptReading {
    std::int64_t Seq = 0;
    TSessionReading Reading;
};
std::vector<TKeptReading> LoadReadingsFrom(TSqliteDatabase& Db, std::int64_t Session, std::int64_t FromSeq,
                                           std::int64_t Limit);
// The newest session that started at StartedUtcMs, 0 when none did.
std::int64_t SessionStartedAt(TSqliteDatabase& Db, std::int64_t StartedUtcMs);

// Removes the session with its readings and events and gives the space back.
void DeleteSession(TSqliteDatabase& Db, std::int64_t Session);

bool SessionRowExists(TSqliteDatabase& Db, std::int64_t Session);
