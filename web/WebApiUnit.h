// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionsUnit.h"
#include "WebHubUnit.h"

#include <cstdint>
#include <string>
#include <vector>

// The read API's bodies. Volts are written from the integer millivolts,
// exact, with "." whatever the locale.

// {"sessions":[{"id":3,"started_utc":"…Z","start_ms":…,"duration_s":…,
//   "source":"COM3","end_reason":"closed"|null,"readings":…,
//   "lowest_cell_V":…,"highest_cell_V":…,"report":"/api/sessions/3/report",
//   "csv":"/api/sessions/3/readings.csv"}, …]}, newest first.
std::string SessionsJson(const std::vector<TSessionSummary>& Sessions);

// {"session":3,"columns":["seq","utc_ms","elapsed_s","battery_V",
//  "cell1_V",…],"readings":[[0,…],…],"next_seq":N|null}; next_seq is where
// the following page starts, null when this one reached the end.
std::string ReadingsJson(std::int64_t Session, const std::vector<TKeptReading>& Readings, std::int64_t Limit);

// The session on now (with its id in the journal, 0 when not kept), the
// link, the latest reading and the recent alarms.
std::string StatusJson(const TWebStatus& Status, std::int64_t SessionId, const std::string& Version);
