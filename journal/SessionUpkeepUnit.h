// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SqliteUnit.h"

#include <cstdint>
#include <string>
#include <vector>

// Keeping the journal in shape over months: what it keeps, and the
// sessions a program that ended without closing them left open.

// How much the journal keeps; 0 keeps everything.
struct TJournalRetention {
    int KeepDays = 0;
    int MaxMegabytes = 0;
    // Raw readings this long; older ones are kept a minute a row.
    int KeepRawDays = 0;
};

// Removes sessions that ended more than KeepDays ago, then the oldest ended
// sessions while the file is larger than MaxMegabytes. Keep is never removed.
void ApplyRetention(TSqliteDatabase& Db, const TJournalRetention& Retention, std::int64_t Keep);

// Ends the sessions that a program no longer running left open: they get
// end_reason "interrupted" at the time of the last thing kept. One line for
// each: when it started, how long it ran, how many readings are kept.
// Recording is this program's own open session, which is left alone.
std::vector<std::string> RecoverInterruptedSessions(TSqliteDatabase& Db, std::int64_t Self, std::int64_t Recording);
