// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortSystemUnit.h"
#include "SimulatedLinePosixUnit.h"
#include "SimulatedMonitorUnit.h"
#include "SystemProcessUnit.h"

#include <thread>

struct TSimulatedMonitor::TState {
    TSimulatedLine Line;
    std::atomic<bool> Stop{false};
    std::thread Speaker;
};

TSimulatedMonitor::TSimulatedMonitor(const TSimulatorOptions& Options) : State(std::make_unique<TState>()) {
    State->Line = OpenSimulatedLine();
    State->Speaker = std::thread([this, Options] {
        // Named so that the monitor's share of the time can be told apart.
        NameThisThread("pm-sim");
        RunSimulatedMonitor(State->Line, Options, State->Stop);
    });
}

TSimulatedMonitor::~TSimulatedMonitor() {
    State->Stop = true;
    State->Speaker.join();
}

const std::string& TSimulatedMonitor::DevicePath() const { return State->Line.DevicePath; }

const TSerialPortSystem& TSimulatedMonitor::PortSystem() const { return TSerialPortSystem::Native(); }
