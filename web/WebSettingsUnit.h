// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

// Where the dashboard listens: a numeric IPv4 or IPv6 address, or
// "localhost", and a port.
struct TWebAddress {
    std::string Host;
    int Port = 0;
    bool V6 = false;
    // Reachable from this machine only.
    bool Loopback() const;
    // "127.0.0.1:8750", "[::1]:8750"
    std::string Text() const;
};
inline constexpr const char* DefaultWebListen = "127.0.0.1:8750";

// "127.0.0.1:8750", "0.0.0.0:8750", "[::]:8750", "localhost:8750"; false
// for anything else. Port 0 takes any free port.
bool ParseWebAddress(const std::string& Text, TWebAddress& Address);

// The [Web] section, with the files it names resolved beside the settings
// file.
struct TWebSettings {
    TWebAddress Listen;
    std::string TokenFile;
    std::string CertFile, KeyFile; // both or neither: HTTPS
    int MaxClients = 32;
    bool MetricsOpen = false;
    // Reverse proxies whose X-Forwarded-For names the client.
    std::vector<std::string> TrustedProxies;
    bool Tls() const { return !CertFile.empty(); }
};

// Nothing when the dashboard is off: Listen= is "off", or missing where
// DefaultListen is empty (the window until it is switched on). Override (a
// command line's --web) wins over the file. An entry that cannot be used
// gives one line in Problem naming it, and nothing: logging goes on.
std::optional<TWebSettings> ReadWebSettings(const QString& IniFileName, const std::string& DefaultListen,
                                            const std::string& Override, std::string& Problem);
// "PackMonWeb.token" kept with the settings file, as the journal is.
std::string WebTokenPathBeside(const QString& IniFileName);
