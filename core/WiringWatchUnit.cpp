// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WiringWatchUnit.h"

#include "RunReportUnit.h"

#include <cmath>

void TWiringWatch::SetSettings(const THistorySettings& Value) {
    Settings = Value;
    // TWiringChecks copies the settings when it is built, so it is rebuilt here, which also drops
    // all per-cell state.
    Checks = TWiringChecks(Settings);
}

void TWiringWatch::ReadingConsumed(const TReadingRecord& Reading) {
    if (Stored.Observe(Reading) || Reading.Kind != rkData)
        return;
    THistoryReading H;
    // Time is in days. For example, 0.5 gives 43200000 ms into the run.
    H.RunMs = std::llround(Reading.Time * SecondsPerDay * 1000.0);
    // Count is not reset by SeriesCleared, so Seq keeps rising across runs.
    H.Seq = Count++;
    H.Mv[0] = std::int32_t(std::lround(Reading.BatteryVolts * 1000.0));
    for (int Cell = 0; Cell < CellCount; ++Cell)
        H.Mv[Cell + 1] = std::int32_t(std::lround(Reading.CellVolts[Cell] * 1000.0));
    // Found is reused, so it is cleared first; only this reading's findings are passed on.
    Found.clear();
    Checks.Add(H, Found);
    for (const TWiringFinding& F : Found)
        if (OnFinding)
            OnFinding(F, F.Text() + " at " + ElapsedText(double(F.RunMs) / 1000.0) + " into the run");
}
