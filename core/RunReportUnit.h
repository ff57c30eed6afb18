// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AlarmsUnit.h"
#include "CellBalanceUnit.h"
#include "GapRuleUnit.h"
#include "ReadingConsumerUnit.h"
#include "StoredLogUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Something that happened at a moment of a part of the run; At is seconds
// from the part's first reading.
struct TReportMoment {
    double At = 0.0;
    std::string Text;
};

// The figures of one part of a run: the live run, or a stored log the
// monitor sent (see TStoredLog), each on its own time line.
struct TRunFigures {
    double DurationSeconds = 0.0; // first to last reading
    // The interval the monitor announced for the part, 0 when none.
    double IntervalSeconds = 0.0;
    TCellBalance Balance;
    double LargestSpreadAt = 0.0;
    // The live run: the alarms raised. A stored log: where its readings
    // crossed the limits, which raised no alarm when they arrived.
    std::vector<TReportMoment> Alarms;
    // Readings further apart than the gap rule allows (TGapRule).
    std::vector<TReportMoment> Gaps;

    // The cell that was lowest most often, 0 to 7, or TCellBalance::NoCell.
    int MostOftenLowest() const;
};

// The end-of-run summary, as packmon-report and File > Report write it.
struct TRunReport {
    std::string Source;    // "COM3" or the capture's path
    std::string Device;    // the port's device, when live
    std::string EndReason; // "closed", "disconnected", "interrupted"; empty when not known
    // Known for journal sessions; a capture holds no clock time.
    std::optional<std::int64_t> StartUtcMs, EndUtcMs;
    // When the live run's first reading came; its moments are told in clock
    // time from it. A stored log's never are: the monitor did not say when.
    std::optional<std::int64_t> FirstReadingUtcMs;
    TRunFigures Live;
    std::vector<TRunFigures> StoredLogs;
    // What the user noted during the run (journal sessions), in the live run.
    std::vector<TReportMoment> Notes;
    std::int64_t Disconnects = 0;
    // Readings the journal could not keep (numbers it skipped).
    std::int64_t ReadingsNotKept = 0;
    // Readings the journal keeps as minute means ([Journal] KeepRawDays),
    // when it keeps any so.
    std::optional<std::int64_t> PerMinuteReadings;
};

// Follows the readings of one run, through the consumer's own rules, into a
// report: the live run, restarted with the series as the chart is, and
// each stored log apart. With limits given, crossings are found as the
// window finds alarms; a journal session brings the live alarms it
// recorded instead.
class TRunReportBuilder final : public TReadingObserver {
  public:
    explicit TRunReportBuilder(std::optional<TAlarmLimits> ALimits = std::nullopt);
    ~TRunReportBuilder() override;
    void SeriesCleared() override;
    void ReadingConsumed(const TReadingRecord& Reading) override;
    // The figures so far; Into keeps its source, times and journal facts.
    void Fill(TRunReport& Into) const;

  private:
    class TPart;
    std::optional<TAlarmLimits> Limits;
    TStoredLog StoredLog;
    std::unique_ptr<TPart> Live;
    std::vector<std::unique_ptr<TPart>> StoredLogs;
};

// "3.301" whatever the locale.
std::string FixedText(double Value, int Decimals = 3);
// "1:02:03" from seconds; hours go past 24.
std::string ElapsedText(double Seconds);
