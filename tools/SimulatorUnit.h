// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// The simulated monitor's behaviour: what it sends and which faults it has.
struct TSimulatorOptions {
    std::string Device;
    long IntervalMs = 1000;
    bool Fast = false;
    // Records a second, unpaced by the line's speed; 0 when not asked for.
    long Rate = 0;
    long Bulk = 0;
    long Records = -1;
    long HangUpAfter = -1;
    long MalformedEvery = 0;
    long DropLineEndEvery = 0;
    bool Noise = false;
    bool Stamp = false;
    bool Hold = false;
    std::string MapIni;
    long MapCom = 0;
    // Unplugged after HangUpAfter records (10 when not given) for this many
    // seconds, then back as a new device at Link.
    long UnplugForSeconds = -1;
    std::string Link;
    // A pack's life compressed (TPackLife): a reading a minute of its time,
    // sent at Rate (or IntervalMs) apart.
    bool Cycles = false;
};

// Sends Text on the line, paced at 128000 baud (10 bits a byte) when
// Paced; false when the line failed or a stop came while it waited.
using TLineWrite = std::function<bool(const std::string& Text, bool Paced)>;

enum class TRunEnd { Done, Failed, ReaderLeft, Unplugged };

// One connection's worth of the monitor: from the start (the bulk log and
// the sample interval) when Fresh, then live records from Index on, until
// the options' records are sent, UnplugAt (-1: never) is reached, the
// reader has gone (ReaderThere, when given) or Stop is set.
TRunEnd SendMonitorRun(const TLineWrite& Write, const TSimulatorOptions& Options, const std::atomic<bool>& Stop,
                       long& Index, bool Fresh, long UnplugAt, const std::function<bool()>& ReaderThere);

// Keeps the line as it is while the options say Hold, until Stop.
void HoldLine(const TSimulatorOptions& Options, const std::atomic<bool>& Stop);

// In short steps, so a stop is seen within a few tens of milliseconds.
void SleepUntil(std::chrono::steady_clock::time_point Until, const std::atomic<bool>& Stop);
