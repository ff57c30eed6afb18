// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySettingsUnit.h"

#include "NumberFormatUnit.h"
#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"

#include <charconv>

namespace {

struct TChemistry {
    const char* Name;
    int Top, Bottom;
};
// Each preset gives a top and a bottom knee in millivolts; a name matching none leaves the knees
// passed in unchanged.
constexpr TChemistry Chemistries[] = {{"LFP", 3450, 3000}, {"NMC", 4100, 3400}, {"LTO", 2600, 2000}};

std::optional<double> Number(const std::string& Text) {
    double Value = 0.0;
    // The whole text must be consumed: "3.2 V", a leading space or a leading plus sign is refused.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// A missing key keeps Value; one out of [Low, High] or not a number keeps it too, with its line.
template <typename T>
void ReadRanged(const TProfileFile& Ini, const char* Key, T& Value, double Low, double High,
                std::vector<std::string>& Problems) {
    const std::string Text = Ini.ReadString(HistorySection, Key, "");
    // An empty entry counts as missing: Value stays and no problem is recorded.
    if (Text.empty())
        return;
    const std::optional<double> Read = Number(Text);
    if (Read && *Read >= Low && *Read <= High) {
        // For an integer T the cast drops any fraction: TopKneeMillivolts=3450.9 reads as 3450.
        Value = static_cast<T>(*Read);
        return;
    }
    Problems.push_back(std::string("History: ") + Key + "=" + Text + " is not a number from " + FloatToStrGeneral(Low) +
                       " to " + FloatToStrGeneral(High) + "; " + FloatToStrGeneral(static_cast<double>(Value)) +
                       " is used");
}

} // namespace

bool ChemistryKnees(const std::string& Chemistry, int& TopKneeMv, int& BottomKneeMv) {
    // Names match exactly, case included, so "lfp" is unknown.
    for (const TChemistry& Known : Chemistries)
        if (Chemistry == Known.Name) {
            TopKneeMv = Known.Top;
            BottomKneeMv = Known.Bottom;
            return true;
        }
    return false;
}

THistorySettings ReadHistorySettings(const QString& IniFileName, std::vector<std::string>& Problems) {
    const TProfileFile Ini(IniFileName);
    THistorySettings Settings;
    const std::string Chemistry = Ini.ReadString(HistorySection, HistoryChemistryKey, Settings.Chemistry);
    if (ChemistryKnees(Chemistry, Settings.TopKneeMv, Settings.BottomKneeMv))
        Settings.Chemistry = Chemistry;
    else
        Problems.push_back("History: Chemistry=" + Chemistry + " is not LFP, NMC or LTO; the LFP preset is used");
    // The knee keys are read after the preset, so each one overrides it on its own.
    ReadRanged(Ini, HistoryTopKneeKey, Settings.TopKneeMv, 1000, 5000, Problems);
    ReadRanged(Ini, HistoryBottomKneeKey, Settings.BottomKneeMv, 500, 4500, Problems);
    // Checked once both knees are final; on conflict both return to the chosen chemistry's preset,
    // replacing a knee that was read fine too.
    if (Settings.BottomKneeMv >= Settings.TopKneeMv) {
        Problems.push_back("History: BottomKneeMillivolts=" + std::to_string(Settings.BottomKneeMv) +
                           " is not below TopKneeMillivolts=" + std::to_string(Settings.TopKneeMv) + "; the " +
                           Settings.Chemistry + " preset is used");
        ChemistryKnees(Settings.Chemistry, Settings.TopKneeMv, Settings.BottomKneeMv);
    }
    ReadRanged(Ini, HistorySlopeKey, Settings.SlopeMvPerMinute, 0.05, 50, Problems);
    ReadRanged(Ini, HistoryRestMinutesKey, Settings.RestMinutes, 1, 24 * 60, Problems);
    ReadRanged(Ini, HistoryStuckReadingsKey, Settings.StuckReadings, 10, 1000000, Problems);
    ReadRanged(Ini, HistoryStepMillivoltsKey, Settings.StepMv, 5, 1000, Problems);
    // A zero local lets an absent or refused entry leave ChargeCurrentA as it was; any accepted
    // value is at least 0.001, so the test only tells whether one was read.
    double Current = 0.0;
    ReadRanged(Ini, HistoryChargeCurrentKey, Current, 0.001, 1000, Problems);
    if (Current > 0.0)
        Settings.ChargeCurrentA = Current;
    return Settings;
}

std::string HistorySettingsKey(const THistorySettings& Settings) {
    // Six settings joined by "/", e.g. knees 3450 and 3000 begin "3450/3000/"; Chemistry and
    // ChargeCurrentA are left out, so settings differing only there give the same key.
    return std::to_string(Settings.TopKneeMv) + "/" + std::to_string(Settings.BottomKneeMv) + "/" +
           FloatToStrGeneral(Settings.SlopeMvPerMinute) + "/" + std::to_string(Settings.RestMinutes) + "/" +
           std::to_string(Settings.StuckReadings) + "/" + std::to_string(Settings.StepMv);
}
