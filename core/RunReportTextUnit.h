// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunReportUnit.h"

#include <string>
#include <vector>

// The summary for scripts: one JSON object. Its figures at the top are the
// live run's; "stored_logs" holds each stored log's.
std::string RunReportJson(const TRunReport& Report);
// One self-contained page: the summary and the charts as embedded PNGs,
// the live run's first, then one for each stored log while there are any.
std::string RunReportHtml(const TRunReport& Report, const std::vector<std::string>& ChartPngs);
