// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialLineSettingsUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The operating system's side of a serial port: the calls a port object
// needs, each reporting failure by returning false with the system's last
// error set. SerialPortPosixUnit.cpp implements them over termios2 and
// SerialPortWin32Unit.cpp over the Win32 comms API; CMake builds one.

// One open port: a descriptor on Linux, a HANDLE on Windows. Both use -1
// for none (INVALID_HANDLE_VALUE is -1 too). Closed when its owner goes.
class TPortHandle {
  public:
    using TValue = std::intptr_t;
    static constexpr TValue None = -1;

    TPortHandle() = default;
    explicit TPortHandle(TValue AValue) : Value(AValue) {}
    ~TPortHandle() { Reset(); }
    TPortHandle(TPortHandle&& Other) noexcept : Value(std::exchange(Other.Value, None)) {}
    TPortHandle& operator=(TPortHandle&& Other) noexcept {
        if (this != &Other)
            Reset(std::exchange(Other.Value, None));
        return *this;
    }
    TPortHandle(const TPortHandle&) = delete;
    TPortHandle& operator=(const TPortHandle&) = delete;

    TValue Get() const { return Value; }
    bool Valid() const { return Value != None; }
    // Closes what it owned and takes New.
    void Reset(TValue New = None);

  private:
    TValue Value = None;
};

// The port's settings as the system holds them, saved at open and put back
// at close.
struct TSavedPortState;
struct TSavedPortStateDeleter {
    void operator()(TSavedPortState* State) const;
};
using TSavedPortStatePtr = std::unique_ptr<TSavedPortState, TSavedPortStateDeleter>;

namespace SystemSerial {

using TValue = TPortHandle::TValue;

// How far the rate a port runs at may be from the rate asked for: a UART
// 2 % off still frames every byte of a short record.
constexpr double BaudTolerance = 0.02;

// The calling thread's last failure (errno, GetLastError), and its text.
int LastError();
void SetLastError(int Error);
std::string ErrorText(int Error);
// The codes for a port that is not there and a line that has gone.
int NoSuchDevice();
int LineGone();

// Opened for reading and writing, for this program alone (Linux: TIOCEXCL
// and flock; Windows: no sharing). Invalid, with the error set, when the
// port will not open.
TPortHandle OpenExclusive(const std::string& Path);
// Gives up what keeps others out, before the close.
bool ReleaseExclusive(TValue Port);

TSavedPortStatePtr SaveState(TValue Port);
bool RestoreState(TValue Port, const TSavedPortState& State);
// The driver's queue sizes, where the system lets a program choose them.
bool SetQueues(TValue Port, std::uint32_t In, std::uint32_t Out);
// Raw 8-bit mode at exactly the given rate.
bool ApplySettings(TValue Port, const TSerialLineSettings& Settings);
// Reads return at once with what has arrived (Windows: MAXDWORD, 0, 0).
bool SetReadsNeverWait(TValue Port);
// The rate the system reports for the port.
bool ReadBaud(TValue Port, std::uint32_t& Baud);
// True where the line is emulated and maps rates onto a host's own (Wine
// puts a COM port on a Unix tty; qemu-user cannot pass a rate like 128000
// through), so a rate read back that differs is a warning, not a failure.
bool RateMayDiffer(TValue Port);

bool BytesQueued(TValue Port, std::uint32_t& Count);
// True when the other end has hung up or the device has gone.
bool HungUp(TValue Port);
bool DiscardInput(TValue Port);
// Reads up to Wanted bytes that have arrived, never waiting.
bool ReadSome(TValue Port, void* Buffer, std::uint32_t Wanted, std::uint32_t& Got);
// Writes all of Buffer, waiting for room as long as it takes.
bool WriteAll(TValue Port, const void* Buffer, std::uint32_t Count);

// Whether the device a path names is there now, without opening it.
bool DevicePresent(const std::string& Path);
// The serial devices present, each family in order (Linux: in DeviceFolder;
// Windows: the system's list of COM ports, DeviceFolder unused).
std::vector<std::string> DevicesPresent(const std::string& DeviceFolder);
// The COM number the system itself gives Path (Windows), 0 where the
// system numbers none (Linux: the program numbers them in order).
std::uint8_t OwnPortNumber(const std::string& Path);
// The path COM n opens when no device present or pinned names it: on
// Windows every number has one; on Linux none.
std::string DefaultPortPath(std::uint8_t PortNumber);

} // namespace SystemSerial

// The calls a port object makes, as one object: the system's own by
// default. A test puts in one of its own to play an adapter that this
// machine does not have (a UART that stays at 9600); on Windows the
// simulated monitor is one, a line inside the program.
class TSerialPortSystem {
  public:
    using TValue = SystemSerial::TValue;
    virtual ~TSerialPortSystem() = default;
    virtual TPortHandle OpenExclusive(const std::string& Path) const { return SystemSerial::OpenExclusive(Path); }
    virtual bool ReleaseExclusive(TValue Port) const { return SystemSerial::ReleaseExclusive(Port); }
    virtual TSavedPortStatePtr SaveState(TValue Port) const { return SystemSerial::SaveState(Port); }
    virtual bool RestoreState(TValue Port, const TSavedPortState& State) const {
        return SystemSerial::RestoreState(Port, State);
    }
    virtual bool SetQueues(TValue Port, std::uint32_t In, std::uint32_t Out) const {
        return SystemSerial::SetQueues(Port, In, Out);
    }
    virtual bool ApplySettings(TValue Port, const TSerialLineSettings& Settings) const {
        return SystemSerial::ApplySettings(Port, Settings);
    }
    virtual bool SetReadsNeverWait(TValue Port) const { return SystemSerial::SetReadsNeverWait(Port); }
    virtual bool ReadBaud(TValue Port, std::uint32_t& Baud) const { return SystemSerial::ReadBaud(Port, Baud); }
    virtual bool BytesQueued(TValue Port, std::uint32_t& Count) const { return SystemSerial::BytesQueued(Port, Count); }
    virtual bool HungUp(TValue Port) const { return SystemSerial::HungUp(Port); }
    virtual bool ReadSome(TValue Port, void* Buffer, std::uint32_t Wanted, std::uint32_t& Got) const {
        return SystemSerial::ReadSome(Port, Buffer, Wanted, Got);
    }
    virtual bool WriteAll(TValue Port, const void* Buffer, std::uint32_t Count) const {
        return SystemSerial::WriteAll(Port, Buffer, Count);
    }
    virtual bool DevicePresent(const std::string& Path) const { return SystemSerial::DevicePresent(Path); }
    static const TSerialPortSystem& Native();
};
