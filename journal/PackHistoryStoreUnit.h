// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistorySettingsUnit.h"
#include "PackHistoryUnit.h"
#include "PackPhasesUnit.h"
#include "SqliteUnit.h"
#include "WiringChecksUnit.h"

#include <cstdint>
#include <optional>
#include <vector>

// What one session's live run left for the pack history, dated: the phases
// and the wiring findings. Dates are the first live reading's receipt plus
// the run's time line, so a clock step during a run moves nothing.
struct TKeptPhase {
    TPhaseFigures Figures;
    std::int64_t StartUtcMs = 0, AtUtcMs = 0;
};
struct TKeptFinding {
    TWiringFinding Finding;
    std::int64_t AtUtcMs = 0;
};
struct TSessionHistory {
    std::vector<TKeptPhase> Phases;
    std::vector<TKeptFinding> Findings;
};

// The session's live readings through the phase finder and the wiring
// checks, in one pass.
TSessionHistory AnalyseSession(TSqliteDatabase& Db, std::int64_t Session, const THistorySettings& Settings);

// Works out and keeps an ended session's figures unless they are kept
// already, before its readings are folded into minutes.
void KeepSessionHistory(TSqliteDatabase& Db, std::int64_t Session, const THistorySettings& Settings);

// Sessions that started from From up to To (UTC ms, either open). An ended
// session's figures are worked out the first time they are asked for (and
// again when the [History] settings change) and kept in the journal's
// history tables; a session still open is worked out every time. Figures
// kept before a session was folded into minutes are kept whatever the
// settings.
struct THistoryRange {
    std::optional<std::int64_t> FromUtcMs, ToUtcMs;
};
TPackHistory LoadPackHistory(TSqliteDatabase& Db, const THistorySettings& Settings, const THistoryRange& Range);
