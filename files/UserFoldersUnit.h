// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The user's own folders for PackMon, named after the window whichever
// program asks, for a copy that cannot write beside itself (installed):
// settings (Linux ~/.config/PackMon; Windows %APPDATA%\PackMon, which roams
// with the user) and data (~/.local/share/PackMon; %LOCALAPPDATA%\PackMon,
// which stays on the machine). UserFoldersPosixUnit.cpp and
// UserFoldersWin32Unit.cpp say where they are.
QString UserSettingsFolder();
QString UserDataFolder();
