// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tests' pack life (PackLifeSupport.h) kept by the real journal writer.

#include "JournalWriterUnit.h"
#include "PackLifeSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace PackLife {

constexpr std::int64_t Nov3 = 1793730000000; // 2026-11-03T18:20:00Z
constexpr std::int64_t WeekMs = 7LL * 24 * 3600 * 1000;

using TSessions = std::vector<std::pair<std::int64_t, std::vector<TReading>>>;

// Each session as the writer keeps a live run: received when sent,
// ClockStepAt moving the received times on by an hour from there.
inline void Keep(const std::string& File, const TSessions& Sessions, std::size_t ClockStepAt = SIZE_MAX) {
    TJournalOptions Options;
    Options.FileName = File;
    Options.AppVersion = "0.1.0";
    TJournalWriter Writer(Options, [](const std::string& Line) { ADD_FAILURE() << Line; });
    for (const auto& [Started, Readings] : Sessions) {
        Writer.Post(TJournalSessionStart{Started, "COM3", "/dev/ttyUSB0"});
        for (std::size_t I = 0; I < Readings.size(); ++I) {
            TJournalReading R;
            R.ElapsedMs = Readings[I].ElapsedMs;
            R.ReceivedUtcMs = Started + R.ElapsedMs + (I >= ClockStepAt ? 3600000 : 0);
            std::copy(std::begin(Readings[I].Mv), std::end(Readings[I].Mv), R.Millivolts);
            Writer.Post(R, true);
        }
        Writer.Post(TJournalSessionEnd{Started + Readings.back().ElapsedMs, "stopped"});
    }
    Writer.Flush();
}

} // namespace PackLife
