// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalUpkeepUnit.h"

#include "JournalSchemaUnit.h"
#include "MinuteSummaryUnit.h"
#include "PackHistoryStoreUnit.h"

namespace {

// Retention runs at most once an hour. After a look finds nothing to fold, the next look waits an
// hour, but a session already being folded gets a step every time.
constexpr auto RetentionInterval = std::chrono::hours(1);
constexpr auto LookInterval = std::chrono::hours(1);
constexpr std::int64_t MsPerDay = 86400000;

} // namespace

TJournalUpkeep::TJournalUpkeep(TJournalRetention ARetention, THistorySettings AHistory, THistoryChanged AHistoryChanged)
    : Retention(ARetention), History(std::move(AHistory)), HistoryChanged(std::move(AHistoryChanged)) {}

void TJournalUpkeep::Opened() {
    // Both timers are set to now, so retention and a look for folding are due at once after every
    // open.
    NextRetention = NextLook = TClock::now();
    SessionEnded();
}

bool TJournalUpkeep::Due() const {
    const auto Now = TClock::now();
    // These tests mirror Step's. Anything Due reports must be done or rescheduled by Step, or the
    // writer's idle loop would call it again without pause.
    return Now >= NextRetention || HistoryDue || (Retention.KeepRawDays > 0 && (Folding != 0 || Now >= NextLook));
}

void TJournalUpkeep::Step(TSqliteDatabase& Db, std::int64_t Recording) {
    if (TClock::now() >= NextRetention) {
        // Rescheduled before the run, so retention that throws waits for the next hour instead of
        // being retried at once.
        NextRetention = TClock::now() + RetentionInterval;
        ApplyRetention(Db, Retention, Recording);
    }
    if (Retention.KeepRawDays > 0 && (Folding != 0 || TClock::now() >= NextLook))
        Fold(Db, Recording);
    if (HistoryDue) {
        // Cleared before the load, so a load that fails is not repeated until the next open or
        // session end.
        HistoryDue = false;
        HistoryChanged(LoadPackHistory(Db, History, {}));
    }
}

std::int64_t TJournalUpkeep::SessionToFold(TSqliteDatabase& Db, std::int64_t Recording) const {
    const std::string Sql = std::string("SELECT id FROM sessions WHERE ended_utc IS NOT NULL AND id <> ?"
                                        " AND coalesce(last_utc_ms, started_utc_ms) < ?"
                                        " AND EXISTS(SELECT 1 FROM reading_rows WHERE key ") +
                            KeysOfSessionIdSql + ") ORDER BY id LIMIT 1";
    TSqliteStatement Query(Db, Sql.c_str());
    // With KeepRawDays 7 the cutoff is now minus 604800000 ms. The lowest matching id is taken, so
    // the oldest session is folded first.
    Query.Bind(1, Recording).Bind(2, UtcNowMs() - std::int64_t{Retention.KeepRawDays} * MsPerDay);
    return Query.Step() ? Query.Integer(0) : 0;
}

void TJournalUpkeep::Fold(TSqliteDatabase& Db, std::int64_t Recording) {
    if (Folding == 0) {
        Folding = SessionToFold(Db, Recording);
        if (Folding == 0) {
            NextLook = TClock::now() + LookInterval;
            return;
        }
        // Kept before any reading is folded: a kill after this finds the
        // figures fresh and goes on folding.
        KeepSessionHistory(Db, Folding, History);
    }
    // A true result ends this session's folding; the next step looks for another session.
    if (SummariseStep(Db, Folding, StepReadings))
        Folding = 0;
}
