// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackHistoryUnit.h"
#include "WebHubUnit.h"

#include <cstdint>
#include <optional>
#include <string>

// What /metrics tells Prometheus about one bench.
struct TWebMetrics {
    std::string Bench; // the bench label: [Publish] Topic, else the host name
    std::string Version;
    TWebStatus Status;
    std::int64_t NowUtcMs = 0;
    // Absent when the sink is switched off.
    std::optional<std::int64_t> JournalNotKept, BrokerNotKept, PublishQueue;
    // The pack across runs: the last charge's figures and each cell's drift.
    std::optional<TPackHistory> History;
};

// Prometheus' text exposition format 0.0.4: HELP and TYPE for each family,
// volts written exact from the integer millivolts. Cells not fitted are
// left out; with no session, or during a reconnect, packmon_link_up is 0.
std::string MetricsText(const TWebMetrics& Metrics);
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value with "\", '"' and line ends escaped.
std::string MetricsLabel(const std::string& Value);
