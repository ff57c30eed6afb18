// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackMonConstantsAndTypesUnit.h"
#include "ProfileFileUnit.h"

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A series' colour (0x00BBGGRR) as the settings file's [Chart1] section
// gives it under the series' title, else Present. A value that is not a
// colour keeps Present, with one line in Problems.
std::uint32_t SettingsSeriesColor(const TProfileFile& Settings, const std::string& Title, std::uint32_t Present,
                                  std::vector<std::string>* Problems);

// The eight cells' colours as the settings file gives them (a value that is
// not a colour keeps the default), for what draws the cells outside the chart.
std::array<std::uint32_t, CellCount> SettingsCellColors(const QString& IniFileName);
