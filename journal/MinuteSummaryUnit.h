// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackMonConstantsAndTypesUnit.h"
#include "SqliteUnit.h"

#include <cstdint>
#include <string>

// A minute of a session's readings folded into one row: each series'
// lowest, highest and mean. A minute is one of the monitor's elapsed
// minutes within one segment and one stretch of its time, so a row never
// joins a stored log to the live run, nor readings across a restart.
struct TMinuteSpan {
    std::int64_t Readings = 0;
    std::int32_t Low[1 + CellCount] = {};
    std::int32_t High[1 + CellCount] = {};
};

// Whether the journal has minute rows at all: one written before them has not.
bool HasMinuteTable(TSqliteDatabase& Db);
// Whether some of the session's readings are kept as minute rows.
bool SessionSummarised(TSqliteDatabase& Db, std::int64_t Session);

// The minute rows of a session (keys ?1 to ?2, its start ?3) as readings are
// read: the received and elapsed time of the first reading, each series'
// mean, the key, then the count and each series' lowest and highest.
std::string MinuteRowsAsReadings();

// Folds the session's oldest raw readings, about MaxReadings of them and
// always whole minutes, into minute rows, in one transaction: a kill at any
// moment leaves each reading either raw or in its minute, never both or
// neither. True once the session has no raw readings left.
bool SummariseStep(TSqliteDatabase& Db, std::int64_t Session, std::int64_t MaxReadings);
