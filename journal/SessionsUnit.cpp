// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionsUnit.h"

#include "FileStreamUnit.h"
#include "HistoryTablesUnit.h"
#include "JournalSchemaUnit.h"
#include "PackMonClockUnit.h"
#include "ReadingConsumerUnit.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* StartedMs = "started_utc_ms";

bool HasSegments(TSqliteDatabase& Db) {
    return Db.QueryInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'segments'") > 0;
}

std::optional<std::int64_t> OptionalInteger(const TSqliteStatement& Row, int Column) {
    return Row.IsNull(Column) ? std::nullopt : std::optional(Row.Integer(Column));
}

std::string Volts(std::int32_t Millivolts) {
    char Text[24];
    std::snprintf(Text, sizeof Text, "%s%d.%03d", Millivolts < 0 ? "-" : "", std::abs(Millivolts) / 1000,
                  std::abs(Millivolts) % 1000);
    return Text;
}

std::string Seconds(std::int64_t Milliseconds) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%s%lld.%03lld", Milliseconds < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(Milliseconds) / 1000),
                  static_cast<long long>(std::llabs(Milliseconds) % 1000));
    return Text;
}

// A note's text as one CSV field: quoted when it holds a comma, a quote or
// a line end.
std::string CsvText(const std::string& Text) {
    if (Text.find_first_of(",\"\r\n") == std::string::npos)
        return Text;
    std::string Quoted = "\"";
    for (char C : Text) {
        Quoted += C;
        if (C == '"')
            Quoted += '"';
    }
    return Quoted + '"';
}

struct TKeptNote {
    std::int64_t UtcMs;
    std::string Text;
};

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

std::vector<TKeptNote> KeptNotes(TSqliteDatabase& Db, std::int64_t Session) {
    TSqliteStatement Query(Db, "SELECT utc, text FROM events WHERE session = ? AND kind = 'note' ORDER BY rowid");
    Query.Bind(1, Session);
    std::vector<TKeptNote> Notes;
    while (Query.Step())
        Notes.push_back(
            {QDateTime::fromString(QString::fromStdString(Query.Text(0)), Qt::ISODateWithMs).toMSecsSinceEpoch(),
             Query.Text(1)});
    std::stable_sort(Notes.begin(), Notes.end(),
                     [](const TKeptNote& A, const TKeptNote& B) { return A.UtcMs < B.UtcMs; });
    return Notes;
}

} // namespace

std::vector<TSessionSummary> ListSessions(TSqliteDatabase& Db) {
    // Per session: the stored logs' readings, how many segments, and the
    // live run's length on its time line.
    const std::string Parts =
        HasSegments(Db) ? "(SELECT coalesce(sum(readings), 0) FROM segments WHERE session = id AND stored),"
                          " (SELECT count(*) FROM segments WHERE session = id),"
                          " (SELECT max(last_ms) - min(first_ms) FROM segments WHERE session = id AND NOT stored)"
                        : "0, 0, NULL";
    const std::string Sql = std::string("SELECT id, ") + StartedMs +
                            ", coalesce(last_utc_ms, 0), source, coalesce(end_reason, ''), readings,"
                            " lowest_cell_mv, highest_cell_mv, " +
                            Parts + " FROM sessions ORDER BY id DESC";
    TSqliteStatement Query(Db, Sql.c_str());
    std::vector<TSessionSummary> Sessions;
    while (Query.Step()) {
        TSessionSummary Session;
        Session.Id = Query.Integer(0);
        Session.StartedUtcMs = Query.Integer(1);
        const bool Parted = Query.Integer(9) > 0;
        Session.DurationMs = Parted ? OptionalInteger(Query, 10).value_or(0)
                                    : std::max<std::int64_t>(Query.Integer(2) - Session.StartedUtcMs, 0);
        Session.Source = Query.Text(3);
        Session.EndReason = Query.Text(4);
        Session.StoredReadings = Query.Integer(8);
        Session.Readings = Query.Integer(5) - Session.StoredReadings;
        Session.LowestCellMv = OptionalInteger(Query, 6);
        Session.HighestCellMv = OptionalInteger(Query, 7);
        Sessions.push_back(std::move(Session));
    }
    return Sessions;
}

std::int64_t TRunLine::Place(std::int64_t ReceivedUtcMs, std::int64_t ElapsedMs) {
    if (Restarts(ElapsedMs))
        Offset += Previous->ElapsedMs - ElapsedMs + std::max<std::int64_t>(ReceivedUtcMs - Previous->ReceivedUtcMs, 0);
    Previous = TLast{ReceivedUtcMs, ElapsedMs};
    return Offset + ElapsedMs;
}

namespace {

// Readings of the session from seq From on, at most Limit of them, in order.
template <typename Each>
void ForEachReading(TSqliteDatabase& Db, std::int64_t Session, Each&& Take, std::int64_t From = 0,
                    std::int64_t Limit = -1) {
    TSqliteStatement Start(Db, "SELECT started_utc_ms FROM sessions WHERE id = ?");
    Start.Bind(1, Session);
    const std::int64_t StartedUtcMs = Start.Step() ? Start.Integer(0) : 0;
    Start.Reset();
    TSqliteStatement Query(Db, "SELECT received_offset_ms + ?3, elapsed_ms, battery_mv, cell1_mv, cell2_mv, cell3_mv,"
                               " cell4_mv, cell5_mv, cell6_mv, cell7_mv, cell8_mv, key & 4294967295 FROM reading_rows"
                               " WHERE key BETWEEN ?1 AND ?2 ORDER BY key LIMIT ?4");
    Query.Bind(1, FirstReadingKey(Session) | std::clamp<std::int64_t>(From, 0, 0xFFFFFFFF))
        .Bind(2, LastReadingKey(Session))
        .Bind(3, StartedUtcMs)
        .Bind(4, Limit);
    const std::vector<TSegmentStart> Starts = SegmentStarts(Db, Session);
    static const TSegmentStart AllLive;
    std::size_t Next = 0;
    const TSegmentStart* Segment = &AllLive;
    TSessionReading Reading;
    while (Query.Step()) {
        const std::int64_t Seq = Query.Integer(2 + CellCount + 1);
        for (; Next < Starts.size() && Starts[Next].FirstSeq <= Seq; ++Next)
            Segment = &Starts[Next];
        Reading.ReceivedUtcMs = Query.Integer(0);
        Reading.ElapsedMs = Query.Integer(1);
        for (int Value = 0; Value <= CellCount; ++Value)
            Reading.Millivolts[Value] = static_cast<std::int32_t>(Query.Integer(2 + Value));
        Reading.Stored = Segment->Stored;
        Take(Reading, Seq, *Segment);
    }
}

} // namespace

void ForEachKeptReading(TSqliteDatabase& Db, std::int64_t Session,
                        const std::function<void(const TSessionReading& Reading, std::int64_t Seq)>& Take) {
    ForEachReading(Db, Session,
                   [&](const TSessionReading& Reading, std::int64_t Seq, const TSegmentStart&) { Take(Reading, Seq); });
}

std::vector<TSessionReading> LoadSessionReadings(TSqliteDatabase& Db, std::int64_t Session) {
    std::vector<TSessionReading> Readings;
    ForEachReading(Db, Session, [&](const TSessionReading& Reading, std::int64_t, const TSegmentStart&) {
        Readings.push_back(Reading);
    });
    return Readings;
}

namespace {

constexpr double MsPerDay = SecondsPerDay * 1000.0;

std::optional<double> IntervalSeconds(const std::optional<std::int64_t>& Ms) {
    return Ms ? std::optional(static_cast<double>(*Ms) / 1000.0) : std::nullopt;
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
    const TSegmentStart* Last = nullptr;
    ForEachReading(Db, Session, [&](const TSessionReading& Reading, std::int64_t, const TSegmentStart& Segment) {
        TSessionPart* Into = &Parts.Live;
        if (Segment.Stored) {
            // Each stored segment is one stored log: the writer starts one
            // where the monitor's elapsed time starts again.
            if (Last != &Segment)
                Parts.StoredLogs.push_back({true, IntervalSeconds(Segment.IntervalMs), {}, {}});
            Into = &Parts.StoredLogs.back();
            Into->Times.push_back(static_cast<double>(Reading.ElapsedMs) / MsPerDay);
        } else if (Into->Readings.empty()) {
            Into->IntervalSeconds = IntervalSeconds(Segment.IntervalMs);
        }
        Into->Readings.push_back(Reading);
        Last = &Segment;
    });
    Parts.Live.Times = SessionRunTimes(Parts.Live.Readings);
    return Parts;
}

void ShowSessionPart(TReadingConsumer& Consumer, const TSessionPart& Part) {
    Consumer.ClearSeries();
    // Announced as the monitor announced it, so the gaps are judged by it.
    TReadingRecord Start;
    Start.Kind = Part.Stored ? rkBulkStart : rkTimeValue;
    Start.Time = Part.Stored ? static_cast<double>(Part.Readings.size()) : 0.0;
    Start.Interval = Part.IntervalSeconds.value_or(0.0);
    if (Part.Stored || Part.IntervalSeconds)
        Consumer.Consume(Start);
    // Shown once complete, as a transfer is.
    Consumer.SetBulkInProgress(true);
    TReadingRecord Record;
    Record.Kind = rkData;
    for (std::size_t I = 0; I < Part.Readings.size(); ++I) {
        Record.Time = Part.Times[I];
        Record.BatteryVolts = Part.Readings[I].Millivolts[0] / 1000.0;
        for (int Cell = 0; Cell < CellCount; ++Cell)
            Record.CellVolts[Cell] = Part.Readings[I].Millivolts[1 + Cell] / 1000.0;
        Consumer.Consume(Record);
    }
    TReadingRecord End;
    End.Kind = rkBulkEnd;
    Consumer.Consume(End);
}

TSessionView SessionViewOf(TSqliteDatabase& Db, std::int64_t Session, const TSessionPart& Live) {
    TSessionView View;
    if (Live.Readings.empty())
        return View;
    const TSessionReading& Last = Live.Readings.back();
    const double LastRunTime = Live.Times.back();
    View.ClockStart = LocalDateTimeOfUtc(Last.ReceivedUtcMs) - LastRunTime;
    for (const TKeptNote& Note : KeptNotes(Db, Session))
        View.Notes.push_back(
            {LastRunTime + static_cast<double>(Note.UtcMs - Last.ReceivedUtcMs) / MsPerDay, Note.Text});
    return View;
}

void WriteSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const std::function<void(const std::string&)>& Write) {
    const std::vector<TKeptNote> Notes = KeptNotes(Db, Session);
    std::size_t NextNote = 0;
    // Each note goes with the first reading at or after it; one after the
    // last reading gets a row of its own.
    const auto NotesUpTo = [&](std::int64_t UtcMs) {
        std::string Field;
        for (; NextNote < Notes.size() && Notes[NextNote].UtcMs <= UtcMs; ++NextNote)
            Field += (Field.empty() ? "" : "; ") + Notes[NextNote].Text;
        return CsvText(Field);
    };
    std::string Text = "utc_time,elapsed_s,battery_V";
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        Text += ",cell" + std::to_string(Cell) + "_V";
    Text += ",note,segment\r\n";
    ForEachReading(Db, Session, [&](const TSessionReading& Reading, std::int64_t, const TSegmentStart&) {
        if (!Reading.Stored)
            Text += IsoUtc(Reading.ReceivedUtcMs);
        Text += ',';
        Text += Seconds(Reading.ElapsedMs);
        for (std::int32_t Millivolts : Reading.Millivolts) {
            Text += ',';
            Text += Volts(Millivolts);
        }
        Text += ',';
        if (!Reading.Stored)
            Text += NotesUpTo(Reading.ReceivedUtcMs);
        Text += Reading.Stored ? ",stored\r\n" : ",live\r\n";
        if (Text.size() >= 1 << 16) {
            Write(Text);
            Text.clear();
        }
    });
    for (; NextNote < Notes.size(); ++NextNote)
        Text += IsoUtc(Notes[NextNote].UtcMs) + std::string(2 + CellCount + 1, ',') + CsvText(Notes[NextNote].Text) +
                ",live\r\n";
    Write(Text);
}

void ExportSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const QString& FileName) {
    TReplacingFile File(FileName, TReplacingFile::TMessages::SystemText);
    WriteSessionCsv(Db, Session, [&File](const std::string& Text) { File.Write(Text); });
    File.Commit();
}

std::vector<TKeptReading> LoadReadingsFrom(TSqliteDatabase& Db, std::int64_t Session, std::int64_t FromSeq,
                                           std::int64_t Limit) {
    std::vector<TKeptReading> Readings;
    ForEachReading(
        Db, Session,
        [&](const TSessionReading& Reading, std::int64_t Seq, const TSegmentStart&) {
            Readings.push_back({Seq, Reading});
        },
        FromSeq, Limit);
    return Readings;
}

std::int64_t SessionStartedAt(TSqliteDatabase& Db, std::int64_t StartedUtcMs) {
    TSqliteStatement Query(Db, "SELECT id FROM sessions WHERE started_utc_ms = ? ORDER BY id DESC LIMIT 1");
    Query.Bind(1, StartedUtcMs);
    return Query.Step() ? Query.Integer(0) : 0;
}

void DeleteSession(TSqliteDatabase& Db, std::int64_t Session) {
    {
        TSqliteTransaction Transaction(Db);
        TSqliteStatement(Db, "DELETE FROM reading_rows WHERE key BETWEEN ? AND ?")
            .Bind(1, FirstReadingKey(Session))
            .Bind(2, LastReadingKey(Session))
            .Run();
        for (const char* Sql : {"DELETE FROM events WHERE session = ?", "DELETE FROM sessions WHERE id = ?"})
            TSqliteStatement(Db, Sql).Bind(1, Session).Run();
        if (HasSegments(Db))
            TSqliteStatement(Db, "DELETE FROM segments WHERE session = ?").Bind(1, Session).Run();
        ForgetSessionHistory(Db, Session);
        Transaction.Commit();
    }
    Db.Execute("PRAGMA incremental_vacuum");
}

bool SessionRowExists(TSqliteDatabase& Db, std::int64_t Session) {
    TSqliteStatement Query(Db, "SELECT 1 FROM sessions WHERE id = ? AND ended_utc IS NULL");
    Query.Bind(1, Session);
    const bool Found = Query.Step();
    Query.Reset();
    return Found;
}
