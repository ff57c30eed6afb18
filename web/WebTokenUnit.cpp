// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebTokenUnit.h"

#include "PackMonConstantsAndTypesUnit.h"
#include "SettingsKeysUnit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr std::size_t TokenBytes = 32;

[[noreturn]] void Fail(const std::string& FileName, const char* What, int Error) {
    throw EPackMonException(std::string("The settings file's [") + WebSection + "] " + WebTokenFileKey + "=" +
                            FileName + " " + What + ": " + std::strerror(Error));
}

std::string RandomBytes() {
    std::string Bytes(TokenBytes, '\0');
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        const ssize_t Count = getrandom(Bytes.data() + Got, Bytes.size() - Got, 0);
        if (Count < 0 && errno != EINTR)
            throw EPackMonException(std::string("No random bytes for the web token: ") + std::strerror(errno));
        Got += Count > 0 ? static_cast<std::size_t>(Count) : 0;
    }
    return Bytes;
}

// O_EXCL: two programs starting at once do not both make a token; the
// second reads the first one's.
bool Make(const std::string& FileName, const std::string& Token) {
    const int File = open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (File < 0) {
        if (errno == EEXIST)
            return false;
        Fail(FileName, "cannot be made", errno);
    }
    const std::string Line = Token + "\n";
    const bool Written = write(File, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
    const int Error = errno;
    close(File);
    if (!Written) {
        unlink(FileName.c_str());
        Fail(FileName, "cannot be made", Error);
    }
    return true;
}

} // namespace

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
    Made = Make(FileName, Base64Url(RandomBytes()));
    std::ifstream File(FileName);
    std::string Token;
    if (!File)
        Fail(FileName, "cannot be read", errno != 0 ? errno : EACCES);
    std::getline(File, Token);
    while (!Token.empty() && (Token.back() == '\r' || Token.back() == ' '))
        Token.pop_back();
    // A short token would be guessed; an empty one would let anyone in.
    if (Token.size() < 16)
        throw EPackMonException(std::string("The settings file's [") + WebSection + "] " + WebTokenFileKey + "=" +
                                FileName + " cannot be read: it holds no token of at least 16 characters");
    return Token;
}

bool SameToken(std::string_view Given, std::string_view Token) {
    unsigned char Difference = Given.size() == Token.size() ? 0 : 1;
    for (std::size_t I = 0; I < Token.size(); ++I)
        Difference |= static_cast<unsigned char>(Token[I] ^ (I < Given.size() ? Given[I] : ~Token[I]));
    return Difference == 0;
}
