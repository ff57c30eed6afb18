// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// A port's line settings in our own terms; the mode text of the settings
// ("baud=128000 parity=N data=8 stop=1") is parsed into it.
struct TSerialLineSettings {
    std::uint32_t Baud = 0;
    char Parity = 'N'; // N, E, O, M or S
    int DataBits = 8;  // 5 to 8
    int StopBits = 1;  // 1 or 2 (1.5 is taken as 2)
    bool RtsCtsFlowControl = false;
    bool DtrDsrFlowControl = false;
};

// Parses the Windows mode syntax "baud=B parity=P data=D stop=S" (any
// order, any subset, keys case-insensitive). False for anything it cannot
// take.
bool BuildLineSettings(const std::string& Mode, TSerialLineSettings& Settings);
