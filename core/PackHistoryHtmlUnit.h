// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackHistoryUnit.h"

#include <array>
#include <cstdint>
#include <string>

// The pack history as one self-contained HTML page: the verdict, each
// cell's offset at rest run by run as a chart in the series' colours
// (0x00BBGGRR), the top spread over the charges, and the tables of cells,
// charges, discharges and wiring findings. Dates are UTC.
std::string PackHistoryHtml(const TPackHistory& History, const std::array<std::uint32_t, CellCount>& CellColors,
                            const std::string& Range);
