// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFoldersUnit.h"

#include <QDir>
#include <QStandardPaths>

// Returns Qt's generic config location with PackMon appended, such as ~/.config/PackMon. The
// folder is not created here.
QString UserSettingsFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("PackMon"));
}

// The data counterpart, under Qt's generic data location.
QString UserDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("PackMon"));
}
