// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ReadingConsumerUnit.h"
#include "StoredLogUnit.h"
#include "WiringChecksUnit.h"

#include <functional>
#include <string>

// The wiring checks on the live run, as readings arrive: each finding one
// line, "Cell 3 stepped by +0.120 V in one reading and stayed; ... at
// 0:12:30 into the run". A stored log's readings tell of the past and are
// left to the history; a new run starts the checks afresh.
class TWiringWatch : public TReadingObserver {
  public:
    explicit TWiringWatch(const THistorySettings& ASettings) : Settings(ASettings), Checks(ASettings) {}
    void SetSettings(const THistorySettings& Value);
    std::function<void(const TWiringFinding& Finding, const std::string& Line)> OnFinding;

    void SeriesCleared() override { Checks = TWiringChecks(Settings); }
    void ReadingConsumed(const TReadingRecord& Reading) override;

  private:
    THistorySettings Settings;
    TWiringChecks Checks;
    TStoredLog Stored;
    std::int64_t Count = 0;
    std::vector<TWiringFinding> Found;
};
