// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "CellBalanceUnit.h"

#include "NumberFormatUnit.h"

#include <cmath>
#include <cstdio>

// Only data records reach the figures; other kinds leave them untouched.
void TCellBalance::ReadingConsumed(const TReadingRecord& Reading) {
    if (Reading.Kind == rkData)
        Take(Reading);
}

void TCellBalance::Take(const TReadingRecord& Reading) {
    int Low = NoCell, High = NoCell;
    double Sum = 0;
    // One pass updates each fitted cell's figures and finds the pack's lowest and highest; strict
    // comparisons leave a tie with the lower-numbered cell.
    for (int I = 0; I < CellCount; ++I) {
        const double V = Reading.CellVolts[I];
        if (!(V > 0))
            continue;
        TCellFigures& C = Cells[static_cast<std::size_t>(I)];
        C.Lowest = C.Count == 0 ? V : std::min(C.Lowest, V);
        C.Highest = C.Count == 0 ? V : std::max(C.Highest, V);
        C.Latest = V;
        C.Sum += V;
        ++C.Count;
        Sum += V;
        if (Low == NoCell || V < Reading.CellVolts[Low])
            Low = I;
        if (High == NoCell || V > Reading.CellVolts[High])
            High = I;
    }
    // A reading with no fitted cell changes no pack figure: Count, the lowest and highest cell and
    // the spread keep their previous values.
    if (Low == NoCell)
        return;
    ++Count;
    ++Cells[static_cast<std::size_t>(Low)].LowestCount;
    LowNow = Low;
    HighNow = High;
    SpreadNow = Reading.CellVolts[High] - Reading.CellVolts[Low];
    // The first reading always sets the largest spread, even 0 with one fitted cell, so its time
    // is set from the start.
    if (SpreadNow > SpreadMost || Count == 1) {
        SpreadMost = SpreadNow;
        SpreadMostTime = Reading.Time;
    }
    if (Reading.BatteryVolts > 0) {
        BatteryNow = Reading.BatteryVolts;
        CellSumNow = Sum;
        const double Difference = BatteryNow - CellSumNow;
        // Sizes are compared but the sign is kept: a difference of -0.3 V replaces +0.2 V and
        // stays negative, battery below the cells.
        if (SumChecks == 0 || std::fabs(Difference) > std::fabs(SumMost)) {
            SumMost = Difference;
            SumMostTime = Reading.Time;
        }
        ++SumChecks;
    }
}

double TCellBalance::LowestShare(int Index) const {
    return Count > 0 ? static_cast<double>(Cell(Index).LowestCount) / static_cast<double>(Count) : 0.0;
}

std::string VoltsText(double Value) {
    // Sums of cells carry rounding noise: never show "-0.000".
    if (std::fabs(Value) < 0.0005)
        Value = 0.0;
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.3f V", Value);
    return Text;
}

std::vector<std::string> BalanceSummaryLines(const TCellBalance& Balance) {
    std::vector<std::string> Lines;
    char Line[160];
    std::snprintf(Line, sizeof Line, "Readings: %llu", static_cast<unsigned long long>(Balance.Readings()));
    Lines.emplace_back(Line);
    Lines.emplace_back("Cell      Latest    Lowest   Highest   Average  Lowest for");
    for (int I = 0; I < CellCount; ++I) {
        const TCellFigures& C = Balance.Cell(I);
        if (!C.Fitted()) {
            std::snprintf(Line, sizeof Line, "Cell %d    not fitted", I + 1);
        } else {
            // A cell that is both lowest and highest, as a single fitted cell is, is marked lowest
            // now.
            std::snprintf(Line, sizeof Line, "Cell %d  %8.3f  %8.3f  %8.3f  %8.3f  %5.1f %%%s", I + 1, C.Latest,
                          C.Lowest, C.Highest, C.Average(), 100.0 * Balance.LowestShare(I),
                          I == Balance.LowestCell()    ? "  lowest now"
                          : I == Balance.HighestCell() ? "  highest now"
                                                       : "");
        }
        Lines.emplace_back(Line);
    }
    // With no reading the spread and sum lines are left out.
    if (Balance.Readings() == 0)
        return Lines;
    Lines.push_back("Spread: " + VoltsText(Balance.Spread()) + " now, largest " + VoltsText(Balance.LargestSpread()) +
                    " at " + FormatTimeOfDay(Balance.LargestSpreadTime()));
    if (Balance.HasSumCheck())
        Lines.push_back("Battery against the sum of the cells: " + VoltsText(Balance.Battery()) + " against " +
                        VoltsText(Balance.CellSum()) + ", difference " + VoltsText(Balance.SumDifference()) +
                        " now, largest " + VoltsText(Balance.LargestSumDifference()) + " at " +
                        FormatTimeOfDay(Balance.LargestSumDifferenceTime()));
    return Lines;
}

void TCellBalance::Widen(int Index, double Lowest, double Highest) {
    // at() throws for an index outside the cells; an unfitted cell is left alone so it still shows
    // as not fitted.
    TCellFigures& C = Cells.at(static_cast<std::size_t>(Index));
    if (!C.Fitted())
        return;
    C.Lowest = std::min(C.Lowest, Lowest);
    C.Highest = std::max(C.Highest, Highest);
}
