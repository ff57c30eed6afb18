// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryTablesUnit.h"

namespace {

// Every statement uses IF NOT EXISTS, so running the schema on a database that already has the
// tables changes nothing. Each table carries the session column, indexed for the per-session
// deletes. cell, knee_lag_ms and offsets_mv may be NULL.
constexpr const char* HistorySchema = R"(
CREATE TABLE IF NOT EXISTS history_sessions(session INTEGER PRIMARY KEY, settings TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS history_phases(
  session INTEGER NOT NULL, kind TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
  at_ms INTEGER NOT NULL, at_seq INTEGER NOT NULL, spread_mv INTEGER NOT NULL, cell INTEGER,
  knee_lag_ms INTEGER, offsets_mv TEXT, start_utc_ms INTEGER NOT NULL, at_utc_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS history_phases_by_session ON history_phases(session);
CREATE TABLE IF NOT EXISTS history_findings(
  session INTEGER NOT NULL, seq INTEGER NOT NULL, cell INTEGER NOT NULL, kind TEXT NOT NULL,
  run_ms INTEGER NOT NULL, mv INTEGER NOT NULL, at_utc_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS history_findings_by_session ON history_findings(session);
)";

} // namespace

void CreateHistoryTables(TSqliteDatabase& Db) { Db.Execute(HistorySchema); }

bool HasHistoryTables(TSqliteDatabase& Db) {
    // The presence of history_sessions alone is taken to mean the history tables exist.
    return Db.QueryInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'history_sessions'") > 0;
}

void ForgetSessionHistory(TSqliteDatabase& Db, std::int64_t Session) {
    // On a database without history tables there is nothing to forget, so this returns without
    // error.
    if (!HasHistoryTables(Db))
        return;
    // The phase and finding rows go before the session row, each through its own statement with
    // the session bound to the single parameter.
    for (const char* Sql :
         {"DELETE FROM history_phases WHERE session = ?", "DELETE FROM history_findings WHERE session = ?",
          "DELETE FROM history_sessions WHERE session = ?"})
        TSqliteStatement(Db, Sql).Bind(1, Session).Run();
}
