// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimulatorUnit.h"

#include <memory>
#include <string>

class TSerialPortSystem;

// packmon-log's built-in simulated monitor: a line of its own and a thread
// that speaks the monitor's records on it from its first reader on. On
// Linux the line is a pseudo-terminal (SimulatedMonitorPosixUnit.cpp); on
// Windows, which has no such thing, a port inside the program
// (SimulatedMonitorWin32Unit.cpp), so the demo needs no virtual COM pair.
class TSimulatedMonitor {
  public:
    // Raises EPackMonException when the line cannot be made.
    explicit TSimulatedMonitor(const TSimulatorOptions& Options);
    // Stops the monitor and waits for its thread.
    ~TSimulatedMonitor();
    TSimulatedMonitor(const TSimulatedMonitor&) = delete;
    TSimulatedMonitor& operator=(const TSimulatedMonitor&) = delete;

    // What a session opens, and through which port calls.
    const std::string& DevicePath() const;
    const TSerialPortSystem& PortSystem() const;

    struct TState;

  private:
    std::unique_ptr<TState> State;
};
