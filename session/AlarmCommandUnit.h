// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AlarmsUnit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// [Alarms] Command=: a program run for each alarm raised and cleared, so that
// someone who is not looking learns of it (a push message, an e-mail, a chat
// message). It gets the alarm as arguments and in the environment:
//   <program> raised|cleared <kind> <cell> <value> <limit> <bench> <UTC time>
//   PACKMON_ALARM_STATE, _KIND, _CELL, _VALUE, _LIMIT, _TIME, _TEXT, PACKMON_BENCH
// (cell 0 for the spread and the sum check, volts with "."). It runs on a
// thread of its own, never through a shell, one at a time, for at most
// Limit; what it writes is thrown away. A failure is said once through
// Report (from that thread) until the command works again.
class TAlarmCommand {
  public:
    using TReport = std::function<void(const std::string& Line)>;
    static constexpr std::chrono::seconds Limit{10};
    // Alarms waiting beyond this are not run, and counted.
    static constexpr std::size_t QueueCapacity = 64;

    TAlarmCommand(std::string AProgram, std::string ABench, TReport AReport);
    // Runs those waiting (a session's last alarms clear as it ends) for at
    // most Limit in all, then stops.
    ~TAlarmCommand();
    TAlarmCommand(const TAlarmCommand&) = delete;
    TAlarmCommand& operator=(const TAlarmCommand&) = delete;

    // Any thread; never waits.
    void Run(const TAlarmEvent& Event, std::int64_t UtcMs);

  private:
    struct TCall {
        TAlarmEvent Event;
        std::int64_t UtcMs;
    };
    void Loop();
    // Why the call failed, empty when it did not.
    std::string RunOne(const TCall& Call);
    void Said(const std::string& Problem);

    const std::string Program, Bench;
    TReport Report;
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<TCall> Queue;
    // Set when ending: what is still running past it is stopped.
    std::optional<std::chrono::steady_clock::time_point> EndBy;
    std::int64_t NotRun = 0;
    std::string LastProblem;
    std::thread Thread;
};

// The program [Alarms] Command= names in the settings file, empty for none.
std::string ReadAlarmCommand(const QString& IniFileName);
