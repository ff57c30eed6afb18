// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalSettingsUnit.h"

#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"

#include <algorithm>

TJournalSettings ReadJournalSettings(const QString& IniFileName) {
    const TProfileFile Settings(IniFileName);
    TJournalSettings Journal;
    // Enabled stays on unless the key is present and reads 0.
    Journal.Enabled = Settings.ReadInteger(JournalSection, JournalEnabledKey, 1) != 0;
    // A missing limit reads as 0, and a negative one is raised to 0; for KeepRawDays a 0 turns
    // folding off, since TJournalUpkeep folds only when it is above 0.
    Journal.Retention.KeepDays = std::max(Settings.ReadInteger(JournalSection, JournalKeepDaysKey, 0), 0);
    Journal.Retention.MaxMegabytes = std::max(Settings.ReadInteger(JournalSection, JournalMaxMegabytesKey, 0), 0);
    Journal.Retention.KeepRawDays = std::max(Settings.ReadInteger(JournalSection, JournalKeepRawDaysKey, 0), 0);
    return Journal;
}
