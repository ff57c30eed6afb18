// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a request asks for. Only these paths exist; nothing in a URL ever
// names a file.
enum class TWebRoute {
    NotFound,
    Page,     // /
    Login,    // /login
    Asset,    // /app.js, /history.js, /app.css, /uplot.js, /uplot.css, /favicon.svg
    Live,     // /api/live
    Sessions, // /api/sessions
    Readings, // /api/sessions/{id}/readings[.csv], {id} "current" too
    Report,   // /api/sessions/{id}/report
    Status,   // /api/status
    History,  // /api/history[?from=&to=]
    Metrics,  // /metrics, for Prometheus
};

struct TWebTarget {
    TWebRoute Route = TWebRoute::NotFound;
    std::int64_t Session = 0; // 0: the session being recorded
    bool Csv = false;         // ".csv" on the readings
    std::string_view Asset;   // the asset's name, for Asset
};

// The path as the server received it, before any decoding.
TWebTarget RouteFor(std::string_view Path);

// A decimal count from Lowest to Highest, nothing else.
std::optional<std::int64_t> ParseCount(std::string_view Text, std::int64_t Lowest, std::int64_t Highest);

// A live event's id: the session's start (UTC ms) and the reading's seq,
// "1765450000123:41"; the start alone ("1765450000123") asks for the
// session from its start (Seq -1).
struct TEventId {
    std::int64_t SessionStartMs = 0;
    std::int64_t Seq = 0;
};
std::optional<TEventId> ParseEventId(std::string_view Text);
std::string EventIdText(const TEventId& Id);

// The value of one cookie in a Cookie header, empty when absent.
std::string_view CookieValue(std::string_view Header, std::string_view Name);
// The token of "Bearer <token>", empty for anything else.
std::string_view BearerToken(std::string_view Header);
// Whether an Accept header asks for CSV before JSON.
bool WantsCsv(std::string_view Accept);
