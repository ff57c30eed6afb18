// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The dashboard's token: 32 random bytes as base64url, made at the first
// start into FileName with mode 0600, read from it afterwards. Made says
// which. Raises "The settings file's [Web] TokenFile=<file> cannot be
// read: <why>" (or "cannot be made").
std::string LoadOrMakeWebToken(const std::string& FileName, bool& Made);

// The same bytes, in a time that does not tell how much of Given matched.
bool SameToken(std::string_view Given, std::string_view Token);

std::string Base64Url(std::string_view Bytes);
