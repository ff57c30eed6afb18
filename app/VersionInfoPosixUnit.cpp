// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfoUnit.h"

#include <QCoreApplication>
#include <QFileInfo>

// Linux executables carry no version resource: the values are compiled in
// from the build, and only the running program's own file has them.

#ifndef PACKMON_VERSION
#define PACKMON_VERSION ""
#endif

bool ReadVersionInfoValue(const std::string& FileName, const std::string& ValueName, std::string& Value) {
    const QFileInfo Asked(QString::fromStdString(FileName));
    const QFileInfo Running(QCoreApplication::applicationFilePath());
    if (!Asked.exists() || Asked.canonicalFilePath() != Running.canonicalFilePath())
        return false;
    if (ValueName == "FileVersion" && std::string(PACKMON_VERSION).size() > 0) {
        Value = PACKMON_VERSION;
        return true;
    }
    return false;
}
