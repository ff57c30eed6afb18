// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeriesColorsUnit.h"

#include "SeriesStoreUnit.h"
#include "SettingsKeysUnit.h"

std::uint32_t SettingsSeriesColor(const TProfileFile& Settings, const std::string& Title, std::uint32_t Present,
                                  std::vector<std::string>* Problems) {
    const auto Value =
        static_cast<std::uint32_t>(Settings.ReadInteger(ChartColorsSection, Title, static_cast<std::int32_t>(Present)));
    // Only 0x00BBGGRR is a colour here; cutting the rest off would show
    // some other colour than the one written and save that back.
    if ((Value & ~std::uint32_t{0xFFFFFF}) == 0)
        return Value;
    if (Problems != nullptr)
        Problems->push_back(std::string(ChartColorsSection) + ": " + Title + "=" +
                            Settings.ReadString(ChartColorsSection, Title, {}) +
                            " is not a colour (0x00BBGGRR); the series keeps its colour");
    return Present;
}

std::array<std::uint32_t, CellCount> SettingsCellColors(const QString& IniFileName) {
    const TProfileFile Settings(IniFileName);
    std::array<std::uint32_t, CellCount> Colors{};
    for (int Cell = 0; Cell < CellCount; ++Cell)
        Colors[std::size_t(Cell)] =
            SettingsSeriesColor(Settings, ProgramSeriesTitles[Cell + 1], ProgramSeriesColors[Cell + 1], nullptr);
    return Colors;
}
