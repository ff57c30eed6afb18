// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CellBalanceUnit.h"
#include "StoredLogUnit.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Alarm thresholds in volts; an empty limit is off.
struct TAlarmLimits {
    std::optional<double> CellLow;
    std::optional<double> CellHigh;
    std::optional<double> SpreadHigh;
    std::optional<double> SumMismatch = 0.2;
    // How far back past a limit a value must come before its alarm clears,
    // so that a value hovering at the limit raises it once.
    double Hysteresis = 0.02;
};

// The limits in the settings file's [Alarms] section. A value that is not
// a number, is negative, or a CellLow above CellHigh, adds one line to
// Problems and leaves that alarm off.
TAlarmLimits ReadAlarmLimits(const QString& IniFileName, std::vector<std::string>& Problems);
void WriteAlarmLimits(const QString& IniFileName, const TAlarmLimits& Limits);
// A CellLow above CellHigh turns both off, with one line in Problems.
void CheckAlarmLimits(TAlarmLimits& Limits, std::vector<std::string>& Problems);
// A limit as the settings file and the Alarms dialog write it: "3.2" or "off".
std::string AlarmLimitText(const std::optional<double>& Limit);

struct TAlarmEvent {
    bool Raised = false; // false: cleared
    // The cell the alarm is about, 0 to 7, or TCellBalance::NoCell for the
    // spread and the sum check.
    int Cell = TCellBalance::NoCell;
    std::string Text;
    // "cell_low", "cell_high", "spread_high" or "sum_mismatch"; the value
    // that crossed (the last one seen when a run ended) and the limit, volts.
    std::string Kind;
    double Value = 0.0, Limit = 0.0;
};

// Watches each reading against the limits and reports each crossing once:
// raised past the limit, cleared once back past it by the hysteresis, or
// cleared when its run ends (a new run, a reconnect), so that every alarm
// raised has its end. Cells not fitted are never checked, nor a stored
// log's readings: they tell of the past, not of now. Runs after the
// balance figures.
class TAlarmMonitor : public TReadingObserver {
  public:
    explicit TAlarmMonitor(const TCellBalance& ABalance) : Balance(ABalance) {}

    void SetLimits(const TAlarmLimits& Value);
    const TAlarmLimits& Limits() const { return Current; }
    std::function<void(const TAlarmEvent&)> OnAlarm;

    void ReadingConsumed(const TReadingRecord& Reading) override;
    // A new run starts quiet; what was raised is cleared with its line.
    void SeriesCleared() override { EndRun(); }
    void EndRun();
    bool CellInAlarm(int Cell) const;
    bool CellLowInAlarm(int Cell) const { return Cell >= 0 && Cell < CellCount && LowAlarm[std::size_t(Cell)]; }
    bool CellHighInAlarm(int Cell) const { return Cell >= 0 && Cell < CellCount && HighAlarm[std::size_t(Cell)]; }
    bool SpreadInAlarm() const { return SpreadAlarm; }
    bool SumInAlarm() const { return SumAlarm; }

  private:
    // What a check is about: its kind, cell, value and limit.
    struct TWatched {
        const char* Kind;
        int Cell;
        double Value, Limit;
    };
    template <typename Raised, typename Cleared>
    void Check(bool& Active, bool Past, bool Back, const TWatched& What, Raised&& RaisedText, Cleared&& ClearedText);

    const TCellBalance& Balance;
    TStoredLog StoredLog;
    TAlarmLimits Current;
    std::array<bool, CellCount> LowAlarm{}, HighAlarm{};
    bool SpreadAlarm = false, SumAlarm = false;
    // The last values checked, for an alarm that ends with its run.
    std::array<double, CellCount> LastCell{};
    double LastSpread = 0.0, LastSum = 0.0;
};

// An alarm raised now: "cell_low", "cell_high", "spread_high" or
// "sum_mismatch", with its cell numbered from 1 (0 for none).
struct TActiveAlarm {
    std::string Kind;
    int Cell = 0;
    bool operator==(const TActiveAlarm&) const = default;
};
std::vector<TActiveAlarm> ActiveAlarms(const TAlarmMonitor& Monitor);
