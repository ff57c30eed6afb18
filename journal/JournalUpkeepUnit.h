// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistorySettingsUnit.h"
#include "PackHistoryUnit.h"
#include "SessionUpkeepUnit.h"
#include "SqliteUnit.h"

#include <chrono>
#include <cstdint>
#include <functional>

// What the journal's thread does between commits, a little at a time:
// - retention ([Journal] KeepDays, MaxMegabytes), hourly;
// - [Journal] KeepRawDays: the readings of sessions that ended longer ago
//   folded into minute rows, a step a commit, oldest session first, its
//   phases and wiring findings worked out and kept before its first step;
// - the pack history told to HistoryChanged as the journal opens and after
//   each session ends, when anyone listens.
class TJournalUpkeep {
  public:
    using TClock = std::chrono::steady_clock;
    using THistoryChanged = std::function<void(const TPackHistory& History)>;
    // About a tenth of a second of the journal's thread a step.
    static constexpr std::int64_t StepReadings = 20000;

    TJournalUpkeep(TJournalRetention ARetention, THistorySettings AHistory, THistoryChanged AHistoryChanged);

    // The journal was opened, or a session ended.
    void Opened();
    void SessionEnded() { HistoryDue = static_cast<bool>(HistoryChanged); }
    // Something is to be done now.
    bool Due() const;
    // One piece of it; Recording, the session being written, is left alone.
    void Step(TSqliteDatabase& Db, std::int64_t Recording);

  private:
    std::int64_t SessionToFold(TSqliteDatabase& Db, std::int64_t Recording) const;
    void Fold(TSqliteDatabase& Db, std::int64_t Recording);

    TJournalRetention Retention;
    THistorySettings History;
    THistoryChanged HistoryChanged;
    TClock::time_point NextRetention{};
    TClock::time_point NextLook{};
    std::int64_t Folding = 0;
    bool HistoryDue = false;
};
