// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackPhasesUnit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A reading that tells of a loose or broken sense wire rather than of the
// cell: "stuck" (the same millivolts for StuckReadings readings while the
// others move), "step" (a jump of more than StepMillivolts in one reading
// that the other cells do not follow, and that stays) or "spike" (such a
// jump that comes back within two readings). Cells are 0 to 7.
struct TWiringFinding {
    const char* Kind = "";
    int Cell = 0;
    std::int64_t RunMs = 0, Seq = 0;
    int Mv = 0;               // the stuck value, or the jump
    std::string Text() const; // "Cell 3 stepped by +0.120 V in one reading; the other cells did not follow"
};

// One pass over a run's readings; a cell's findings of one kind come at most
// once in ten minutes of the run, so that a wire that keeps failing is one
// line, not a flood.
class TWiringChecks {
  public:
    explicit TWiringChecks(const THistorySettings& Settings);
    void Add(const THistoryReading& Reading, std::vector<TWiringFinding>& Found);

    static constexpr std::int64_t QuietMs = 10 * 60 * 1000;

  private:
    struct TJump {
        std::int64_t RunMs, Seq;
        int Before, Size, Since;
    };
    struct TCell {
        int Same = 0;                               // readings at the same value
        std::int64_t OthersLow = 0, OthersHigh = 0; // the other cells' sum over them
        std::optional<TJump> Jump;
        std::array<std::optional<std::int64_t>, 3> LastFound{}; // stuck, step, spike
    };
    void Report(TCell& Cell, int Index, int KindIndex, const TWiringFinding& Finding,
                std::vector<TWiringFinding>& Found) const;

    THistorySettings Settings;
    std::array<TCell, CellCount> Cells{};
    std::optional<THistoryReading> Previous;
};
