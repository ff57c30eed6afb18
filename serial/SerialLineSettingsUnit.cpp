// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialLineSettingsUnit.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

std::string Lower(std::string Text) {
    // The lambda takes unsigned char, so bytes above 0x7F never reach tolower as negative values.
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
    return Text;
}

// At most nine digits keeps the value below 10^9, within uint32, so stoul cannot throw. Empty
// text, signs and spaces are refused.
bool ParseUnsigned(const std::string& Text, std::uint32_t& Value) {
    if (Text.empty() || Text.size() > 9 || !std::all_of(Text.begin(), Text.end(), ::isdigit))
        return false;
    Value = static_cast<std::uint32_t>(std::stoul(Text));
    return true;
}

} // namespace

bool BuildLineSettings(const std::string& Mode, TSerialLineSettings& Settings) {
    std::istringstream Words(Mode);
    std::string Word;
    // Each word is applied as it is read, so a false return may leave earlier fields already
    // changed. A repeated key overrides the earlier one, and an empty mode returns true with
    // nothing changed.
    while (Words >> Word) {
        const std::size_t Equals = Word.find('=');
        if (Equals == std::string::npos)
            return false;
        const std::string Key = Lower(Word.substr(0, Equals));
        const std::string Value = Word.substr(Equals + 1);
        std::uint32_t Number = 0;
        if (Key == "baud") {
            if (!ParseUnsigned(Value, Number) || Number == 0)
                return false;
            Settings.Baud = Number;
        } else if (Key == "parity") {
            const std::string P = Lower(Value);
            // Parity must be exactly one of n, e, o, m or s in either case, and it is stored
            // upper-case.
            if (P.size() != 1 || std::string("neoms").find(P[0]) == std::string::npos)
                return false;
            Settings.Parity = static_cast<char>(std::toupper(P[0]));
        } else if (Key == "data") {
            if (!ParseUnsigned(Value, Number) || Number < 5 || Number > 8)
                return false;
            Settings.DataBits = static_cast<int>(Number);
        } else if (Key == "stop") {
            // The stop value is compared as text, so "1.5" is taken as 2, but "01" or "2.0" is
            // refused.
            if (Value == "1")
                Settings.StopBits = 1;
            else if (Value == "1.5" || Value == "2")
                Settings.StopBits = 2;
            else
                return false;
        } else {
            // An unknown key refuses the whole mode text.
            return false;
        }
    }
    return true;
}
