// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <string>

// Where readings are published, from the settings file's [Publish] section.
struct TPublishSettings {
    std::string Host;
    int Port = 1883;
    std::string Topic = "packmon/bench1";
    std::string Username;
    std::string Password;
    int QoS = 1;
    std::string CaFile;
    // Home Assistant discovery: its prefix, empty when off; Withdraw when
    // Discovery= is given empty, so that the configs sent before are taken back.
    std::string Discovery;
    bool Withdraw = false;
    std::string Name;

    std::string Address() const { return Host + ":" + std::to_string(Port); }
};

// Nothing while Host is empty (publishing is off). An entry that cannot be
// used gives one line in Problem, naming the entry, and nothing: logging
// goes on without publishing. A Discovery= or Name= that cannot be used
// gives its line too, and publishing goes on without discovery.
std::optional<TPublishSettings> ReadPublishSettings(const QString& IniFileName, std::string& Problem);
