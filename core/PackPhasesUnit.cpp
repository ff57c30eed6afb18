// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackPhasesUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// The fitted cells' mean in eighths of a millivolt, so that integer sums
// keep it exact enough; 0 when no cell is fitted.
std::int64_t MeanTimes8(const THistoryReading& Reading) {
    // Reading.Mv is indexed 1 to CellCount here, and a cell at 0 or below counts as not fitted.
    // Cells at 3301 and 3302 give 6603 * 8 / 2 = 26412, that is 3301.5 mV. The integer division
    // truncates.
    std::int64_t Sum = 0;
    int Fitted = 0;
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        if (Reading.Mv[Cell] > 0) {
            Sum += Reading.Mv[Cell];
            ++Fitted;
        }
    return Fitted ? Sum * 8 / Fitted : 0;
}

} // namespace

// Any kind other than charge or discharge is named "rest".
const char* PhaseKindName(TPhaseKind Kind) {
    switch (Kind) {
    case TPhaseKind::Charge:
        return "charge";
    case TPhaseKind::Discharge:
        return "discharge";
    default:
        return "rest";
    }
}

// Fewer than two fitted cells give a spread of 0.
int SpreadOf(const THistoryReading& Reading) {
    int Low = 0, High = 0, Fitted = 0;
    for (int Cell = 1; Cell <= CellCount; ++Cell) {
        const int Mv = Reading.Mv[Cell];
        if (Mv <= 0)
            continue;
        Low = Fitted ? std::min(Low, Mv) : Mv;
        High = Fitted ? std::max(High, Mv) : Mv;
        ++Fitted;
    }
    return Fitted > 1 ? High - Low : 0;
}

TPhaseFinder::TPhaseFinder(const THistorySettings& ASettings) : Settings(ASettings) {}

std::optional<TPhaseKind> TPhaseFinder::Classify(const THistoryReading& Reading, std::int64_t Mean) {
    // Run time going backwards means a new run, so the old window is dropped.
    if (!Window.empty() && Reading.RunMs < Window.back().RunMs)
        Window.clear();
    Window.push_back({Reading.RunMs, Mean});
    // The front is dropped while the second entry is still at least WindowMs old. The front is
    // thus the newest entry that old, and the slope covers about one window.
    while (Window.size() > 2 && Reading.RunMs - Window[1].RunMs >= WindowMs)
        Window.pop_front();
    const std::int64_t Span = Reading.RunMs - Window.front().RunMs;
    // Four fifths of the window at least, so that a phase is never taken
    // from a minute of readings.
    if (Span < WindowMs * 4 / 5)
        return std::nullopt;
    // Mean is in eighths of a mV. A rise from 26400 to 26480 (10 mV) over 10 minutes gives 1 mV a
    // minute. Above 0.5 that is Charge.
    const double MvPerMinute = double(Mean - Window.front().MeanTimes8) / 8.0 / (double(Span) / 60000.0);
    if (MvPerMinute > Settings.SlopeMvPerMinute)
        return TPhaseKind::Charge;
    if (MvPerMinute < -Settings.SlopeMvPerMinute)
        return TPhaseKind::Discharge;
    return TPhaseKind::Rest;
}

void TPhaseFinder::Add(const THistoryReading& Reading, std::vector<TPhaseFigures>& Ended) {
    const std::int64_t Mean = MeanTimes8(Reading);
    // A reading with no fitted cell is ignored entirely, even by the window.
    if (Mean == 0)
        return;
    const std::optional<TPhaseKind> Kind = Classify(Reading, Mean);
    // Same means the current phase goes on. NewSlope means a kind that is neither the current
    // phase nor the pending candidate.
    const bool Same = Kind && Current && *Kind == Current->Kind;
    const bool NewSlope = Kind && !Same && (!Candidate || Candidate->Kind != *Kind);
    // The phase under way ends before the reading that began the next one.
    if (NewSlope)
        CurrentBefore = Current;
    // The current phase keeps being tracked while a candidate waits. If the candidate is dropped,
    // the current phase has no gap.
    if (Current)
        Track(*Current, Reading, Mean);
    if (Candidate && !NewSlope)
        Track(*Candidate, Reading, Mean);
    if (!Kind)
        return;
    // The slope returned to the current kind, so the pending candidate is abandoned.
    if (Same) {
        Candidate.reset();
    } else if (NewSlope) {
        Start(*Kind, Reading);
    } else if (!Current || Reading.RunMs - Candidate->Figures.StartMs >= WindowMs) {
        if (CurrentBefore)
            End(*CurrentBefore, Ended);
        Current = std::move(Candidate);
        Candidate.reset();
        CurrentBefore.reset();
    }
}

void TPhaseFinder::Finish(std::vector<TPhaseFigures>& Ended) {
    // A new slope not yet held long enough is no part of the phase under way.
    if (std::optional<TPhase>& Last = Candidate && CurrentBefore ? CurrentBefore : Current)
        End(*Last, Ended);
    Current.reset();
    Candidate.reset();
    CurrentBefore.reset();
    // Clearing the window makes the next run's slope start afresh.
    Window.clear();
}

void TPhaseFinder::Start(TPhaseKind Kind, const THistoryReading& From) {
    TPhase Phase;
    Phase.Kind = Kind;
    Phase.Figures.Kind = Kind;
    Phase.Figures.StartMs = Phase.Figures.EndMs = From.RunMs;
    Phase.ExtremeMean = MeanTimes8(From);
    Phase.Last = From;
    Candidate = Phase;
    // The first reading seeds the extremes and, for a charge, any knee already reached.
    Track(*Candidate, From, Phase.ExtremeMean);
}

void TPhaseFinder::Track(TPhase& Phase, const THistoryReading& Reading, std::int64_t Mean) const {
    Phase.Last = Reading;
    Phase.Figures.EndMs = Reading.RunMs;
    TPhaseFigures& F = Phase.Figures;
    if (Phase.Kind == TPhaseKind::Rest)
        return;
    const bool Charge = Phase.Kind == TPhaseKind::Charge;
    // The >= or <= lets ties move the extreme to the latest reading. The spread is taken at the
    // top of a charge or the bottom of a discharge.
    if (Charge ? Mean >= Phase.ExtremeMean : Mean <= Phase.ExtremeMean) {
        Phase.ExtremeMean = Mean;
        F.AtMs = Reading.RunMs;
        F.AtSeq = Reading.Seq;
        F.SpreadMv = SpreadOf(Reading);
    }
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const int Mv = Reading.Mv[Cell + 1];
        if (Mv <= 0)
            continue;
        // A charge records each cell's first time at the top knee, and F.Cell is the first cell to
        // get there. A discharge records only the first cell down to the bottom knee.
        if (Charge && !Phase.KneeMs[Cell] && Mv >= Settings.TopKneeMv) {
            Phase.KneeMs[Cell] = Reading.RunMs;
            if (F.Cell < 0)
                F.Cell = Cell;
        } else if (!Charge && F.Cell < 0 && Mv <= Settings.BottomKneeMv) {
            F.Cell = Cell;
        }
    }
}

void TPhaseFinder::End(TPhase& Phase, std::vector<TPhaseFigures>& Ended) const {
    TPhaseFigures F = Phase.Figures;
    const std::int64_t Length = F.EndMs - F.StartMs;
    if (Phase.Kind == TPhaseKind::Charge) {
        if (F.Cell < 0)
            return; // never reached the top
        // The knee lag is the time from the first knee to the last, given only when every cell
        // fitted at the last reading reached its knee.
        std::int64_t First = 0, Last = 0;
        bool Every = true, Any = false;
        for (int Cell = 0; Cell < CellCount; ++Cell) {
            if (Phase.Last.Mv[Cell + 1] <= 0)
                continue;
            if (!Phase.KneeMs[std::size_t(Cell)]) {
                Every = false;
                continue;
            }
            const std::int64_t At = *Phase.KneeMs[std::size_t(Cell)];
            First = Any ? std::min(First, At) : At;
            Last = Any ? std::max(Last, At) : At;
            Any = true;
        }
        if (Every)
            F.KneeLagMs = Last - First;
    } else if (Phase.Kind == TPhaseKind::Discharge) {
        // Discharges shorter than a window, and rests shorter than RestMinutes, leave no figures.
        if (Length < WindowMs)
            return;
    } else {
        if (Length < std::int64_t(Settings.RestMinutes) * 60000)
            return;
        const THistoryReading& End = Phase.Last;
        // Offsets are each cell minus the mean of the last reading, rounded. Cells at 3300 and
        // 3310 give -5 and +5.
        const double Mean = double(MeanTimes8(End)) / 8.0;
        for (int Cell = 0; Cell < CellCount; ++Cell)
            if (End.Mv[Cell + 1] > 0)
                F.OffsetsMv[std::size_t(Cell)] = int(std::lround(End.Mv[Cell + 1] - Mean));
        F.AtMs = End.RunMs;
        F.AtSeq = End.Seq;
        F.SpreadMv = SpreadOf(End);
    }
    Ended.push_back(F);
}
