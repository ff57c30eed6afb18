// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebGateUnit.h"

#include "WebTokenUnit.h"

namespace {

// Beyond this many addresses the oldest are forgotten, so a scan of many
// addresses cannot fill the memory.
constexpr std::size_t AddressesKept = 4096;

} // namespace

TWebGate::TWebGate(std::string AToken, TReport AReport) : Secret(std::move(AToken)), Report(std::move(AReport)) {}

bool TWebGate::Paused(const std::string& Address, TClock::time_point Now) {
    std::lock_guard Guard(Lock);
    const auto Until = PausedUntil.find(Address);
    if (Until == PausedUntil.end())
        return false;
    if (Now < Until->second)
        return true;
    PausedUntil.erase(Until);
    return false;
}

TWebGate::TVerdict TWebGate::Check(const std::string& Address, std::string_view Offered, TClock::time_point Now) {
    if (Paused(Address, Now))
        return TVerdict::Paused;
    if (Offered.empty())
        return TVerdict::NoToken;
    if (SameToken(Offered, Secret))
        return TVerdict::In;
    std::lock_guard Guard(Lock);
    if (Failures.size() >= AddressesKept && !Failures.contains(Address))
        Failures.erase(Failures.begin());
    auto& Times = Failures[Address];
    Times.push_back(Now);
    while (!Times.empty() && Times.front() <= Now - Window)
        Times.pop_front();
    if (static_cast<int>(Times.size()) >= FailuresAllowed) {
        if (PausedUntil.size() >= AddressesKept)
            PausedUntil.erase(PausedUntil.begin());
        PausedUntil[Address] = Now + Window;
        Times.clear();
    }
    Refused(Address, "a wrong token");
    return TVerdict::WrongToken;
}

// Once an address: a browser with an old link would otherwise fill the pane.
void TWebGate::Refused(const std::string& Address, const char* Why) {
    if (Said.size() >= AddressesKept || !Said.insert(Address).second)
        return;
    if (Report)
        Report("Web dashboard: refused " + Address + ", which offered " + Why);
}
