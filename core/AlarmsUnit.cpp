// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmsUnit.h"

#include "FieldConversionUnit.h"
#include "NumberFormatUnit.h"
#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Local shorthand so every alarm text formats volts as the balance summary does, three decimals
// and " V".
std::string Volts(double Value) { return VoltsText(Value); }

// Cells are indexed from 0 in readings and arrays but named from 1 in texts: index 0 gives "Cell
// 1".
std::string CellName(int Cell) { return "Cell " + std::to_string(Cell + 1); }

std::string AlarmLimitVolts(const std::optional<double>& Limit) { return Limit ? Volts(*Limit) : "-"; }

// Why a limit's text cannot be taken, or nothing.
std::optional<std::string> ParseLimit(const std::string& Text, double& Value) {
    // StrToFloat reports bad text by throwing EPackMonException; the throw is turned into a reason
    // so the caller can word the problem and carry on.
    try {
        Value = StrToFloat(Text);
    } catch (const EPackMonException&) {
        return "is not a number";
    }
    // Zero is accepted; only a value below zero is refused.
    if (Value < 0)
        return "is negative";
    return std::nullopt;
}

struct TLimitText {
    bool Present = false;
    std::string Text;
    // Empty text and these three spellings count as off; any other casing, such as "oFF", goes on
    // to fail as a number.
    bool Off() const { return Text.empty() || Text == "off" || Text == "Off" || Text == "OFF"; }
};

TLimitText LimitText(const TProfileFile& Settings, const char* Key) {
    // A default that no real entry is expected to hold tells an absent key from a present one, so
    // an entry written empty stays present and reads as off.
    const std::string Missing = "\x01";
    const std::string Text = Settings.ReadString(AlarmsSection, Key, Missing);
    return Text == Missing ? TLimitText{} : TLimitText{true, Text};
}

// One limit: absent gives Default; "off" or empty turns it off.
std::optional<double> ReadLimit(const TProfileFile& Settings, const char* Key, std::optional<double> Default,
                                std::vector<std::string>& Problems) {
    const TLimitText Entry = LimitText(Settings, Key);
    // An absent key keeps the built-in default, so with no settings only SumMismatch is on.
    if (!Entry.Present)
        return Default;
    if (Entry.Off())
        return std::nullopt;
    double Value = 0;
    // A bad entry turns the alarm off rather than falling back to the default, with one line such
    // as "Alarms: CellLow=abc is not a number; that alarm is off".
    if (const auto Problem = ParseLimit(Entry.Text, Value)) {
        Problems.push_back("Alarms: " + std::string(Key) + "=" + Entry.Text + " " + *Problem + "; that alarm is off");
        return std::nullopt;
    }
    return Value;
}

double ReadHysteresis(const TProfileFile& Settings, double Default, std::vector<std::string>& Problems) {
    const TLimitText Entry = LimitText(Settings, HysteresisKey);
    if (!Entry.Present)
        return Default;
    double Value = 0;
    // Hysteresis cannot be off: an off or empty entry is reported like a bad number and the
    // default stays, e.g. "Alarms: Hysteresis=off is not a number; it stays at 0.020 V".
    if (const auto Problem = ParseLimit(Entry.Text, Value); Problem || Entry.Off()) {
        Problems.push_back("Alarms: Hysteresis=" + Entry.Text + " " + Problem.value_or("is not a number") +
                           "; it stays at " + Volts(Default));
        return Default;
    }
    return Value;
}

} // namespace

TAlarmLimits ReadAlarmLimits(const QString& IniFileName, std::vector<std::string>& Problems) {
    const TProfileFile Settings(IniFileName);
    TAlarmLimits Limits;
    const TAlarmLimits Defaults;
    Limits.CellLow = ReadLimit(Settings, CellLowKey, Defaults.CellLow, Problems);
    Limits.CellHigh = ReadLimit(Settings, CellHighKey, Defaults.CellHigh, Problems);
    Limits.SpreadHigh = ReadLimit(Settings, SpreadHighKey, Defaults.SpreadHigh, Problems);
    Limits.SumMismatch = ReadLimit(Settings, SumMismatchKey, Defaults.SumMismatch, Problems);
    Limits.Hysteresis = ReadHysteresis(Settings, Defaults.Hysteresis, Problems);
    // The cross-check runs last, once both cell limits have been read.
    CheckAlarmLimits(Limits, Problems);
    return Limits;
}

void CheckAlarmLimits(TAlarmLimits& Limits, std::vector<std::string>& Problems) {
    // Only when both limits are on, and equal limits pass: CellLow=3.6 with CellHigh=3.4 turns
    // both off.
    if (Limits.CellLow && Limits.CellHigh && *Limits.CellLow > *Limits.CellHigh) {
        Problems.push_back("Alarms: CellLow=" + AlarmLimitText(Limits.CellLow) +
                           " is above CellHigh=" + AlarmLimitText(Limits.CellHigh) + "; both cell alarms are off");
        Limits.CellLow.reset();
        Limits.CellHigh.reset();
    }
}

std::string AlarmLimitText(const std::optional<double>& Limit) {
    // An off limit is written as "off" rather than left out, since an absent key would read back
    // as the default, which for SumMismatch is 0.2.
    return Limit ? FloatToStrGeneral(*Limit) : std::string("off");
}

void WriteAlarmLimits(const QString& IniFileName, const TAlarmLimits& Limits) {
    TProfileFile Settings(IniFileName);
    Settings.WriteString(AlarmsSection, CellLowKey, AlarmLimitText(Limits.CellLow));
    Settings.WriteString(AlarmsSection, CellHighKey, AlarmLimitText(Limits.CellHigh));
    Settings.WriteString(AlarmsSection, SpreadHighKey, AlarmLimitText(Limits.SpreadHigh));
    Settings.WriteString(AlarmsSection, SumMismatchKey, AlarmLimitText(Limits.SumMismatch));
    Settings.WriteString(AlarmsSection, HysteresisKey, FloatToStrGeneral(Limits.Hysteresis));
}

// --- The monitor ---------------------------------------------------------------

void TAlarmMonitor::SetLimits(const TAlarmLimits& Value) {
    // New limits start from quiet: a reading still past one raises it again.
    Current = Value;
    // Flags are dropped here without any cleared event; EndRun is the path that reports open
    // alarms.
    LowAlarm.fill(false);
    HighAlarm.fill(false);
    SpreadAlarm = SumAlarm = false;
}

bool TAlarmMonitor::CellInAlarm(int Cell) const {
    const auto I = static_cast<std::size_t>(Cell);
    // The range test comes first, so an out-of-range Cell returns false without indexing the
    // arrays.
    return Cell >= 0 && Cell < CellCount && (LowAlarm[I] || HighAlarm[I]);
}

// The texts are made only at a crossing: a check per reading stays cheap.
template <typename Raised, typename Cleared>
void TAlarmMonitor::Check(bool& Active, bool Past, bool Back, const TWatched& What, Raised&& RaisedText,
                          Cleared&& ClearedText) {
    // Raise and clear thresholds differ, so between them the flag keeps its state: with CellLow
    // 3.0 and hysteresis 0.02, 2.99 raises, 3.01 stays raised, 3.05 clears. Each crossing sends
    // one event.
    if (!Active && Past) {
        Active = true;
        if (OnAlarm)
            OnAlarm({true, What.Cell, RaisedText(), What.Kind, What.Value, What.Limit});
    } else if (Active && Back) {
        Active = false;
        if (OnAlarm)
            OnAlarm({false, What.Cell, ClearedText(), What.Kind, What.Value, What.Limit});
    }
}

void TAlarmMonitor::EndRun() {
    const auto End = [this](bool& Active, const TWatched& What, const std::string& Text) {
        // std::exchange lowers the flag and returns whether it was up, so only alarms actually
        // raised get a cleared event, each once.
        if (std::exchange(Active, false) && OnAlarm)
            OnAlarm({false, What.Cell, "Alarm cleared: " + Text + " ended with the run", What.Kind, What.Value,
                     What.Limit});
    };
    const TAlarmLimits& L = Current;
    for (int I = 0; I < CellCount; ++I) {
        const auto Index = static_cast<std::size_t>(I);
        // The value reported is the last one checked for that cell, since the end of a run brings
        // no reading.
        const double V = LastCell[Index];
        End(LowAlarm[Index], {"cell_low", I, V, L.CellLow.value_or(0)},
            CellName(I) + " below the low limit of " + AlarmLimitVolts(L.CellLow));
        End(HighAlarm[Index], {"cell_high", I, V, L.CellHigh.value_or(0)},
            CellName(I) + " above the high limit of " + AlarmLimitVolts(L.CellHigh));
    }
    End(SpreadAlarm, {"spread_high", TCellBalance::NoCell, LastSpread, L.SpreadHigh.value_or(0)},
        "cell spread above the limit of " + AlarmLimitVolts(L.SpreadHigh));
    End(SumAlarm, {"sum_mismatch", TCellBalance::NoCell, LastSum, L.SumMismatch.value_or(0)},
        "battery against the sum of the cells beyond " + AlarmLimitVolts(L.SumMismatch));
}

void TAlarmMonitor::ReadingConsumed(const TReadingRecord& Reading) {
    // Observe sees every reading, of any kind, before the kind test; a true result skips all
    // checks, as does any non-data record.
    if (StoredLog.Observe(Reading) || Reading.Kind != rkData)
        return;
    const double H = Current.Hysteresis;
    for (int I = 0; I < CellCount; ++I) {
        const double V = Reading.CellVolts[I];
        // A cell reading zero, negative or NaN is not fitted: its flags and last value stay as
        // they were.
        if (!(V > 0))
            continue;
        const auto Index = static_cast<std::size_t>(I);
        LastCell[Index] = V;
        // The text lambdas run only inside Check at a crossing, while V, Low and High are still in
        // scope.
        const auto At = [I, V] { return CellName(I) + " at " + Volts(V); };
        if (const auto& Low = Current.CellLow)
            Check(
                LowAlarm[Index], V < *Low, V >= *Low + H, {"cell_low", I, V, *Low},
                [&] { return "Alarm: " + At() + " is below the low limit of " + Volts(*Low); },
                [&] { return "Alarm cleared: " + At() + " is back above the low limit of " + Volts(*Low); });
        if (const auto& High = Current.CellHigh)
            Check(
                HighAlarm[Index], V > *High, V <= *High - H, {"cell_high", I, V, *High},
                [&] { return "Alarm: " + At() + " is above the high limit of " + Volts(*High); },
                [&] { return "Alarm cleared: " + At() + " is back below the high limit of " + Volts(*High); });
    }
    // Spread and sum use the balance's figures for this same reading, which holds only if the
    // balance consumed it first.
    if (Balance.LowestCell() == TCellBalance::NoCell)
        return;
    if (const auto& Limit = Current.SpreadHigh) {
        const double S = LastSpread = Balance.Spread();
        Check(
            SpreadAlarm, S > *Limit, S <= *Limit - H, {"spread_high", TCellBalance::NoCell, S, *Limit},
            [&] {
                return "Alarm: cell spread " + Volts(S) + " (" + CellName(Balance.HighestCell()) + " highest, " +
                       CellName(Balance.LowestCell()) + " lowest) is above the limit of " + Volts(*Limit);
            },
            [&] { return "Alarm cleared: cell spread " + Volts(S) + " is back below the limit of " + Volts(*Limit); });
    }
    // The battery test keeps the balance's sum figures from this reading. The size is checked, so
    // a battery 0.3 V below the cells trips a 0.2 V limit just as 0.3 V above would.
    if (const auto& Limit = Current.SumMismatch; Limit && Reading.BatteryVolts > 0) {
        const double D = LastSum = std::fabs(Balance.SumDifference());
        Check(
            SumAlarm, D > *Limit, D <= *Limit - H, {"sum_mismatch", TCellBalance::NoCell, D, *Limit},
            [&] {
                return "Alarm: battery " + Volts(Balance.Battery()) + " differs from the sum of the cells " +
                       Volts(Balance.CellSum()) + " by " + Volts(D) + ", above the limit of " + Volts(*Limit);
            },
            [&] {
                return "Alarm cleared: battery " + Volts(Balance.Battery()) + " is back within " + Volts(*Limit) +
                       " of the sum of the cells " + Volts(Balance.CellSum());
            });
    }
}

// Each cell's low then high, cells in turn, then spread and sum; cells are numbered from 1 here,
// and spread and sum carry 0.
std::vector<TActiveAlarm> ActiveAlarms(const TAlarmMonitor& Monitor) {
    std::vector<TActiveAlarm> Active;
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        if (Monitor.CellLowInAlarm(Cell))
            Active.push_back({"cell_low", Cell + 1});
        if (Monitor.CellHighInAlarm(Cell))
            Active.push_back({"cell_high", Cell + 1});
    }
    if (Monitor.SpreadInAlarm())
        Active.push_back({"spread_high", 0});
    if (Monitor.SumInAlarm())
        Active.push_back({"sum_mismatch", 0});
    return Active;
}
