// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A pack's life for the simulated monitor (--cycles): one reading a minute
// of the pack's time, charge to the top knee, an hour's rest, discharge to
// the bottom knee, an hour's rest, again and again. Cell 5 is the weak one:
// it falls 2 mV a week behind the others at rest and sags first; cell 2
// runs ahead at the top, a little further each week, so that the top
// spread grows as an unbalanced pack's does.
class TPackLife {
  public:
    static constexpr long MinuteMs = 60000; // the interval the monitor announces
    explicit TPackLife(std::uint64_t Seed = 20261103);
    std::array<int, 8> CellsAt(std::size_t Minute);

  private:
    int Noise();
    std::uint64_t State;
};
