// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebRequestUnit.h"

#include <array>
#include <charconv>

namespace {

// These are the only names an Asset route can carry. The match is exact, so no other path reaches
// a built-in file.
constexpr std::array<std::string_view, 6> Assets = {"app.js",   "history.js", "app.css",
                                                    "uplot.js", "uplot.css",  "favicon.svg"};
constexpr std::string_view SessionsPrefix = "/api/sessions/";
// Journal ids are positive and far below this.
constexpr std::int64_t LargestSession = 1'000'000'000'000;

// Only spaces and tabs are removed, and only from the two ends.
std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return Text;
}

// Rest is what follows "/api/sessions/". For example, "42/readings.csv" gives Slash 2, Named "42"
// and Id 42, and What is "readings.csv"; since 12 > 8, Csv is true.
TWebTarget SessionRoute(std::string_view Rest) {
    const auto Slash = Rest.find('/');
    if (Slash == std::string_view::npos)
        return {};
    // One path for each session: no leading zeros; "current" is the one
    // being recorded (0).
    const std::string_view Named = Rest.substr(0, Slash);
    const auto Id = Named == "current"    ? std::optional<std::int64_t>(0)
                    : Rest.front() == '0' ? std::nullopt
                                          : ParseCount(Named, 1, LargestSession);
    if (!Id)
        return {};
    const std::string_view What = Rest.substr(Slash + 1);
    // "readings" is 8 characters long, so What.size() > 8 holds only for "readings.csv".
    if (What == "readings" || What == "readings.csv")
        return {TWebRoute::Readings, *Id, What.size() > 8, {}};
    if (What == "report")
        return {TWebRoute::Report, *Id, false, {}};
    return {};
}

} // namespace

// Every path is compared whole. Anything not matched here, including a trailing slash or a
// different letter case, yields NotFound.
TWebTarget RouteFor(std::string_view Path) {
    if (Path == "/")
        return {TWebRoute::Page, 0, false, {}};
    if (Path == "/login")
        return {TWebRoute::Login, 0, false, {}};
    if (Path == "/api/live")
        return {TWebRoute::Live, 0, false, {}};
    if (Path == "/api/sessions")
        return {TWebRoute::Sessions, 0, false, {}};
    if (Path == "/api/status")
        return {TWebRoute::Status, 0, false, {}};
    if (Path == "/api/history")
        return {TWebRoute::History, 0, false, {}};
    if (Path == "/metrics")
        return {TWebRoute::Metrics, 0, false, {}};
    if (Path.starts_with(SessionsPrefix))
        return SessionRoute(Path.substr(SessionsPrefix.size()));
    for (const std::string_view Asset : Assets)
        if (Path.size() == Asset.size() + 1 && Path.front() == '/' && Path.substr(1) == Asset)
            return {TWebRoute::Asset, 0, false, Asset};
    return {};
}

std::optional<std::int64_t> ParseCount(std::string_view Text, std::int64_t Lowest, std::int64_t Highest) {
    std::int64_t Value = 0;
    // A first character that is not a digit rejects signs and spaces. The 19-character cap keeps
    // the input within int64's digit count; from_chars still reports overflow for larger 19-digit
    // values.
    if (Text.empty() || Text.size() > 19 || Text.front() < '0' || Text.front() > '9')
        return std::nullopt;
    const auto [Stop, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // Stop must reach the end, so "12a" fails. The bounds are inclusive.
    if (Error != std::errc() || Stop != Text.data() + Text.size() || Value < Lowest || Value > Highest)
        return std::nullopt;
    return Value;
}

std::optional<TEventId> ParseEventId(std::string_view Text) {
    Text = Trim(Text);
    const auto Colon = Text.find(':');
    // When there is no colon, substr(0, npos) is the whole text.
    const auto Start = ParseCount(Text.substr(0, Colon), 0, INT64_MAX / 2);
    // A session alone: from its start.
    if (Colon == std::string_view::npos)
        return Start ? std::optional(TEventId{*Start, -1}) : std::nullopt;
    // For "1765450000123:41", Seq is 41. An empty part after the colon fails, and a seq may be at
    // most the largest 32-bit unsigned value.
    const auto Seq = ParseCount(Text.substr(Colon + 1), 0, 0xFFFFFFFF);
    if (!Start || !Seq)
        return std::nullopt;
    return TEventId{*Start, *Seq};
}

std::string EventIdText(const TEventId& Id) { return std::to_string(Id.SessionStartMs) + ":" + std::to_string(Id.Seq); }

std::string_view CookieValue(std::string_view Header, std::string_view Name) {
    // The header is split at each ';' and each pair is trimmed; the first pair whose name equals
    // Name exactly wins. For "a=1; packmon_token=xyz" this returns "xyz". Pairs without '=' are
    // skipped, and the result points into Header.
    while (!Header.empty()) {
        const auto Semicolon = Header.find(';');
        const std::string_view Pair = Trim(Header.substr(0, Semicolon));
        const auto Equals = Pair.find('=');
        if (Equals != std::string_view::npos && Pair.substr(0, Equals) == Name)
            return Pair.substr(Equals + 1);
        if (Semicolon == std::string_view::npos)
            break;
        Header.remove_prefix(Semicolon + 1);
    }
    return {};
}

std::string_view BearerToken(std::string_view Header) {
    Header = Trim(Header);
    constexpr std::string_view Scheme = "Bearer ";
    // The scheme match is case-sensitive. A header that is "Bearer " alone, or shorter, gives an
    // empty token.
    if (Header.size() <= Scheme.size() || Header.substr(0, Scheme.size()) != Scheme)
        return {};
    return Trim(Header.substr(Scheme.size()));
}

// Only position counts, not quality values: "text/csv, application/json" gives true, and
// "application/json, text/csv" gives false. Both are plain substring searches.
bool WantsCsv(std::string_view Accept) {
    const auto Csv = Accept.find("text/csv");
    const auto Json = Accept.find("application/json");
    return Csv != std::string_view::npos && (Json == std::string_view::npos || Csv < Json);
}
