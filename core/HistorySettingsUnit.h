// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

// What the pack history looks for, from the settings file's [History]
// section. The knees are a cell's millivolts where the curve bends at the
// top of a charge and the bottom of a discharge; Chemistry presets them.
struct THistorySettings {
    std::string Chemistry = "LFP";
    int TopKneeMv = 3450;
    int BottomKneeMv = 3000;
    // A cell's mean moving faster than this (mV a minute) charges or
    // discharges; slower, the pack rests.
    double SlopeMvPerMinute = 0.5;
    int RestMinutes = 30;
    int StuckReadings = 200;
    int StepMv = 40;
    std::optional<double> ChargeCurrentA;
};

// The knees of a chemistry, false for one PackMon does not know.
bool ChemistryKnees(const std::string& Chemistry, int& TopKneeMv, int& BottomKneeMv);

// A value out of range, or a chemistry not known, adds one line to Problems
// naming the key and what is used instead.
THistorySettings ReadHistorySettings(const QString& IniFileName, std::vector<std::string>& Problems);

// The settings as one line, kept beside figures worked out with them, so
// that figures from other settings are worked out again.
std::string HistorySettingsKey(const THistorySettings& Settings);
