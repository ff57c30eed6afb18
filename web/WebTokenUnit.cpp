// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebTokenUnit.h"

#include "PackMonConstantsAndTypesUnit.h"
#include "SettingsKeysUnit.h"
#include "SystemFilesUnit.h"
#include "SystemRandomUnit.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// 32 bytes give 43 base64url characters, well above the 16 that LoadOrMakeWebToken demands.
constexpr std::size_t TokenBytes = 32;

[[noreturn]] void Fail(const std::string& FileName, const char* What, const std::string& Why) {
    throw EPackMonException(std::string("The settings file's [") + WebSection + "] " + WebTokenFileKey + "=" +
                            FileName + " " + What + ": " + Why);
}

std::string RandomBytes() {
    try {
        return SystemRandomBytes(TokenBytes);
    } catch (const std::system_error& Failure) {
        // Turns the system error into the program's own exception with a readable reason.
        throw EPackMonException(std::string("No random bytes for the web token: ") + Failure.code().message());
    }
}

// Two programs starting at once do not both make a token; the second
// reads the first one's.
bool Make(const std::string& FileName, const std::string& Token) {
    try {
        // True only when this call created the file; any other outcome falls through to reading
        // what is there.
        return MakePrivateFile(PathFromUtf8(FileName), Token + "\n") == TPrivateFile::Made;
    } catch (const std::system_error& Failure) {
        Fail(FileName, "cannot be made", Failure.code().message());
    }
}

} // namespace

// Bits collect input and each full 6 bits become a digit; old high bits are masked away by & 63.
// For "f" (0x66): Held 8 yields digit 25 'Z', leaving 2 bits, padded to 0x20, 'g', giving "Zg"
// with no '=' padding.
std::string Base64Url(std::string_view Bytes) {
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string Text;
    unsigned Bits = 0;
    int Held = 0;
    for (const char Byte : Bytes) {
        Bits = (Bits << 8) | static_cast<unsigned char>(Byte);
        for (Held += 8; Held >= 6; Held -= 6)
            Text += Digits[(Bits >> (Held - 6)) & 63];
    }
    if (Held > 0)
        Text += Digits[(Bits << (6 - Held)) & 63];
    return Text;
}

std::string LoadOrMakeWebToken(const std::string& FileName, bool& Made) {
    // A fresh token is drawn and offered on every start, but the file is read back either way, so
    // the token returned is whatever the file holds.
    Made = Make(FileName, Base64Url(RandomBytes()));
    std::ifstream File(PathFromUtf8(FileName));
    std::string Token;
    if (!File)
        Fail(FileName, "cannot be read", std::strerror(errno != 0 ? errno : EACCES));
    std::getline(File, Token);
    // Trailing CR and spaces are dropped so a file saved with CRLF endings still matches.
    while (!Token.empty() && (Token.back() == '\r' || Token.back() == ' '))
        Token.pop_back();
    // A short token would be guessed; an empty one would let anyone in.
    if (Token.size() < 16)
        throw EPackMonException(std::string("The settings file's [") + WebSection + "] " + WebTokenFileKey + "=" +
                                FileName + " cannot be read: it holds no token of at least 16 characters");
    return Token;
}

bool SameToken(std::string_view Given, std::string_view Token) {
    // A length mismatch sets Difference up front; the loop runs over Token's length only, and past
    // Given's end it XORs against ~Token[I], which always differs.
    unsigned char Difference = Given.size() == Token.size() ? 0 : 1;
    for (std::size_t I = 0; I < Token.size(); ++I)
        Difference |= static_cast<unsigned char>(Token[I] ^ (I < Given.size() ? Given[I] : ~Token[I]));
    return Difference == 0;
}
