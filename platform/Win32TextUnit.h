// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <system_error>

// For the Win32 implementations only. Inside the program text is UTF-8; the
// wide-character calls take UTF-16. These are the only crossings, so a
// folder named "Jürgen" or "用户" survives both ways.
std::wstring WideFromUtf8(std::string_view Text);
std::string Utf8FromWide(std::wstring_view Text);

// The system's own words for an error code (FormatMessageW), without the
// full stop and line ending it comes with.
std::string Win32ErrorText(unsigned long Error);
// GetLastError's codes as a std::error_code category whose message() is
// Win32ErrorText.
const std::error_category& Win32ErrorCategory();
