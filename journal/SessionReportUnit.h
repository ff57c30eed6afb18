// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunReportUnit.h"
#include "SeriesStoreUnit.h"
#include "SqliteUnit.h"

#include <cstdint>
#include <functional>
#include <optional>

// The newest session in the journal, 0 when it holds none.
std::int64_t LatestSession(TSqliteDatabase& Db);

// The store a part of a session is drawn into: 0 the live run, 1 on each
// stored log in turn.
using TPartStore = std::function<TSeriesStore&(std::size_t Part)>;

// The report of a kept session: each part's readings go through the
// consumer's rules into its store (for the charts), and the journal adds
// what only it knows: clock times, the end, disconnects, readings it could
// not keep and the alarms raised while it ran. A stored log's crossings of
// Limits are found afresh. "No session N in the journal" when absent.
TRunReport ReportSession(TSqliteDatabase& Db, std::int64_t Session, const TPartStore& StoreFor,
                         const std::optional<TAlarmLimits>& Limits);
