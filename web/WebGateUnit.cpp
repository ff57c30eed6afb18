// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebGateUnit.h"

#include "WebTokenUnit.h"

#include <algorithm>

namespace {

// Beyond this many addresses the oldest are forgotten, so a scan of many
// addresses cannot fill the memory.
constexpr std::size_t AddressesKept = 4096;

} // namespace

TWebGate::TWebGate(std::string AToken, TReport AReport) : Secret(std::move(AToken)), Report(std::move(AReport)) {}

TWebGate::TVerdict TWebGate::Check(const std::string& Address, std::string_view Offered, TClock::time_point Now) {
    if (!Offered.empty() && SameToken(Offered, Secret))
        return TVerdict::In;
    std::lock_guard Guard(Lock);
    Refused(Address, Offered.empty() ? "no token" : "a wrong token");
    const auto Until = PausedUntil.find(Address);
    if (Until != PausedUntil.end() && Now < Until->second)
        return TVerdict::Slowed;
    if (Failures.size() >= AddressesKept && !Failures.contains(Address))
        Failures.erase(Failures.begin());
    auto& Times = Failures[Address];
    Times.push_back(Now);
    while (!Times.empty() && Times.front() <= Now - Window)
        Times.pop_front();
    const int Past = static_cast<int>(Times.size()) - FailuresAllowed;
    if (Past <= 0)
        return Offered.empty() ? TVerdict::NoToken : TVerdict::WrongToken;
    if (PausedUntil.size() >= AddressesKept && !PausedUntil.contains(Address))
        PausedUntil.erase(PausedUntil.begin());
    const std::chrono::seconds Pause(std::int64_t{1} << std::min(Past - 1, 6));
    PausedUntil[Address] = Now + std::min<TClock::duration>(Pause, LongestPause);
    return TVerdict::Slowed;
}

int TWebGate::RetryAfter(const std::string& Address, TClock::time_point Now) {
    std::lock_guard Guard(Lock);
    const auto Until = PausedUntil.find(Address);
    if (Until == PausedUntil.end() || Until->second <= Now)
        return 1;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(Until->second - Now).count());
}

// Once an address: a browser with an old link, or a guesser, would
// otherwise fill the pane.
void TWebGate::Refused(const std::string& Address, const char* Why) {
    if (Said.size() >= AddressesKept || !Said.insert(Address).second)
        return;
    if (Report)
        Report("Web dashboard: refused " + Address + ", which offered " + Why);
}
