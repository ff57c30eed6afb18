// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// Who may come in: the token, always. An address that keeps guessing (a
// missing or wrong token) is slowed: past FailuresAllowed in a Window each
// further guess waits a pause that doubles up to LongestPause. The token's
// holders are never slowed, so a stranger behind the same proxy or tunnel
// cannot lock them out. Any of the server's threads.
class TWebGate {
  public:
    using TClock = std::chrono::steady_clock;
    using TReport = std::function<void(const std::string& Line)>;
    static constexpr int FailuresAllowed = 10;
    static constexpr std::chrono::seconds Window{60};
    static constexpr std::chrono::seconds LongestPause{60};

    TWebGate(std::string AToken, TReport AReport);

    enum class TVerdict { In, NoToken, WrongToken, Slowed };
    // The token offered (empty for none) from Address.
    TVerdict Check(const std::string& Address, std::string_view Offered, TClock::time_point Now = TClock::now());
    // Whole seconds before Address may guess again, at least 1 (Retry-After).
    int RetryAfter(const std::string& Address, TClock::time_point Now = TClock::now());
    const std::string& Token() const { return Secret; }

  private:
    void Refused(const std::string& Address, const char* Why);

    const std::string Secret;
    TReport Report;
    std::mutex Lock;
    std::map<std::string, std::deque<TClock::time_point>> Failures;
    std::map<std::string, TClock::time_point> PausedUntil;
    std::set<std::string> Said;
};
