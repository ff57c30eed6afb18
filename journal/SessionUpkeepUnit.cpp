// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionUpkeepUnit.h"

#include "JournalSchemaUnit.h"
#include "SessionsUnit.h"
#include "SystemProcessUnit.h"

#include <algorithm>
#include <climits>

namespace {

std::int64_t UsedBytes(TSqliteDatabase& Db) {
    // Pages in use times the page size. For example, 1000 pages with 200 free at 4096 bytes gives
    // 3,276,800 bytes; deleting rows lowers this even when the file itself does not shrink.
    return (Db.QueryInteger("PRAGMA page_count") - Db.QueryInteger("PRAGMA freelist_count")) *
           Db.QueryInteger("PRAGMA page_size");
}

std::vector<std::int64_t> EndedSessionsOldestFirst(TSqliteDatabase& Db, std::int64_t Keep, std::int64_t BeforeMs) {
    // Only ended sessions, never Keep, are listed, oldest id first. A session with no last time
    // counts as 0, so it falls before any cutoff.
    TSqliteStatement Query(Db, "SELECT id FROM sessions WHERE ended_utc IS NOT NULL AND id <> ?"
                               " AND coalesce(last_utc_ms, 0) < ? ORDER BY id");
    Query.Bind(1, Keep).Bind(2, BeforeMs);
    std::vector<std::int64_t> Ids;
    while (Query.Step())
        Ids.push_back(Query.Integer(0));
    return Ids;
}

} // namespace

void ApplyRetention(TSqliteDatabase& Db, const TJournalRetention& Retention, std::int64_t Keep) {
    if (Retention.KeepDays > 0) {
        // Widened to 64 bits before multiplying; 30 days is 2,592,000,000 ms, more than an int
        // holds.
        const std::int64_t Before = UtcNowMs() - std::int64_t{Retention.KeepDays} * 86400000;
        for (std::int64_t Id : EndedSessionsOldestFirst(Db, Keep, Before))
            DeleteSession(Db, Id);
    }
    if (Retention.MaxMegabytes > 0) {
        const std::int64_t Limit = std::int64_t{Retention.MaxMegabytes} * 1024 * 1024;
        // The size is measured again after each deletion, and deleting stops as soon as the
        // journal is within the limit.
        for (std::int64_t Id : EndedSessionsOldestFirst(Db, Keep, INT64_MAX)) {
            if (UsedBytes(Db) <= Limit)
                break;
            DeleteSession(Db, Id);
        }
    }
}

// The open sessions are gathered first and updated only after the query's statement is gone, so no
// row is changed while it is being stepped over.
std::vector<std::string> RecoverInterruptedSessions(TSqliteDatabase& Db, std::int64_t Self, std::int64_t Recording) {
    const char* Sql = "SELECT id, started_utc_ms, coalesce(last_utc_ms, 0), source, readings, pid FROM sessions"
                      " WHERE ended_utc IS NULL";
    struct TOpen {
        std::int64_t Id, Started, Last;
        std::string Source;
        std::int64_t Readings;
    };
    std::vector<TOpen> Left;
    {
        TSqliteStatement Query(Db, Sql);
        while (Query.Step()) {
            const std::int64_t Pid = Query.Integer(5);
            // Another program still recording (a second bench) keeps its own.
            // A process id can come back, so the own one only spares the
            // session being recorded.
            const std::int64_t Id = Query.Integer(0);
            // For this program's own process id, only the session being recorded is spared; any
            // other process id is spared while that process runs.
            if (Pid == Self ? Id == Recording : ProcessRunning(Pid))
                continue;
            // Last is never earlier than Started, so the reported duration is never negative.
            Left.push_back({Query.Integer(0), Query.Integer(1), std::max(Query.Integer(2), Query.Integer(1)),
                            Query.Text(3), Query.Integer(4)});
        }
    }
    std::vector<std::string> Lines;
    for (const TOpen& Session : Left) {
        TSqliteStatement(Db, "UPDATE sessions SET ended_utc = ?, end_reason = 'interrupted', last_utc_ms = ?"
                             " WHERE id = ?")
            .Bind(1, IsoUtc(Session.Last))
            .Bind(2, Session.Last)
            .Bind(3, Session.Id)
            .Run();
        // "1 reading is" but "2 readings are".
        Lines.push_back("The session on " + Session.Source + " started " + LocalTimeText(Session.Started) +
                        " was interrupted after " + DurationText(Session.Last - Session.Started) + "; " +
                        std::to_string(Session.Readings) + (Session.Readings == 1 ? " reading is" : " readings are") +
                        " kept in the session journal");
    }
    return Lines;
}
