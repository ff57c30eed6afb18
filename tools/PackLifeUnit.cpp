// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackLifeUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// Minutes of each part of a cycle.
constexpr std::size_t Charge = 150, Rest = 60, Discharge = 300;
constexpr std::size_t Cycle = Charge + Rest + Discharge + Rest;
constexpr double MinutesPerWeek = 7 * 24 * 60;
constexpr double WeakDriftMvPerWeek = -2.0;
constexpr std::array<double, 8> Offsets = {3, 0, -2, 1, 0, -3, 2, -1};

// A cell's mean on charge: flat at about 1 mV a minute, then the knee.
double ChargeMv(double Minute) { return Minute < 120 ? 3290 + Minute : 3410 + (Minute - 120) * 6; }

double DischargeMv(double Minute) { return Minute < 270 ? 3330 - Minute * 1.0 : 3060 - (Minute - 270) * 4; }

} // namespace

TPackLife::TPackLife(std::uint64_t Seed) : State(Seed) {}

int TPackLife::Noise() {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int((State >> 33) % 3) - 1;
}

std::array<int, 8> TPackLife::CellsAt(std::size_t Minute) {
    const double Weeks = double(Minute) / MinutesPerWeek;
    const std::size_t At = Minute % Cycle;
    std::array<int, 8> Cells{};
    for (std::size_t C = 0; C < Cells.size(); ++C) {
        // The weak cell's loss is shared out, so the mean stays the pack's.
        const double Drift = C == 4 ? WeakDriftMvPerWeek * Weeks : -WeakDriftMvPerWeek * Weeks / 7;
        const double Lead = C == 1 ? 4 + 2 * Weeks : double(C % 3); // minutes ahead on charge
        double Mv;
        if (At < Charge)
            Mv = ChargeMv(double(At) + Lead);
        else if (At < Charge + Rest)
            Mv = 3340;
        else if (At < Charge + Rest + Discharge)
            Mv = DischargeMv(double(At - Charge - Rest)) - (C == 4 ? 15.0 * double(At - Charge - Rest) / Discharge : 0);
        else
            Mv = 3200;
        Cells[C] = int(std::lround(Mv + Offsets[C] + Drift)) + Noise();
    }
    return Cells;
}
