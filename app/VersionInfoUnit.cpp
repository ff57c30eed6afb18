// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfoUnit.h"

#include <QCoreApplication>

#ifndef PACKMON_WEB_ADDRESS
#define PACKMON_WEB_ADDRESS ""
#endif

// A failed read leaves Version empty, so an empty result stands both for a file without the value
// and for one that cannot be read.
std::string GetFileVersionString(const std::string& FileName) {
    std::string Version;
    if (!ReadVersionInfoValue(FileName, "FileVersion", Version))
        return {};
    return Version;
}

std::string MakerWebAddress() { return PACKMON_WEB_ADDRESS; }

std::string AboutBoxText() {
    return "Version " + GetFileVersionString(QCoreApplication::applicationFilePath().toStdString()) + "\r\r" +
           MakerWebAddress();
}
