// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDiscoveryUnit.h"

#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"

#include <algorithm>
#include <set>

namespace {

// The monitor's line: 128000 baud, 8N1, no handshake.
constexpr TSerialLineSettings MonitorLine{128000, 'N', 8, 1, false, false};
// Passed to OpenLivePortOrRaise. The first figure is the 1 MiB input queue that the header
// promises.
constexpr TSerialPortOptions LiveOptions{1048576, 512, MonitorLine};

} // namespace

// Works in two passes. Pins from the settings file are read first, so the devices found afterwards
// can skip the numbers and devices the pins already claim. Any number still empty at the end gets
// whatever DefaultPortPath gives for it.
TPortTable TPortTable::Load(const QString& IniFileName, const std::string& DeviceFolder) {
    TPortTable Table;
    const TProfileFile Settings(IniFileName);
    std::set<std::string> PinnedDevices;
    // Each key is PortKeyPrefix followed by a number from 1 to 255. A key that is absent or empty
    // leaves that number free for a discovered device.
    for (int N = 1; N <= 255; ++N) {
        std::string Path = Settings.ReadString(PortsSection, PortKeyPrefix + std::to_string(N), {});
        if (Path.empty())
            continue;
        // The pin is remembered by the device it resolves to. A device reached through a stable
        // link and listed again under its own node is then seen as the same one. A pin that cannot
        // be resolved puts the empty string in the set.
        PinnedDevices.insert(DeviceBehind(Path));
        Table.Pin(static_cast<std::uint8_t>(N), std::move(Path));
    }
    // A pinned device is not listed a second time under a number of its own.
    int Free = 1;
    for (std::string& Device : SerialDevicesPresent(DeviceFolder)) {
        if (PinnedDevices.count(DeviceBehind(Device)) != 0)
            continue;
        // A device with a non-zero OwnPortNumber takes that number unless a pin holds it. It never
        // falls through to a free number.
        if (const std::uint8_t Own = SystemSerial::OwnPortNumber(Device); Own != 0) {
            if (!Table.PinnedNumbers[Own])
                Table.Paths[Own] = std::move(Device);
            continue;
        }
        // Free only moves forward, so devices take free numbers in the order SerialDevicesPresent
        // lists them. With pins on 1 and 2 and three unpinned devices, those devices get 3, 4 and
        // 5.
        while (Free <= 255 && Table.PinnedNumbers[static_cast<std::size_t>(Free)])
            ++Free;
        // Once every number up to 255 is pinned or used, the remaining devices are left out.
        if (Free > 255)
            break;
        Table.Paths[static_cast<std::size_t>(Free++)] = std::move(Device);
    }
    // Filled last so that pins and discovered devices take precedence over the system default.
    for (std::size_t N = 1; N <= 255; ++N)
        if (Table.Paths[N].empty())
            Table.Paths[N] = SystemSerial::DefaultPortPath(static_cast<std::uint8_t>(N));
    return Table;
}

// Compares path strings exactly, without resolving links, and returns the lowest matching number.
// 0 is never a port number, so it means none.
std::uint8_t TPortTable::NumberOf(const std::string& Path) const {
    for (int N = 1; N <= 255; ++N)
        if (Paths[static_cast<std::size_t>(N)] == Path)
            return static_cast<std::uint8_t>(N);
    return 0;
}

// Any name containing a slash is treated as a device path; everything else must be a COM name.
std::uint8_t PortNumberFor(TPortTable& Table, const std::string& Given) {
    if (Given.find('/') != std::string::npos) {
        if (const std::uint8_t Known = Table.NumberOf(Given); Known != 0)
            return Known;
        // On Windows every number has a path; one with no port there is free.
        const auto Taken = [&Table](std::uint8_t N) {
            // A number counts as taken when its path is non-empty and either differs from the
            // system default or names a device that is present. An empty slot is free, and so is a
            // default path with no port behind it.
            const std::string& At = Table.Path(N);
            return !At.empty() && (At != SystemSerial::DefaultPortPath(N) || SystemSerial::DevicePresent(At));
        };
        int Free = 1;
        // The search ends at 255 at the latest.
        while (Free < 255 && Taken(static_cast<std::uint8_t>(Free)))
            ++Free;
        // Pin changes only this in-memory table; nothing is written back to the settings file
        // here.
        Table.Pin(static_cast<std::uint8_t>(Free), Given);
        return static_cast<std::uint8_t>(Free);
    }
    // Accepts COM followed by one to three digits, in any letter case. "com7" gives 7. "COM0" and
    // "COM256" pass this test but fail the range check below. "COM" alone and "COMx" give 0 and
    // raise.
    const bool ComName = Given.size() > 3 && Given.size() <= 6 &&
                         QString::fromStdString(Given.substr(0, 3)).toUpper() == "COM" &&
                         std::all_of(Given.begin() + 3, Given.end(), [](char C) { return C >= '0' && C <= '9'; });
    const int Number = ComName ? std::stoi(Given.substr(3)) : 0;
    if (Number < 1 || Number > 255)
        throw ENoSuchPort(Given);
    return static_cast<std::uint8_t>(Number);
}

// Builds the lines in this order: the description when known, then the path with its device in
// parentheses when the two differ, then whether this program logs from it, then why it is
// unavailable.
std::string PortToolTip(const TPortListing& Port) {
    std::string Text = Port.Description.empty() ? std::string() : Port.Description + "\n";
    Text += Port.Path;
    if (!Port.Device.empty() && Port.Device != Port.Path)
        Text += " (" + Port.Device + ")";
    if (Port.Connected)
        Text += "\nlogging from this port";
    if (!Port.Unavailable.empty())
        Text += "\n" + Port.Unavailable;
    return Text;
}

// Behind is called for each of the 255 paths. An empty path is skipped, and so is a path with no
// device and no pin. A pinned path whose device is gone is kept as not plugged in, without asking
// Describe.
std::vector<TPortListing> ListTablePorts(const TPortTable& Table,
                                         const std::function<std::string(const std::string&)>& Behind,
                                         const std::function<bool(TPortListing&)>& Describe) {
    std::vector<TPortListing> Ports;
    for (int N = 1; N <= 255; ++N) {
        const auto Number = static_cast<std::uint8_t>(N);
        TPortListing Port{Number, Table.Path(Number), Behind(Table.Path(Number)), {}, false, {}};
        if (Port.Path.empty() || (Port.Device.empty() && !Table.Pinned(Number)))
            continue;
        if (Port.Device.empty())
            Port.Unavailable = "not plugged in";
        else if (!Describe(Port))
            continue;
        Ports.push_back(std::move(Port));
    }
    return Ports;
}

// The caller owns the returned port; failures come out of the SerialCommClass constructor.
std::unique_ptr<SerialCommClass> OpenLivePortOrRaise(std::uint8_t PortNumber, const std::string& Path,
                                                     const TSerialPortSystem& System) {
    return std::make_unique<SerialCommClass>(PortNumber, Path, LiveOptions, System);
}
