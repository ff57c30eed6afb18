// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionsUnit.h"

#include "FileStreamUnit.h"
#include "HistoryTablesUnit.h"
#include "JournalSchemaUnit.h"
#include "MinuteSummaryUnit.h"
#include "PackMonClockUnit.h"
#include "ReadingConsumerUnit.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

namespace {

// The sessions column holding the start in UTC milliseconds.
constexpr const char* StartedMs = "started_utc_ms";

bool HasSegments(TSqliteDatabase& Db) {
    // Journals without a segments table treat every reading as live.
    return Db.QueryInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'segments'") > 0;
}

std::optional<std::int64_t> OptionalInteger(const TSqliteStatement& Row, int Column) {
    return Row.IsNull(Column) ? std::nullopt : std::optional(Row.Integer(Column));
}

// A segment runs from FirstSeq up to the next segment's FirstSeq.
struct TSegmentStart {
    std::int64_t FirstSeq = 0;
    bool Stored = false;
    std::optional<std::int64_t> IntervalMs;
};

// Oldest first; none for a session kept before the journal parted readings.
std::vector<TSegmentStart> SegmentStarts(TSqliteDatabase& Db, std::int64_t Session) {
    std::vector<TSegmentStart> Starts;
    if (!HasSegments(Db))
        return Starts;
    TSqliteStatement Query(Db,
                           "SELECT first_seq, stored, interval_ms FROM segments WHERE session = ? ORDER BY first_seq");
    Query.Bind(1, Session);
    while (Query.Step())
        Starts.push_back({Query.Integer(0), Query.Integer(1) != 0, OptionalInteger(Query, 2)});
    return Starts;
}

} // namespace

std::vector<TKeptNote> KeptNotes(TSqliteDatabase& Db, std::int64_t Session) {
    TSqliteStatement Query(Db, "SELECT utc, text FROM events WHERE session = ? AND kind = 'note' ORDER BY rowid");
    Query.Bind(1, Session);
    std::vector<TKeptNote> Notes;
    while (Query.Step())
        Notes.push_back(
            {QDateTime::fromString(QString::fromStdString(Query.Text(0)), Qt::ISODateWithMs).toMSecsSinceEpoch(),
             Query.Text(1)});
    // Read in insertion order and then sorted stably by time, so notes with the same millisecond
    // keep their insertion order.
    std::stable_sort(Notes.begin(), Notes.end(),
                     [](const TKeptNote& A, const TKeptNote& B) { return A.UtcMs < B.UtcMs; });
    return Notes;
}

std::vector<TSessionSummary> ListSessions(TSqliteDatabase& Db) {
    // Per session: the stored logs' readings, how many segments, and the
    // live run's length on its time line.
    const std::string Parts =
        HasSegments(Db) ? "(SELECT coalesce(sum(readings), 0) FROM segments WHERE session = id AND stored),"
                          " (SELECT count(*) FROM segments WHERE session = id),"
                          " (SELECT max(last_ms) - min(first_ms) FROM segments WHERE session = id AND NOT stored)"
                        : "0, 0, NULL";
    const std::string Minutes =
        HasMinuteTable(Db) ? std::string(", EXISTS(SELECT 1 FROM minute_rows WHERE key ") + KeysOfSessionIdSql + ")"
                           : ", 0";
    // The columns are: 0 id, 1 start, 2 last, 3 source, 4 end reason, 5 readings, 6 and 7 the cell
    // extremes, 8 stored readings, 9 segment count, 10 live span and 11 summarised.
    const std::string Sql = std::string("SELECT id, ") + StartedMs +
                            ", coalesce(last_utc_ms, 0), source, coalesce(end_reason, ''), readings,"
                            " lowest_cell_mv, highest_cell_mv, " +
                            Parts + Minutes + " FROM sessions ORDER BY id DESC";
    TSqliteStatement Query(Db, Sql.c_str());
    std::vector<TSessionSummary> Sessions;
    while (Query.Step()) {
        TSessionSummary Session;
        Session.Id = Query.Integer(0);
        Session.StartedUtcMs = Query.Integer(1);
        const bool Parted = Query.Integer(9) > 0;
        // With segments, the length is the live segments' span, and 0 when there is no live
        // segment. Without segments, it is last minus start, clamped at 0.
        Session.DurationMs = Parted ? OptionalInteger(Query, 10).value_or(0)
                                    : std::max<std::int64_t>(Query.Integer(2) - Session.StartedUtcMs, 0);
        Session.Source = Query.Text(3);
        Session.EndReason = Query.Text(4);
        Session.StoredReadings = Query.Integer(8);
        // The readings shown exclude the stored logs.
        Session.Readings = Query.Integer(5) - Session.StoredReadings;
        Session.LowestCellMv = OptionalInteger(Query, 6);
        Session.HighestCellMv = OptionalInteger(Query, 7);
        Session.Summarised = Query.Integer(11) != 0;
        Sessions.push_back(std::move(Session));
    }
    return Sessions;
}

std::int64_t TRunLine::Place(std::int64_t ReceivedUtcMs, std::int64_t ElapsedMs) {
    // When Restarts reports a restart of elapsed time, the offset grows by the previous elapsed
    // time minus the new one, plus the wall time between them (never below 0). For example, a
    // previous elapsed of 600000 and a new elapsed of 0 received 5000 ms later give offset +=
    // 605000, so the run continues 5 s after the last point.
    if (Restarts(ElapsedMs))
        Offset += Previous->ElapsedMs - ElapsedMs + std::max<std::int64_t>(ReceivedUtcMs - Previous->ReceivedUtcMs, 0);
    Previous = TLast{ReceivedUtcMs, ElapsedMs};
    return Offset + ElapsedMs;
}

namespace {

// Raw readings, and with minute rows those too (MinuteRowsAsReadings), in
// one order; a raw reading's span columns are null.
std::string ReadingsSql(bool WithMinutes) {
    // Adding ?3, the session's start, turns the stored offset into UTC. The key is the last
    // column.
    std::string Raw = "SELECT received_offset_ms + ?3, elapsed_ms, battery_mv, cell1_mv, cell2_mv, cell3_mv,"
                      " cell4_mv, cell5_mv, cell6_mv, cell7_mv, cell8_mv, key";
    // SQLite treats the LIMIT of -1 given by default as no limit.
    if (!WithMinutes)
        return Raw + " FROM reading_rows WHERE key BETWEEN ?1 AND ?2 ORDER BY key LIMIT ?4";
    // Pads raw rows with NULLs for the minute columns (a count, then a low and a high for the pack
    // and each cell), so both selects have the same columns.
    for (int Column = 0; Column < 1 + 2 * (1 + CellCount); ++Column)
        Raw += ", NULL";
    Raw += " FROM reading_rows WHERE key BETWEEN ?1 AND ?2";
    // Ordered by the key itself, so that both come in order from their
    // tables and are merged, never sorted.
    return Raw + " UNION ALL " + MinuteRowsAsReadings() + " ORDER BY " + std::to_string(2 + 1 + CellCount + 1) +
           " LIMIT ?4";
}

// Readings of the session from seq From on, at most Limit of them, in order;
// Take is given the minute's span for a minute row, else null.
template <typename Each>
void ForEachReading(TSqliteDatabase& Db, std::int64_t Session, Each&& Take, std::int64_t From = 0,
                    std::int64_t Limit = -1) {
    TSqliteStatement Start(Db, "SELECT started_utc_ms FROM sessions WHERE id = ?");
    Start.Bind(1, Session);
    const std::int64_t StartedUtcMs = Start.Step() ? Start.Integer(0) : 0;
    // Yields 0 for a missing session.
    Start.Reset();
    // A session with no minute rows, as most are, is read from its readings alone.
    const bool WithMinutes = SessionSummarised(Db, Session);
    TSqliteStatement Query(Db, ReadingsSql(WithMinutes).c_str());
    // From is clamped to 32 bits and placed in the key's low bits, which hold the number (as the
    // mask below reads it), so reading starts at that number.
    Query.Bind(1, FirstReadingKey(Session) | std::clamp<std::int64_t>(From, 0, 0xFFFFFFFF))
        .Bind(2, LastReadingKey(Session))
        .Bind(3, StartedUtcMs)
        .Bind(4, Limit);
    const std::vector<TSegmentStart> Starts = SegmentStarts(Db, Session);
    // Used for rows before any segment start and for journals without segments: live, with no
    // interval.
    static const TSegmentStart AllLive;
    std::size_t Next = 0;
    const TSegmentStart* Segment = &AllLive;
    TSessionReading Reading;
    TMinuteSpan Span;
    constexpr int SpanColumn = 2 + CellCount + 2;
    while (Query.Step()) {
        const std::int64_t Seq = Query.Integer(2 + CellCount + 1) & 0xFFFFFFFF;
        // Rows arrive in key order, so the segments are advanced in one forward pass.
        for (; Next < Starts.size() && Starts[Next].FirstSeq <= Seq; ++Next)
            Segment = &Starts[Next];
        Reading.ReceivedUtcMs = Query.Integer(0);
        Reading.ElapsedMs = Query.Integer(1);
        for (int Value = 0; Value <= CellCount; ++Value)
            Reading.Millivolts[Value] = static_cast<std::int32_t>(Query.Integer(2 + Value));
        Reading.Stored = Segment->Stored;
        // A minute row is known by its non-null count column.
        const bool Minute = WithMinutes && !Query.IsNull(SpanColumn);
        if (Minute) {
            Span.Readings = Query.Integer(SpanColumn);
            for (int Value = 0; Value <= CellCount; ++Value) {
                Span.Low[Value] = static_cast<std::int32_t>(Query.Integer(SpanColumn + 1 + 2 * Value));
                Span.High[Value] = static_cast<std::int32_t>(Query.Integer(SpanColumn + 2 + 2 * Value));
            }
        }
        // Reading and Span are reused for every row, so Take must copy whatever it keeps.
        Take(Reading, Seq, *Segment, Minute ? &Span : nullptr);
    }
}

} // namespace

void ForEachKeptReading(TSqliteDatabase& Db, std::int64_t Session,
                        const std::function<void(const TSessionReading& Reading, std::int64_t Seq)>& Take) {
    ForEachReading(Db, Session,
                   [&](const TSessionReading& Reading, std::int64_t Seq, const TSegmentStart&, const TMinuteSpan*) {
                       Take(Reading, Seq);
                   });
}

std::vector<TSessionReading> LoadSessionReadings(TSqliteDatabase& Db, std::int64_t Session) {
    std::vector<TSessionReading> Readings;
    ForEachReading(Db, Session,
                   [&](const TSessionReading& Reading, std::int64_t, const TSegmentStart&, const TMinuteSpan*) {
                       Readings.push_back(Reading);
                   });
    return Readings;
}

namespace {

constexpr double MsPerDay = SecondsPerDay * 1000.0;

std::optional<double> IntervalSeconds(const std::optional<std::int64_t>& Ms) {
    return Ms ? std::optional(static_cast<double>(*Ms) / 1000.0) : std::nullopt;
}

TMinuteSpan Widened(const std::optional<TMinuteSpan>& Span, const TMinuteSpan& By) {
    // The first span is taken as is; later ones add their counts and widen each value's low and
    // high.
    if (!Span)
        return By;
    TMinuteSpan Wide = *Span;
    Wide.Readings += By.Readings;
    for (int Value = 0; Value <= CellCount; ++Value) {
        Wide.Low[Value] = std::min(Wide.Low[Value], By.Low[Value]);
        Wide.High[Value] = std::max(Wide.High[Value], By.High[Value]);
    }
    return Wide;
}

} // namespace

std::vector<double> SessionRunTimes(const std::vector<TSessionReading>& Readings) {
    std::vector<double> Times;
    Times.reserve(Readings.size());
    TRunLine Line;
    for (const TSessionReading& Reading : Readings)
        Times.push_back(static_cast<double>(Line.Place(Reading.ReceivedUtcMs, Reading.ElapsedMs)) / MsPerDay);
    return Times;
}

TSessionParts LoadSessionParts(TSqliteDatabase& Db, std::int64_t Session) {
    TSessionParts Parts;
    // Last points at the previous row's segment (an element of Starts, or AllLive), which lives
    // through the whole ForEachReading call.
    const TSegmentStart* Last = nullptr;
    ForEachReading(
        Db, Session,
        [&](const TSessionReading& Reading, std::int64_t, const TSegmentStart& Segment, const TMinuteSpan* Span) {
            TSessionPart* Into = &Parts.Live;
            if (Segment.Stored) {
                // Each stored segment is one stored log: the writer starts one
                // where the monitor's elapsed time starts again.
                if (Last != &Segment)
                    Parts.StoredLogs.push_back({true, IntervalSeconds(Segment.IntervalMs), {}, {}, std::nullopt});
                // Consecutive rows of the same stored segment fill the same log.
                Into = &Parts.StoredLogs.back();
                // A stored log's times are its own elapsed times; live times are computed after
                // the loop.
                Into->Times.push_back(static_cast<double>(Reading.ElapsedMs) / MsPerDay);
            } else if (Into->Readings.empty()) {
                // The live interval comes from the segment of the first live reading.
                Into->IntervalSeconds = IntervalSeconds(Segment.IntervalMs);
            }
            Into->Readings.push_back(Reading);
            if (Span)
                Into->Minutes = Widened(Into->Minutes, *Span);
            Last = &Segment;
        });
    Parts.Live.Times = SessionRunTimes(Parts.Live.Readings);
    // Minute rows a minute apart are no gap.
    const auto ByTheMinute = [](TSessionPart& Part) {
        if (Part.Minutes)
            Part.IntervalSeconds = std::max(Part.IntervalSeconds.value_or(0.0), 60.0);
    };
    ByTheMinute(Parts.Live);
    std::for_each(Parts.StoredLogs.begin(), Parts.StoredLogs.end(), ByTheMinute);
    return Parts;
}

void ShowSessionPart(TReadingConsumer& Consumer, const TSessionPart& Part) {
    // Clears the series first, so parts drawn in turn do not mix.
    Consumer.ClearSeries();
    // Announced as the monitor announced it, so the gaps are judged by it.
    TReadingRecord Start;
    Start.Kind = Part.Stored ? rkBulkStart : rkTimeValue;
    // For a bulk start, Time carries the record count, as the recorder reads it.
    Start.Time = Part.Stored ? static_cast<double>(Part.Readings.size()) : 0.0;
    Start.Interval = Part.IntervalSeconds.value_or(0.0);
    // Announced only for a stored log or a known interval.
    if (Part.Stored || Part.IntervalSeconds)
        Consumer.Consume(Start);
    // Shown once complete, as a transfer is.
    Consumer.SetBulkInProgress(true);
    TReadingRecord Record;
    Record.Kind = rkData;
    for (std::size_t I = 0; I < Part.Readings.size(); ++I) {
        // Times must have one entry per reading; LoadSessionParts fills both.
        Record.Time = Part.Times[I];
        Record.BatteryVolts = Part.Readings[I].Millivolts[0] / 1000.0;
        for (int Cell = 0; Cell < CellCount; ++Cell)
            Record.CellVolts[Cell] = Part.Readings[I].Millivolts[1 + Cell] / 1000.0;
        Consumer.Consume(Record);
    }
    TReadingRecord End;
    End.Kind = rkBulkEnd;
    // The bulk end closes the transfer that SetBulkInProgress opened, so the series is shown.
    Consumer.Consume(End);
}

TSessionView SessionViewOf(TSqliteDatabase& Db, std::int64_t Session, const TSessionPart& Live) {
    TSessionView View;
    if (Live.Readings.empty())
        return View;
    const TSessionReading& Last = Live.Readings.back();
    const double LastRunTime = Live.Times.back();
    // Local time of the last reading minus its run time, so chart time t is shown as ClockStart +
    // t.
    View.ClockStart = LocalDateTimeOfUtc(Last.ReceivedUtcMs) - LastRunTime;
    // Marked where the chart starts, so the means are not taken for readings.
    if (Live.Minutes)
        View.Notes.push_back({Live.Times.front(), "Kept per minute: each point is a minute's mean"});
    for (const TKeptNote& Note : KeptNotes(Db, Session))
        View.Notes.push_back(
            {LastRunTime + static_cast<double>(Note.UtcMs - Last.ReceivedUtcMs) / MsPerDay, Note.Text});
    return View;
}

std::vector<TKeptReading> LoadReadingsFrom(TSqliteDatabase& Db, std::int64_t Session, std::int64_t FromSeq,
                                           std::int64_t Limit) {
    std::vector<TKeptReading> Readings;
    ForEachReading(
        Db, Session,
        [&](const TSessionReading& Reading, std::int64_t Seq, const TSegmentStart&, const TMinuteSpan*) {
            Readings.push_back({Seq, Reading});
        },
        FromSeq, Limit);
    return Readings;
}

std::int64_t SessionStartedAt(TSqliteDatabase& Db, std::int64_t StartedUtcMs) {
    // The newest session with this start time, or 0 when there is none.
    TSqliteStatement Query(Db, "SELECT id FROM sessions WHERE started_utc_ms = ? ORDER BY id DESC LIMIT 1");
    Query.Bind(1, StartedUtcMs);
    return Query.Step() ? Query.Integer(0) : 0;
}

void DeleteSession(TSqliteDatabase& Db, std::int64_t Session) {
    {
        TSqliteTransaction Transaction(Db);
        const bool Minutes = HasMinuteTable(Db);
        // Sql[12] is the first letter after "DELETE FROM ": "r" for reading_rows, which is always
        // cleared, while minute_rows is cleared only when that table exists.
        for (const char* Sql : {"DELETE FROM reading_rows WHERE key BETWEEN ? AND ?",
                                "DELETE FROM minute_rows WHERE key BETWEEN ? AND ?"})
            if (Sql[12] == 'r' || Minutes)
                TSqliteStatement(Db, Sql).Bind(1, FirstReadingKey(Session)).Bind(2, LastReadingKey(Session)).Run();
        for (const char* Sql : {"DELETE FROM events WHERE session = ?", "DELETE FROM sessions WHERE id = ?"})
            TSqliteStatement(Db, Sql).Bind(1, Session).Run();
        if (HasSegments(Db))
            TSqliteStatement(Db, "DELETE FROM segments WHERE session = ?").Bind(1, Session).Run();
        ForgetSessionHistory(Db, Session);
        // All the deletions are committed together. The vacuum runs after the commit and frees
        // pages only in a journal using incremental auto-vacuum.
        Transaction.Commit();
    }
    Db.Execute("PRAGMA incremental_vacuum");
}

bool SessionRowExists(TSqliteDatabase& Db, std::int64_t Session) {
    // True only when the session's row exists and the session has not ended.
    TSqliteStatement Query(Db, "SELECT 1 FROM sessions WHERE id = ? AND ended_utc IS NULL");
    Query.Bind(1, Session);
    const bool Found = Query.Step();
    // Reset releases the statement before it goes out of scope.
    Query.Reset();
    return Found;
}
