// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SqliteUnit.h"

#include <cstdint>

// The journal's tables of what the pack history worked out of each session
// (PackHistoryStoreUnit). A journal whose history was never asked for has
// none of them.
void CreateHistoryTables(TSqliteDatabase& Db);
bool HasHistoryTables(TSqliteDatabase& Db);
// Removes what the history keeps of a session, when the session goes or is
// worked out again.
void ForgetSessionHistory(TSqliteDatabase& Db, std::int64_t Session);
