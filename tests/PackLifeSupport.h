// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A pack's life made up by the tests, knowing its own truth: one cycle a
// session (a 40-minute rest, charge to the top, a 40-minute rest, discharge
// to the bottom, a 40-minute rest) at one reading every 10 s. Cell 5 falls 1.9 mV a week
// behind the others at rest; cell 2 runs ahead at the top of a charge, the
// more so each week. Written apart from the analysis: it shares none of it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace PackLife {

constexpr int Cells = 8;
constexpr std::int64_t IntervalMs = 10000;
constexpr double DriftMvPerWeek = -1.9; // cell 5's offset from the cells' mean at rest
constexpr int Runner = 1;               // cell 2, 0-based

struct TReading {
    std::int64_t ElapsedMs = 0;
    std::int32_t Mv[1 + Cells] = {};
};

struct TCycle {
    std::vector<TReading> Readings;
    int Runner = -1, Sagging = -1; // 0-based, from the cells' own first crossings
    std::int64_t KneeLagMs = 0;
    int TopSpreadMv = 0;
};

// Offsets from the mean that sum to 0: cell 5 drifts, the others share it.
inline std::array<double, Cells> Offsets(double Weeks) {
    std::array<double, Cells> O = {2, 0, -1, 1, 0, -2, 1, -1};
    for (int C = 0; C < Cells; ++C)
        O[std::size_t(C)] += C == 4 ? DriftMvPerWeek * Weeks : -DriftMvPerWeek * Weeks / 7.0;
    return O;
}

// The charge's curve: 1 mV a minute, then a knee at 7.5 mV a minute.
inline double ChargeBase(double S) { return S < 6000 ? 3300 + 100 * S / 6000 : 3400 + 150 * (S - 6000) / 1200; }
inline double DischargeBase(double S) { return S < 5400 ? 3340 - 290 * S / 5400 : 3050 - 100 * (S - 5400) / 600; }

inline TCycle MakeCycle(double Weeks) {
    TCycle Cycle;
    const std::array<double, Cells> O = Offsets(Weeks);
    // How far ahead of the others each cell's charge runs, in seconds.
    const std::array<double, Cells> Lead = {30, 120 + 60 * Weeks, 0, 10, 20, 40, 50, 60};
    std::array<int, Cells> TopCross, BottomCross;
    TopCross.fill(-1);
    BottomCross.fill(-1);
    int TopIndex = 0;
    double TopMean = 0;
    for (int I = 0; I < 2040; ++I) {
        const double S = I * 10.0 - 2400;
        TReading R;
        R.ElapsedMs = I * IntervalMs;
        double Sum = 0;
        for (int C = 0; C < Cells; ++C) {
            double V;
            if (S < 0)
                V = 3200 + O[std::size_t(C)];
            else if (S < 7200)
                V = ChargeBase(S + Lead[std::size_t(C)]) + O[std::size_t(C)];
            else if (S < 9600)
                V = 3340 + O[std::size_t(C)];
            else if (S < 15600)
                V = DischargeBase(S - 9600) + O[std::size_t(C)] - (C == 4 ? 20 * std::min(1.0, (S - 9600) / 5400) : 0);
            else
                V = 3200 + O[std::size_t(C)];
            // A millivolt of noise, the same every run.
            V += double((I * 7 + C * 13) % 3 - 1);
            R.Mv[C + 1] = std::int32_t(std::lround(V));
            Sum += R.Mv[C + 1];
            if (S >= 0 && S < 7200 && TopCross[std::size_t(C)] < 0 && R.Mv[C + 1] >= 3450)
                TopCross[std::size_t(C)] = I;
            if (S >= 9600 && S < 15600 && BottomCross[std::size_t(C)] < 0 && R.Mv[C + 1] <= 3000)
                BottomCross[std::size_t(C)] = I;
        }
        R.Mv[0] = std::int32_t(Sum);
        if (S >= 0 && S < 7200 && Sum / Cells >= TopMean) {
            TopMean = Sum / Cells;
            TopIndex = I;
        }
        Cycle.Readings.push_back(R);
    }
    const auto First = std::min_element(TopCross.begin(), TopCross.end());
    Cycle.Runner = int(First - TopCross.begin());
    Cycle.KneeLagMs = (*std::max_element(TopCross.begin(), TopCross.end()) - *First) * IntervalMs;
    Cycle.Sagging = int(std::min_element(BottomCross.begin(), BottomCross.end(),
                                         [](int A, int B) { return (A < 0 ? 1 << 30 : A) < (B < 0 ? 1 << 30 : B); }) -
                        BottomCross.begin());
    const auto& Top = Cycle.Readings[std::size_t(TopIndex)].Mv;
    Cycle.TopSpreadMv = *std::max_element(Top + 1, Top + 1 + Cells) - *std::min_element(Top + 1, Top + 1 + Cells);
    return Cycle;
}

} // namespace PackLife
