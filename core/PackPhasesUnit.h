// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistorySettingsUnit.h"
#include "PackMonConstantsAndTypesUnit.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// A reading as the pack history sees it: its place on the run's time line
// (the monitor's elapsed time, never the wall clock), its seq in the
// journal, and the pack then the cells in millivolts; a cell at 0 is not
// fitted.
struct THistoryReading {
    std::int64_t RunMs = 0;
    std::int64_t Seq = 0;
    std::int32_t Mv[1 + CellCount] = {};
};

enum class TPhaseKind { Charge, Discharge, Rest };
const char* PhaseKindName(TPhaseKind Kind); // "charge", "discharge", "rest"

// What a phase leaves when it ends. Cells are 0 to 7, -1 for none.
struct TPhaseFigures {
    TPhaseKind Kind = TPhaseKind::Rest;
    std::int64_t StartMs = 0, EndMs = 0;
    // The top of a charge, the bottom of a discharge, the end of a rest.
    std::int64_t AtMs = 0, AtSeq = 0;
    // Highest minus lowest cell there.
    int SpreadMv = 0;
    // The charge's runner (first over the top knee), the discharge's
    // sagging cell (first under the bottom knee).
    int Cell = -1;
    // From the first cell over the top knee to the last; empty when not
    // every cell got there.
    std::optional<std::int64_t> KneeLagMs;
    // Each cell's offset from the mean of the cells at the rest's end.
    std::array<std::optional<int>, CellCount> OffsetsMv{};
};

// Finds charges, discharges and rests in one pass from the slope of the
// cells' mean over the last five minutes; a new phase is taken once its
// slope has held for that long, and starts where it began. A charge
// counts when a cell reached the top knee, a rest when it lasted
// RestMinutes. Incremental: the same for a live run and a kept session.
class TPhaseFinder {
  public:
    explicit TPhaseFinder(const THistorySettings& Settings);
    // Figures of phases that ended are added to Ended.
    void Add(const THistoryReading& Reading, std::vector<TPhaseFigures>& Ended);
    // The readings are over: the phase under way ends at the last one.
    void Finish(std::vector<TPhaseFigures>& Ended);

    static constexpr std::int64_t WindowMs = 5 * 60 * 1000;

  private:
    struct TSample {
        std::int64_t RunMs;
        std::int64_t MeanTimes8; // the cells' mean, in eighths of a millivolt
    };
    struct TPhase {
        TPhaseKind Kind = TPhaseKind::Rest;
        TPhaseFigures Figures;
        std::int64_t ExtremeMean = 0;
        std::array<std::optional<std::int64_t>, CellCount> KneeMs{};
        THistoryReading Last;
    };
    std::optional<TPhaseKind> Classify(const THistoryReading& Reading, std::int64_t MeanTimes8);
    void Start(TPhaseKind Kind, const THistoryReading& From);
    void Track(TPhase& Phase, const THistoryReading& Reading, std::int64_t MeanTimes8) const;
    void End(TPhase& Phase, std::vector<TPhaseFigures>& Ended) const;

    THistorySettings Settings;
    std::deque<TSample> Window;
    std::optional<TPhase> Current;
    // A new slope and the phase it would start, from its first reading, and
    // the phase under way as it stood then, which ends there if it is taken.
    std::optional<TPhase> Candidate, CurrentBefore;
};

// Highest minus lowest fitted cell, 0 with fewer than two.
int SpreadOf(const THistoryReading& Reading);
