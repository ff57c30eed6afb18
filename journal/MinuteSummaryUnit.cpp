// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MinuteSummaryUnit.h"

#include "JournalSchemaUnit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Index 0 of every per-series array is the pack voltage and indexes 1 to CellCount are the cells,
// matching the battery_mv, cell1_mv and onward columns read in order.
constexpr int Series = 1 + CellCount;
constexpr std::int64_t MinuteMs = 60000;

// The minute being filled: FirstSeq, ReceivedOffsetMs and ElapsedMs come from its first reading,
// LastSeq and LastElapsedMs from its latest, and Sum collects each series' millivolts for the
// mean.
struct TMinute {
    std::int64_t FirstSeq = 0, LastSeq = 0, ReceivedOffsetMs = 0, ElapsedMs = 0, LastElapsedMs = 0;
    TMinuteSpan Span;
    std::int64_t Sum[Series] = {};
};

// Every negative elapsed time maps to -1, so negatives share one bucket apart from minute 0; plain
// division would put -30000 in minute 0. For example, 59999 gives 0 and 60000 gives 1.
std::int64_t MinuteOf(std::int64_t ElapsedMs) { return ElapsedMs >= 0 ? ElapsedMs / MinuteMs : -1; }

// The first seq of each of the session's segments, ascending, so SummariseStep can see a segment
// boundary with one forward-moving index.
std::vector<std::int64_t> SegmentFirstSeqs(TSqliteDatabase& Db, std::int64_t Session) {
    TSqliteStatement Query(Db, "SELECT first_seq FROM segments WHERE session = ? ORDER BY first_seq");
    Query.Bind(1, Session);
    std::vector<std::int64_t> Seqs;
    while (Query.Step())
        Seqs.push_back(Query.Integer(0));
    return Seqs;
}

void Save(TSqliteStatement& Insert, std::int64_t Session, const TMinute& M) {
    // The row's key is the session's first key with the minute's first seq in its low bits, the
    // same form in which Raw reads seq back with key & 4294967295.
    Insert.Bind(1, FirstReadingKey(Session) | M.FirstSeq).Bind(2, M.LastSeq).Bind(3, M.Span.Readings);
    Insert.Bind(4, M.ReceivedOffsetMs).Bind(5, M.ElapsedMs).Bind(6, M.LastElapsedMs);
    const double Count = static_cast<double>(M.Span.Readings);
    for (int V = 0; V < Series; ++V) {
        // Each series takes three columns after the six leading ones: low at 7 + 3V, high at 8 +
        // 3V, mean at 9 + 3V, so the battery uses 7 to 9 and the last cell ends at column 6 + 3 *
        // Series.
        Insert.Bind(7 + 3 * V, std::int64_t{M.Span.Low[V]}).Bind(8 + 3 * V, std::int64_t{M.Span.High[V]});
        // The mean is rounded half away from zero: sums of 3701 and 3702 over two readings give
        // 3701.5, which is stored as 3702. Count is at least 1, because a minute is only saved
        // after its first reading has been added.
        Insert.Bind(9 + 3 * V, static_cast<std::int64_t>(std::llround(static_cast<double>(M.Sum[V]) / Count)));
    }
    Insert.Run();
}

} // namespace

// Means come before the key and the spans after it, in the column order given in the header. ?3
// adds the session's start to each stored offset.
std::string MinuteRowsAsReadings() {
    std::string Means = "SELECT received_offset_ms + ?3, elapsed_ms", Spans = ", readings";
    for (int V = 0; V < Series; ++V) {
        const std::string Name = V == 0 ? "battery" : "cell" + std::to_string(V);
        Means += ", " + Name + "_mean";
        Spans += ", " + Name + "_low, " + Name + "_high";
    }
    return Means + ", key" + Spans + " FROM minute_rows WHERE key BETWEEN ?1 AND ?2";
}

bool HasMinuteTable(TSqliteDatabase& Db) {
    return Db.QueryInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'minute_rows'") > 0;
}

bool SessionSummarised(TSqliteDatabase& Db, std::int64_t Session) {
    if (!HasMinuteTable(Db))
        return false;
    // EXISTS yields 0 or 1, so a session with even one minute row counts as summarised.
    TSqliteStatement Query(Db, "SELECT EXISTS(SELECT 1 FROM minute_rows WHERE key BETWEEN ? AND ?)");
    Query.Bind(1, FirstReadingKey(Session)).Bind(2, LastReadingKey(Session));
    return Query.Step() && Query.Integer(0) != 0;
}

bool SummariseStep(TSqliteDatabase& Db, std::int64_t Session, std::int64_t MaxReadings) {
    TSqliteTransaction Transaction(Db);
    const std::vector<std::int64_t> Bounds = SegmentFirstSeqs(Db, Session);
    // The low 32 bits of the key are the reading's seq within the session. Rows come in key order,
    // which the minute and segment checks below rely on.
    TSqliteStatement Raw(Db, "SELECT key & 4294967295, received_offset_ms, elapsed_ms, battery_mv, cell1_mv, cell2_mv,"
                             " cell3_mv, cell4_mv, cell5_mv, cell6_mv, cell7_mv, cell8_mv FROM reading_rows"
                             " WHERE key BETWEEN ? AND ? ORDER BY key");
    Raw.Bind(1, FirstReadingKey(Session)).Bind(2, LastReadingKey(Session));
    // One placeholder for each of the 6 + 3 * Series columns of minute_rows, in the order Save
    // binds them.
    std::string Sql = "INSERT INTO minute_rows VALUES(?";
    for (int Column = 1; Column < 6 + 3 * Series; ++Column)
        Sql += ", ?";
    TSqliteStatement Insert(Db, (Sql + ")").c_str());
    std::optional<TMinute> Open;
    std::optional<std::int64_t> StopSeq;
    std::int64_t Taken = 0;
    std::size_t NextBound = 0;
    while (Raw.Step()) {
        const std::int64_t Seq = Raw.Integer(0), Elapsed = Raw.Integer(2);
        bool NewSegment = false;
        // Moves past every boundary at or below Seq. Crossing any of them means this reading is in
        // a segment the open minute does not belong to.
        for (; NextBound < Bounds.size() && Bounds[NextBound] <= Seq; ++NextBound)
            NewSegment = true;
        // A new minute starts when none is open, a segment begins, elapsed time goes backwards as
        // after a restart, or the minute number changes. For example, an open minute at 119000 ms
        // (minute 1) followed by a reading at 120500 ms (minute 2) starts a new one.
        const bool Starts =
            !Open || NewSegment || Elapsed < Open->LastElapsedMs || MinuteOf(Elapsed) != MinuteOf(Open->ElapsedMs);
        // The stop is checked only when a minute closes, so whole minutes are saved. Taken may
        // pass MaxReadings by up to one minute's readings.
        if (Starts && Open) {
            Save(Insert, Session, *Open);
            if (Taken >= MaxReadings) {
                // StopSeq is the first reading of the next minute. It stays raw and is where the
                // next step begins.
                StopSeq = Seq;
                break;
            }
        }
        if (Starts) {
            // Low and High start from this first reading's values. The shared code below then
            // counts the same reading into Readings and Sum.
            Open = TMinute{Seq, Seq, Raw.Integer(1), Elapsed, Elapsed, {}, {}};
            for (int V = 0; V < Series; ++V)
                Open->Span.Low[V] = Open->Span.High[V] = static_cast<std::int32_t>(Raw.Integer(3 + V));
        }
        TMinute& M = *Open;
        M.LastSeq = Seq;
        M.LastElapsedMs = Elapsed;
        ++M.Span.Readings;
        for (int V = 0; V < Series; ++V) {
            const auto Mv = static_cast<std::int32_t>(Raw.Integer(3 + V));
            M.Span.Low[V] = std::min(M.Span.Low[V], Mv);
            M.Span.High[V] = std::max(M.Span.High[V], Mv);
            M.Sum[V] += Mv;
        }
        ++Taken;
    }
    // When the read ran to the end, the last minute, however short, is saved here. After a stop it
    // was already saved before the break.
    if (!StopSeq && Open)
        Save(Insert, Session, *Open);
    // Ends the running read of reading_rows before the same rows are deleted.
    Raw.Reset();
    // Deletes from the session's first key up to one below the stop reading's key, or the whole
    // session range. That covers exactly the readings saved above, and the deletion commits
    // together with their minute rows.
    TSqliteStatement(Db, "DELETE FROM reading_rows WHERE key BETWEEN ? AND ?")
        .Bind(1, FirstReadingKey(Session))
        .Bind(2, StopSeq ? (FirstReadingKey(Session) | *StopSeq) - 1 : LastReadingKey(Session))
        .Run();
    Transaction.Commit();
    // False means raw readings are left and another step is needed. A session with no raw readings
    // returns true at once, having written nothing.
    return !StopSeq;
}
