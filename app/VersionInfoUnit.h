// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The program's version information: on Windows from an executable's
// VERSIONINFO resource, which the build makes from the CMake project's
// version (VersionInfoWin32Unit.cpp); on Linux compiled in, for the running
// program's own file only (VersionInfoPosixUnit.cpp).

// The "FileVersion" value of FileName, or an empty string.
std::string GetFileVersionString(const std::string& FileName);

// True with Value set when FileName has the value ValueName; false, with
// Value left as it was, otherwise.
bool ReadVersionInfoValue(const std::string& FileName, const std::string& ValueName, std::string& Value);

// The maker's web address shown in the About box.
std::string MakerWebAddress();

// "Version 0.1.0\r\r<web address>", as the About box shows it.
std::string AboutBoxText();
