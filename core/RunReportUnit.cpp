// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunReportUnit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

int TRunFigures::MostOftenLowest() const {
    int Most = TCellBalance::NoCell;
    for (int Cell = 0; Cell < CellCount; ++Cell)
        if (Balance.Cell(Cell).Fitted() &&
            (Most == TCellBalance::NoCell || Balance.Cell(Cell).LowestCount > Balance.Cell(Most).LowestCount))
            Most = Cell;
    return Most;
}

std::string FixedText(double Value, int Decimals) {
    // A value that rounds to zero at Decimals is set to zero first: with 3 decimals the bound is
    // 0.0005, so -0.0004 prints "0.000".
    if (std::fabs(Value) < 0.5 * std::pow(10.0, -Decimals))
        Value = 0.0; // never "-0.000"
    char Text[64];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::fixed, Decimals);
    return std::string(Text, Result.ptr);
}

std::string ElapsedText(double Seconds) {
    // To the millisecond first: 22 s worked out in days comes back as
    // 21.9999999 s and must not read "0:00:21".
    const auto Whole = static_cast<long long>(std::floor(std::round(std::max(Seconds, 0.0) * 1000.0) / 1000.0));
    char Text[48];
    // Hours are not wrapped: 3725 s gives 3725 / 3600 = 1, 62 % 60 = 2 and 5, so "1:02:05"; a
    // negative input reads "0:00:00".
    std::snprintf(Text, sizeof Text, "%lld:%02lld:%02lld", Whole / 3600, Whole / 60 % 60, Whole % 60);
    return Text;
}

// --- One part of a run -------------------------------------------------------

namespace {

// A stored log's crossings raised no alarm when they arrived, and do not
// say they did: "Cell 5 at 3.249 V is below ...", "back: Cell 5 at ...".
std::string CrossingText(const TAlarmEvent& Event) {
    const std::string_view Said = Event.Raised ? "Alarm: " : "Alarm cleared: ";
    // rfind at position 0 matches only a prefix at the very start, so a text that merely contains
    // it elsewhere is kept whole.
    const std::string Rest = Event.Text.rfind(Said, 0) == 0 ? Event.Text.substr(Said.size()) : Event.Text;
    return Event.Raised ? Rest : "back: " + Rest;
}

} // namespace

class TRunReportBuilder::TPart {
  public:
    TPart(const std::optional<TAlarmLimits>& Limits, bool StoredLog) : Checking(Limits.has_value()) {
        if (Limits)
            Monitor.SetLimits(*Limits);
        // Take sets Last before it passes the reading to the monitor, so an alarm is timed at the
        // reading that caused it; alarms before any data record are dropped.
        Monitor.OnAlarm = [this, StoredLog](const TAlarmEvent& Event) {
            if (Last)
                Alarms.push_back({SecondsAt(*Last), StoredLog ? CrossingText(Event) : Event.Text});
        };
    }

    // Every record of the part, announcements too: they set the interval
    // the gaps are judged by.
    void Take(const TReadingRecord& Reading) {
        if (Reading.Kind == rkTimeValue || Reading.Kind == rkBulkStart)
            Interval = Reading.Interval;
        const double Gap = GapRule.Observe(Reading);
        if (Reading.Kind != rkData)
            return;
        // The gap is stamped before Last moves on, so At is the reading that opened the gap; a gap
        // of 12.34 s reads "12.3".
        if (Gap > 0 && Last)
            Gaps.push_back({SecondsAt(*Last), FixedText(Gap, 1)});
        if (!First)
            First = Reading.Time;
        Last = Reading.Time;
        Balance.ReadingConsumed(Reading);
        if (Checking)
            Monitor.ReadingConsumed(Reading);
    }

    TRunFigures Figures() const {
        TRunFigures Out;
        Out.Balance = Balance;
        Out.IntervalSeconds = Interval;
        Out.DurationSeconds = First ? SecondsAt(*Last) : 0.0;
        Out.LargestSpreadAt = SecondsAt(Balance.LargestSpreadTime());
        Out.Alarms = Alarms;
        Out.Gaps = Gaps;
        return Out;
    }

  private:
    // Record times are in days, so a difference of 0.5 becomes 43200 s; with no data record yet
    // every moment is 0.
    double SecondsAt(double Time) const { return First ? (Time - *First) * SecondsPerDay : 0.0; }

    bool Checking;
    TCellBalance Balance;
    // Balance is declared before Monitor, so it is built by the time Monitor is built from it.
    TAlarmMonitor Monitor{Balance};
    std::vector<TReportMoment> Alarms, Gaps;
    std::optional<double> First, Last;
    TGapRule GapRule;
    double Interval = 0.0;
};

// --- Following a run ---------------------------------------------------------

TRunReportBuilder::TRunReportBuilder(std::optional<TAlarmLimits> ALimits)
    : Limits(std::move(ALimits)), Live(std::make_unique<TPart>(Limits, false)) {}

TRunReportBuilder::~TRunReportBuilder() = default;

// Only the live part restarts; the stored logs keep their figures.
void TRunReportBuilder::SeriesCleared() { Live = std::make_unique<TPart>(Limits, false); }

void TRunReportBuilder::ReadingConsumed(const TReadingRecord& Reading) {
    // A bulk start is not a data record, so Observe gives false for it, yet it goes to its new
    // part so that part takes its interval. A bulk end or time-value record goes to Live. Observe
    // gives true only after a bulk start has pushed a part, so back() has one.
    const bool Stored = StoredLog.Observe(Reading);
    if (Reading.Kind == rkBulkStart)
        StoredLogs.push_back(std::make_unique<TPart>(Limits, true));
    (Stored || Reading.Kind == rkBulkStart ? *StoredLogs.back() : *Live).Take(Reading);
}

void TRunReportBuilder::Fill(TRunReport& Into) const {
    Into.Live = Live->Figures();
    Into.StoredLogs.clear();
    // A stored log with no data records, such as a bulk start followed at once by a bulk end, is
    // left out.
    for (const auto& Log : StoredLogs)
        if (TRunFigures Figures = Log->Figures(); Figures.Balance.Readings() > 0)
            Into.StoredLogs.push_back(std::move(Figures));
}
