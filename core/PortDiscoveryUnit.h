// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortListingUnit.h"
#include "SerialCommUnit.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Which device each COM number names. The settings file's section "Ports"
// pins numbers to paths (COM3=/dev/ttyUSB0, or better a stable name such
// as COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0,
// which stays with the adapter whatever is plugged in first). The serial
// devices present that no pin names take the numbers left, in order; with
// no pins COM n is the n-th device present. On Windows the system numbers
// its own ports, and COM n is \\.\COMn unless a pin says otherwise.
class TPortTable {
  public:
    static TPortTable Load(const QString& IniFileName, const std::string& DeviceFolder = "/dev");
    const std::string& Path(std::uint8_t PortNumber) const { return Paths[PortNumber]; }
    bool Pinned(std::uint8_t PortNumber) const { return PinnedNumbers[PortNumber]; }
    // The number that names Path, 0 when none does.
    std::uint8_t NumberOf(const std::string& Path) const;
    void Pin(std::uint8_t PortNumber, std::string Path) {
        Paths[PortNumber] = std::move(Path);
        PinnedNumbers[PortNumber] = true;
    }

  private:
    std::array<std::string, 256> Paths;
    std::array<bool, 256> PinnedNumbers{};
};

// The number that names Given, for a port named on a command line: "COM3"
// (any letter case) is 3; a device path takes the number the table gives
// it, else the first free number, pinned to it in Table. Raises
// ENoSuchPort for anything else.
class ENoSuchPort : public EPackMonException {
  public:
    explicit ENoSuchPort(const std::string& Given)
        : EPackMonException("No such port: " + Given + " (COM1 to COM255)") {}
};
std::uint8_t PortNumberFor(TPortTable& Table, const std::string& Given);

// The walk both systems' listings share: each port of the table whose
// device is there (Behind gives it), and each pinned one whose device is
// gone, as "not plugged in", in number order. Describe fills in what the
// system tells of a port that is there, or returns false to leave it out.
std::vector<TPortListing> ListTablePorts(const TPortTable& Table,
                                         const std::function<std::string(const std::string&)>& Behind,
                                         const std::function<bool(TPortListing&)>& Describe);

// COM n at Path for live logging: 128000 baud 8N1, 1 MiB input queue;
// raises the port's own failure (ESerialCommException).
std::unique_ptr<SerialCommClass> OpenLivePortOrRaise(std::uint8_t PortNumber, const std::string& Path,
                                                     const TSerialPortSystem& System = TSerialPortSystem::Native());
