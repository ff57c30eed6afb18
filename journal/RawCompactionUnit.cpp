// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawCompactionUnit.h"

#include "JournalSchemaUnit.h"
#include "MinuteSummaryUnit.h"
#include "PackHistoryStoreUnit.h"

namespace {

constexpr auto LookInterval = std::chrono::hours(1);
constexpr std::int64_t MsPerDay = 86400000;

} // namespace

// Returns the lowest id of an ended session other than Recording whose last reading, or its start,
// is older than KeepRawDays days and which still has raw rows; returns 0 when there is none. With
// 30 days, the cutoff is now minus 2592000000 ms.
std::int64_t TRawCompaction::NextSession(TSqliteDatabase& Db, std::int64_t Recording) const {
    TSqliteStatement Query(Db, "SELECT id FROM sessions WHERE ended_utc IS NOT NULL AND id <> ?"
                               " AND coalesce(last_utc_ms, started_utc_ms) < ?"
                               " AND EXISTS(SELECT 1 FROM reading_rows WHERE key BETWEEN id << 32"
                               " AND (id << 32) | 4294967295) ORDER BY id LIMIT 1");
    Query.Bind(1, Recording).Bind(2, UtcNowMs() - std::int64_t{KeepRawDays} * MsPerDay);
    return Query.Step() ? Query.Integer(0) : 0;
}

// Current 0 means no session is being folded. If none is found, NextLook pushes the next search an
// hour ahead, and Due stays false until then.
void TRawCompaction::Step(TSqliteDatabase& Db, std::int64_t Recording) {
    if (Current == 0) {
        Current = NextSession(Db, Recording);
        if (Current == 0) {
            NextLook = TClock::now() + LookInterval;
            return;
        }
        // Kept before any reading is folded: a kill after this finds the
        // figures fresh and goes on folding.
        KeepSessionHistory(Db, Current, History);
    }
    // Once the session has no raw readings left, Current returns to 0 and the next step looks for
    // another session.
    if (SummariseStep(Db, Current, StepReadings))
        Current = 0;
}
