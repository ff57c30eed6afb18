// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebSettingsUnit.h"

#include "PackMonFileNamesUnit.h"
#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"
#include "SocketUnit.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>

namespace {

struct EBadEntry {
    std::string Text;
};

// Builds "[section] Key=Value reason" and throws it; Value may be empty, as for a missing
// certificate or key, and ReadWebSettings alone catches the throw.
[[noreturn]] void Refuse(const std::string& Key, const std::string& Value, const std::string& Why) {
    throw EBadEntry{std::string("[") + WebSection + "] " + Key + "=" + Value + " " + Why};
}

// The whole text must be the number: "8750x" fails because Stop stops short of End, empty text
// fails with an error, and "-1" or "65536" parse but fall outside 0..65535.
bool ParsePort(const std::string& Text, int& Port) {
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Port);
    return Error == std::errc() && Stop == End && Port >= 0 && Port <= 65535;
}

// A relative path is taken beside the settings file, as the journal is.
std::string Beside(const QString& IniFileName, const std::string& Path) {
    // An empty path stays empty, meaning the entry was not given; a path starting with '/' is
    // already absolute.
    if (Path.empty() || Path.front() == '/')
        return Path;
    return QFileInfo(IniFileName).absoluteDir().filePath(QString::fromStdString(Path)).toStdString();
}

// Only a named file must be readable; the refusal quotes the value as written in the file, not the
// resolved path.
std::string ReadableFile(const TProfileFile& Settings, const QString& IniFileName, const char* Key) {
    const std::string Given = Settings.ReadString(WebSection, Key, {});
    const std::string Path = Beside(IniFileName, Given);
    if (!Path.empty() && !QFileInfo(QString::fromStdString(Path)).isReadable())
        Refuse(Key, Given, "cannot be read");
    return Path;
}

// "127.0.0.1, ::1": numeric addresses only, so that no name lookup decides
// whom to believe.
std::vector<std::string> TrustedProxies(const std::string& Text) {
    std::vector<std::string> Proxies;
    std::string Each;
    for (const char C : Text + ",") {
        if (C != ',' && C != ' ') {
            Each += C;
            continue;
        }
        unsigned char Bytes[16];
        if (!Each.empty() && !NumericAddress(Each, Each.find(':') != std::string::npos, Bytes))
            Refuse(WebTrustedProxiesKey, Text, "names " + Each + ", which is not a numeric address");
        if (!Each.empty())
            Proxies.push_back(Each);
        Each.clear();
    }
    return Proxies;
}

// Entries are checked in this order and the first bad one ends the read, so only one problem is
// ever reported.
TWebSettings ReadEntries(const TProfileFile& Settings, const QString& IniFileName, const std::string& Listen) {
    TWebSettings Web;
    if (!ParseWebAddress(Listen, Web.Listen))
        Refuse(WebListenKey, Listen, "is not an address and port such as 127.0.0.1:8750, [::]:8750 or off");
    const std::string Token = Settings.ReadString(WebSection, WebTokenFileKey, {});
    // No TokenFile= entry falls back to the default token path kept with the settings file.
    Web.TokenFile = Token.empty() ? WebTokenPathBeside(IniFileName) : Beside(IniFileName, Token);
    Web.CertFile = ReadableFile(Settings, IniFileName, WebCertFileKey);
    Web.KeyFile = ReadableFile(Settings, IniFileName, WebKeyFileKey);
    if (Web.CertFile.empty() != Web.KeyFile.empty())
        Refuse(Web.CertFile.empty() ? WebCertFileKey : WebKeyFileKey, {}, "is missing; HTTPS needs both files");
    const std::string Clients = Settings.ReadString(WebSection, WebMaxClientsKey, {});
    // Starting from the default of 32 keeps it when the entry is absent.
    std::int32_t Count = Web.MaxClients;
    if (!Clients.empty() && (!TryProfileInteger(Clients, Count) || Count < 1 || Count > 1000))
        Refuse(WebMaxClientsKey, Clients, "is not a number from 1 to 1000");
    Web.MaxClients = Count;
    // Only the exact texts "0" and "1" are taken; "true" or " 1" are refused.
    const std::string Open = Settings.ReadString(WebSection, WebMetricsOpenKey, "0");
    if (Open != "0" && Open != "1")
        Refuse(WebMetricsOpenKey, Open, "is not 0 or 1");
    Web.MetricsOpen = Open == "1";
    Web.TrustedProxies = TrustedProxies(Settings.ReadString(WebSection, WebTrustedProxiesKey, {}));
    return Web;
}

} // namespace

bool TWebAddress::Loopback() const {
    if (V6)
        return Host == "::1";
    unsigned char Bytes[16];
    return NumericAddress(Host, false, Bytes) && Bytes[0] == 127;
}

std::string TWebAddress::Text() const { return (V6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port); }

// rfind keeps an IPv6 address's own colons in the host: "[::1]:8750" splits at its last colon into
// "[::1]" and 8750, then loses the brackets. An unbracketed "::1:8750" is taken as IPv4 and fails.
// Port is written even when the host then fails.
bool ParseWebAddress(const std::string& Text, TWebAddress& Address) {
    const auto Colon = Text.rfind(':');
    if (Colon == std::string::npos || !ParsePort(Text.substr(Colon + 1), Address.Port))
        return false;
    std::string Host = Text.substr(0, Colon);
    Address.V6 = Host.size() > 2 && Host.front() == '[' && Host.back() == ']';
    if (Address.V6)
        Host = Host.substr(1, Host.size() - 2);
    if (Host == "localhost" && !Address.V6)
        Host = "127.0.0.1";
    unsigned char Bytes[16];
    if (!NumericAddress(Host, Address.V6, Bytes))
        return false;
    Address.Host = Host;
    return true;
}

std::string WebTokenPathBeside(const QString& IniFileName) {
    return QDir::toNativeSeparators(KeptWithSettings(IniFileName, QStringLiteral("PackMonWeb.token"))).toStdString();
}

std::optional<TWebSettings> ReadWebSettings(const QString& IniFileName, const std::string& DefaultListen,
                                            const std::string& Override, std::string& Problem) {
    // Cleared first, so a caller can tell "off" (empty Problem) from a refused entry.
    Problem.clear();
    try {
        const TProfileFile Settings(IniFileName);
        std::string Listen = Override;
        if (Listen.empty())
            Listen = Settings.ReadString(WebSection, WebListenKey, DefaultListen);
        // An empty or "off" address turns the dashboard off without a Problem.
        if (Listen.empty() || Listen == "off")
            return std::nullopt;
        return ReadEntries(Settings, IniFileName, Listen);
    } catch (const EBadEntry& Bad) {
        Problem = "The settings file's " + Bad.Text + "; the web dashboard is off";
        return std::nullopt;
    }
}
