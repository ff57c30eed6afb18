// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPortTable;

// What the COMPort menu shows of each port, told without opening any: on
// Linux an open raises DTR, which resets many boards, and taking a port's
// settings would disturb a program using it. PortListingPosixUnit.cpp reads
// device nodes, sysfs, lock files and other processes' open files;
// PortListingWin32Unit.cpp the system's list of COM ports and the names
// Device Manager shows.

// One port as the COMPort menu shows it.
struct TPortListing {
    std::uint8_t PortNumber = 0;
    std::string Path;        // as the table names it
    std::string Device;      // the device node it leads to now
    std::string Description; // the adapter's product, maker and serial number, when known
    bool Connected = false;  // the port this program is logging from
    std::string Unavailable; // why it cannot be chosen now; empty when it can
};

// Where Linux tells about its ports; tests give folders of their own.
// Windows has one registry, and reads none of these.
struct TPortSystemView {
    std::string Sys = "/sys";
    std::string Proc = "/proc";
    std::string Locks = "/var/lock";
    std::string ById = "/dev/serial/by-id";
};

// The ports of the table that are there. A pinned port that is not plugged
// in is listed as unavailable; a legacy ttyS name with no UART behind it is
// left out. ConnectedDevice is the device this program has open.
std::vector<TPortListing> ListPorts(const TPortTable& Table, const std::string& ConnectedDevice,
                                    const TPortSystemView& View = {});
// The device a path leads to (Linux: the node behind the links; Windows:
// the COM port, when the system knows it), empty when there is none.
std::string DeviceBehind(const std::string& Path);
// The lines of a port's tooltip.
std::string PortToolTip(const TPortListing& Port);
