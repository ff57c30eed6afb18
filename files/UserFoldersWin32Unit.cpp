// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFoldersUnit.h"

#include <QDir>
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

namespace {

// KF_FLAG_CREATE makes the known folder itself exist, but the PackMon folder under it is not
// created. If the lookup fails, Folder stays empty and the result is a PackMon path relative to
// the current folder.
QString KnownFolder(REFKNOWNFOLDERID Which) {
    wchar_t* Path = nullptr;
    QString Folder;
    if (SHGetKnownFolderPath(Which, KF_FLAG_CREATE, nullptr, &Path) == S_OK)
        Folder = QDir::fromNativeSeparators(QString::fromWCharArray(Path));
    CoTaskMemFree(Path);
    return QDir(Folder).filePath(QStringLiteral("PackMon"));
}

} // namespace

// This is the roaming folder, which follows the user between machines.
QString UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

// This is the local folder, which stays on this machine.
QString UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }
