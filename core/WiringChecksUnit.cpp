// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WiringChecksUnit.h"

#include "NumberFormatUnit.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Indexed by KindIndex in Report: 0 stuck, 1 step, 2 spike. This is the same order as
// TCell::LastFound, and these are the strings TWiringFinding::Text compares against.
constexpr const char* Kinds[] = {"stuck", "step", "spike"};

// Adds only the cell entries 1 to CellCount, leaving out entry 0 (the battery total), and counts a
// non-positive reading as 0.
std::int64_t SumOf(const THistoryReading& Reading) {
    std::int64_t Sum = 0;
    for (int C = 1; C <= CellCount; ++C)
        Sum += std::max(Reading.Mv[C], 0);
    return Sum;
}

// Formats the magnitude as volts with three decimals. When Signed is set, zero and positive values
// get "+", so -120 gives "-0.120" and 120 gives "+0.120".
std::string Volts(int Mv, bool Signed) {
    std::string Text = FormatThousandsThreeDecimals(std::abs(Mv) / 1000.0);
    return Signed ? (Mv < 0 ? "-" : "+") + Text : Text;
}

} // namespace

// Cells are numbered from 1 in the text. A Kind that is neither "stuck" nor "step" gets the spike
// wording.
std::string TWiringFinding::Text() const {
    const std::string Name = "Cell " + std::to_string(Cell + 1);
    if (std::string(Kind) == "stuck")
        return Name + " stuck at " + Volts(Mv, false) + " V while the other cells moved: a sense wire may be loose";
    if (std::string(Kind) == "step")
        return Name + " stepped by " + Volts(Mv, true) +
               " V in one reading and stayed; the other cells did not follow: check its sense wire";
    return Name + " spiked by " + Volts(Mv, true) + " V and came back: a sense wire may be loose";
}

TWiringChecks::TWiringChecks(const THistorySettings& ASettings) : Settings(ASettings) {}

// Keeps one finding per cell and kind within QuietMs of run time. Only findings that are reported
// update Last. For example, stuck at 0 ms is reported, at 300000 ms it is dropped, and at 600000
// ms it is reported again.
void TWiringChecks::Report(TCell& Cell, int Index, int KindIndex, const TWiringFinding& Finding,
                           std::vector<TWiringFinding>& Found) const {
    std::optional<std::int64_t>& Last = Cell.LastFound[std::size_t(KindIndex)];
    if (Last && Finding.RunMs - *Last < QuietMs)
        return;
    Last = Finding.RunMs;
    TWiringFinding F = Finding;
    F.Kind = Kinds[KindIndex];
    F.Cell = Index;
    Found.push_back(F);
}

void TWiringChecks::Add(const THistoryReading& Reading, std::vector<TWiringFinding>& Found) {
    const std::int64_t Sum = SumOf(Reading);
    int Fitted = 0;
    for (int C = 1; C <= CellCount; ++C)
        Fitted += Reading.Mv[C] > 0;
    // With fewer than two fitted cells, or when run time goes backwards, all per-cell state and
    // Previous are dropped, so nothing spans the gap.
    if (Fitted < 2 || (Previous && Previous->RunMs > Reading.RunMs)) {
        Previous.reset();
        Cells = {};
        return;
    }
    for (int C = 0; C < CellCount; ++C) {
        const int Now = Reading.Mv[C + 1];
        TCell& Cell = Cells[std::size_t(C)];
        const int Before = Previous ? Previous->Mv[C + 1] : 0;
        // A cell that is unfitted now or was unfitted before loses its count, any pending jump and
        // its quiet-period times.
        if (Now <= 0 || Before <= 0) {
            Cell = {};
            continue;
        }
        const std::int64_t Others = Sum - Now;
        // Stuck: the same value, while the others' mean moved by 5 mV or more.
        if (Now == Before) {
            ++Cell.Same;
            Cell.OthersLow = std::min(Cell.OthersLow, Others);
            Cell.OthersHigh = std::max(Cell.OthersHigh, Others);
            // Same counts readings equal to the one before, so this fires once, on exactly the
            // StuckReadings-th repeat. The others' sum must span 5 mV per other cell; with 4
            // fitted cells that is 15 mV.
            if (Cell.Same == Settings.StuckReadings && Cell.OthersHigh - Cell.OthersLow >= 5 * (Fitted - 1))
                Report(Cell, C, 0, {"", C, Reading.RunMs, Reading.Seq, Now}, Found);
        } else {
            Cell.Same = 0;
            Cell.OthersLow = Cell.OthersHigh = Others;
        }
        // A jump waits two readings to tell a step from a spike.
        if (Cell.Jump) {
            TJump& Jump = *Cell.Jump;
            ++Jump.Since;
            // The jump is a spike if the cell comes back within half of StepMv of its value before
            // the jump. With StepMv 100 and Before 3300, a reading of 3340 is a spike. If it has
            // not come back after two more readings, it counts as a step.
            if (std::abs(Now - Jump.Before) * 2 <= Settings.StepMv) {
                Report(Cell, C, 2, {"", C, Jump.RunMs, Jump.Seq, Jump.Size}, Found);
                Cell.Jump.reset();
            } else if (Jump.Since >= 2) {
                Report(Cell, C, 1, {"", C, Jump.RunMs, Jump.Seq, Jump.Size}, Found);
                Cell.Jump.reset();
            }
            // While a jump is pending, and on the reading that resolves it, no new jump is looked
            // for.
            continue;
        }
        const int Change = Now - Before;
        // This is the change of the other cells' sum since the previous reading, divided below
        // among the Fitted - 1 other cells. For example, with StepMv 100 and Change +120, others
        // that moved 30 mV in total over 3 cells average 10 mV. Since 40 is less than 100, a jump
        // is recorded.
        const std::int64_t OthersBefore = (Sum - Now) - (SumOf(*Previous) - Before);
        const double OthersMoved = std::abs(double(OthersBefore)) / (Fitted - 1);
        if (std::abs(Change) > Settings.StepMv && OthersMoved * 4 < Settings.StepMv)
            Cell.Jump = TJump{Reading.RunMs, Reading.Seq, Before, Change, 0};
    }
    // Previous is kept only after a reading that passed the reset test above.
    Previous = Reading;
}
