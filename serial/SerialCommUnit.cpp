// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialCommUnit.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const RevisionText = "$Revision$";

std::string ErrorMessage(std::int32_t Code, std::uint8_t PortNumber, int LastError) {
    return "SerialComm [" + std::to_string(PortNumber) + "] (" + RevisionText + ") error: " + std::to_string(Code) +
           "\rLastError " + std::to_string(LastError) + "\r" + SystemSerial::ErrorText(LastError);
}

} // namespace

ESerialCommException::ESerialCommException(std::int32_t Code, std::uint8_t PortNumber)
    : EPackMonException(ErrorMessage(Code, PortNumber, SystemSerial::LastError())), ErrorCode(Code) {}

// --- Port names ------------------------------------------------------------------

std::vector<std::string> SerialDevicesPresent(const std::string& DeviceFolder) {
    return SystemSerial::DevicesPresent(DeviceFolder);
}

std::string PortTitle(std::uint8_t PortNumber, const std::string& Path) {
    const std::string Name = "COM" + std::to_string(PortNumber);
    // Windows' own name for the port says it all.
    if (const std::string Own = SystemSerial::DefaultPortPath(PortNumber); !Own.empty() && Path == Own)
        return Name;
    return Name + " (" + Path + ")";
}

// --- The port ------------------------------------------------------------------------

SerialCommClass::SerialCommClass(std::uint8_t APortNumber, std::string APath, const TSerialPortOptions& Options,
                                 const TSerialPortSystem& ASystem)
    : Number(APortNumber), Path(std::move(APath)), System(ASystem) {
    if (Path.empty()) {
        SystemSerial::SetLastError(SystemSerial::NoSuchDevice());
        RaiseError(1);
    }
    Port = System.OpenExclusive(Path);
    if (!Port.Valid())
        RaiseError(1);
    SavedState = System.SaveState(Port.Get());
    InQueue = Options.InQueueSize;
    OutQueue = Options.OutQueueSize;
    try {
        if (!System.SetQueues(Port.Get(), InQueue, OutQueue))
            RaiseError(3);
        if (!System.ApplySettings(Port.Get(), Options.Line))
            RaiseError(4);
        if (!System.SetReadsNeverWait(Port.Get()))
            RaiseError(5);
        CheckSpeed(Options.Line.Baud);
    } catch (...) {
        const int Error = SystemSerial::LastError();
        // The settings the port had are put back on this path too.
        CloseHandleRestoring();
        SystemSerial::SetLastError(Error);
        throw;
    }
}

void SerialCommClass::CheckSpeed(std::uint32_t Wanted) {
    // A UART that cannot make the rate keeps another one without failing
    // the call; only reading it back tells.
    std::uint32_t Actual = 0;
    if (!System.ReadBaud(Port.Get(), Actual))
        RaiseError(4);
    const double Off = std::abs(static_cast<double>(Actual) - Wanted);
    if (Off <= SystemSerial::BaudTolerance * Wanted)
        return;
    const std::string Rates =
        PortTitle(Number, Path) + " runs at " + std::to_string(Actual) + " baud, not " + std::to_string(Wanted);
    if (SystemSerial::RateMayDiffer(Port.Get())) {
        // The line is emulated on a host tty, whose own rate says nothing
        // about what reaches us through it.
        Warning = Rates + ": the emulated port reports its host line's rate; logging goes on";
        return;
    }
    throw ESerialCommException(5, Rates + ": the port or its adapter cannot take the monitor's speed");
}

SerialCommClass::~SerialCommClass() { CloseHandleRestoring(); }

void SerialCommClass::CloseHandleRestoring() {
    if (!Port.Valid())
        return;
    if (SavedState)
        System.RestoreState(Port.Get(), *SavedState);
    System.ReleaseExclusive(Port.Get());
    Port.Reset();
}

void SerialCommClass::RaiseError(std::int32_t Code) const { throw ESerialCommException(Code, Number); }

std::string SerialCommClass::Revision() const { return RevisionText; }

void SerialCommClass::Write(const void* Buffer, std::uint32_t Count) {
    if (!Port.Valid())
        RaiseError(6);
    if (!System.WriteAll(Port.Get(), Buffer, Count))
        RaiseError(7);
}

void SerialCommClass::ReadAvailable(void* Buffer, std::uint32_t MinBytes, std::uint32_t MaxBytes,
                                    std::uint32_t& BytesRead) {
    BytesRead = 0;
    if (!Port.Valid())
        RaiseError(9);
    const std::uint32_t Least = std::min(MinBytes, MaxBytes);
    std::uint32_t Queued = 0;
    if (!System.BytesQueued(Port.Get(), Queued))
        RaiseError(10);
    if (Queued == 0 && System.HungUp(Port.Get())) {
        // A device that has gone, or a far end that has hung up, reads as a
        // failure instead of as an empty queue for ever.
        SystemSerial::SetLastError(SystemSerial::LineGone());
        RaiseError(11);
    }
    if (Least > Queued)
        return;
    const std::uint32_t Wanted = std::min(Queued, MaxBytes);
    if (!System.ReadSome(Port.Get(), Buffer, Wanted, BytesRead))
        RaiseError(11);
    if (BytesRead != Wanted)
        RaiseError(12);
}

std::uint32_t SerialCommClass::BytesWaiting() {
    if (!Port.Valid())
        RaiseError(15);
    std::uint32_t Queued = 0;
    if (!System.BytesQueued(Port.Get(), Queued))
        RaiseError(16);
    return Queued;
}

// --- Opening from settings -------------------------------------------------------------------

std::unique_ptr<SerialCommClass> OpenSerialPort(std::uint8_t PortNumber, const std::string& Path,
                                                const TSerialPortOptions& Options) {
    if (PortNumber == 0)
        return nullptr;
    try {
        // The line settings go through the mode text, so they are checked
        // by the same rules as a mode written in the settings file.
        const TSerialLineSettings& Line = Options.Line;
        const std::string Mode = "baud=" + std::to_string(Line.Baud) + " parity=" + std::string(1, Line.Parity) +
                                 " data=" + std::to_string(Line.DataBits) + " stop=" + std::to_string(Line.StopBits);
        TSerialPortOptions Checked = Options;
        if (!BuildLineSettings(Mode, Checked.Line))
            return nullptr;
        return std::make_unique<SerialCommClass>(PortNumber, Path, Checked);
    } catch (...) {
        return nullptr;
    }
}
