// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistorySettingsUnit.h"
#include "SqliteUnit.h"

#include <chrono>
#include <cstdint>

// [Journal] KeepRawDays: readings of sessions that ended longer ago are
// folded into minute rows, a small step at a time on the journal's thread,
// oldest session first. A session's phases and wiring findings are worked
// out and kept before its first step, so the pack history keeps them.
class TRawCompaction {
  public:
    using TClock = std::chrono::steady_clock;
    // About a tenth of a second of the journal's thread a step.
    static constexpr std::int64_t StepReadings = 20000;

    TRawCompaction(int AKeepRawDays, THistorySettings AHistory)
        : KeepRawDays(AKeepRawDays), History(std::move(AHistory)) {}

    bool Enabled() const { return KeepRawDays > 0; }
    // A step is due now: work is under way, or it is time to look again.
    bool Due() const { return Enabled() && (Current != 0 || TClock::now() >= NextLook); }
    // One step; Recording, the session being written, is never touched.
    void Step(TSqliteDatabase& Db, std::int64_t Recording);

  private:
    std::int64_t NextSession(TSqliteDatabase& Db, std::int64_t Recording) const;

    int KeepRawDays;
    THistorySettings History;
    std::int64_t Current = 0;
    TClock::time_point NextLook{};
};
