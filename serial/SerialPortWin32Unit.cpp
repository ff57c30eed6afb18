// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortSystemUnit.h"
#include "Win32TextUnit.h"

#include <algorithm>
#include <cwctype>
#include <windows.h>

// The device-control block and the timeouts as found, put back at close.
struct TSavedPortState {
    // The control block exactly as GetCommState filled it when the port was opened; RestoreState
    // hands a copy of it back to SetCommState.
    DCB Control{};
    COMMTIMEOUTS Timeouts{};
    // False when GetCommTimeouts failed at save time, so RestoreState leaves the timeouts alone
    // rather than writing zeros over them.
    bool TimeoutsValid = false;
};

// Defined here, where the struct is complete; the header knows TSavedPortState only by name and
// holds it through this deleter.
void TSavedPortStateDeleter::operator()(TSavedPortState* State) const { delete State; }

void TPortHandle::Reset(TValue New) {
    // Value already holds New before the old handle is closed; only a handle other than None is
    // closed, so Reset() on an empty one does nothing.
    const TValue Old = std::exchange(Value, New);
    if (Old != None)
        CloseHandle(reinterpret_cast<HANDLE>(Old));
}

namespace SystemSerial {

namespace {

// TValue is intptr_t, wide enough for a HANDLE in both directions.
HANDLE Handle(TValue Port) { return reinterpret_cast<HANDLE>(Port); }

// "\\.\COM12" and "COM12" (any letter case) are COM 12; anything else 0.
std::uint8_t ComNumber(const std::string& Path) {
    // Drops the four-character "\\.\" prefix, so "\\.\com7" becomes "com7".
    std::string Name = Path.rfind("\\\\.\\", 0) == 0 ? Path.substr(4) : Path;
    // "COM" plus one to three digits; "COM1234" is turned away here, so stoi never sees more than
    // three digits.
    if (Name.size() < 4 || Name.size() > 6)
        return 0;
    std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char C) { return std::toupper(C); });
    // With at least four characters there is at least one digit, so stoi below always has a number
    // to parse.
    if (Name.compare(0, 3, "COM") != 0 || !std::all_of(Name.begin() + 3, Name.end(), ::isdigit))
        return 0;
    const int Number = std::stoi(Name.substr(3));
    // "COM0" and "COM256" give 0, the same as a name that is no COM port at all.
    return Number >= 1 && Number <= 255 ? static_cast<std::uint8_t>(Number) : 0;
}

} // namespace

int LastError() { return static_cast<int>(GetLastError()); }

void SetLastError(int Error) { ::SetLastError(static_cast<DWORD>(Error)); }

std::string ErrorText(int Error) { return Win32ErrorText(static_cast<DWORD>(Error)); }

int NoSuchDevice() { return ERROR_FILE_NOT_FOUND; }

int LineGone() { return ERROR_DEVICE_REMOVED; }

TPortHandle OpenExclusive(const std::string& Path) {
    const std::wstring Name = WideFromUtf8(Path);
    // Share mode 0 keeps every other opener out while this handle lives. A failure returns
    // INVALID_HANDLE_VALUE, which is -1 and so an invalid TPortHandle, with CreateFileW's error
    // left set.
    HANDLE Port = CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return TPortHandle(reinterpret_cast<TValue>(Port));
}

// No sharing was asked for at the open; the close ends it.
bool ReleaseExclusive(TValue) { return true; }

TSavedPortStatePtr SaveState(TValue Port) {
    TSavedPortStatePtr State(new TSavedPortState{});
    // GetCommState needs DCBlength filled in before the call.
    State->Control.DCBlength = sizeof(DCB);
    // On failure State is freed by its unique_ptr and GetCommState's error is left for the caller.
    if (!GetCommState(Handle(Port), &State->Control))
        return nullptr;
    // Timeouts that cannot be read do not fail the save; they are only left out of the restore.
    State->TimeoutsValid = GetCommTimeouts(Handle(Port), &State->Timeouts) != 0;
    return State;
}

bool RestoreState(TValue Port, const TSavedPortState& State) {
    DCB Control = State.Control;
    // The timeouts are still tried when the control block fails, and the result is true only if
    // both went back.
    const bool Restored = SetCommState(Handle(Port), &Control) != 0;
    COMMTIMEOUTS Timeouts = State.Timeouts;
    return (!State.TimeoutsValid || SetCommTimeouts(Handle(Port), &Timeouts) != 0) && Restored;
}

bool SetQueues(TValue Port, std::uint32_t In, std::uint32_t Out) {
    // A size of 0 for either queue leaves the driver's queues as they are and counts as success.
    return In == 0 || Out == 0 || SetupComm(Handle(Port), In, Out) != 0;
}

bool ApplySettings(TValue Port, const TSerialLineSettings& Settings) {
    DCB Control{};
    Control.DCBlength = sizeof(DCB);
    // Starts from the current block, so every field not set below keeps the value the driver
    // already had.
    if (!GetCommState(Handle(Port), &Control))
        return false;
    Control.BaudRate = Settings.Baud;
    Control.ByteSize = static_cast<BYTE>(Settings.DataBits);
    Control.fBinary = TRUE;
    // 'N', and any letter not in the switch below, gives NOPARITY.
    Control.fParity = Settings.Parity != 'N';
    switch (Settings.Parity) {
    case 'E':
        Control.Parity = EVENPARITY;
        break;
    case 'O':
        Control.Parity = ODDPARITY;
        break;
    case 'M':
        Control.Parity = MARKPARITY;
        break;
    case 'S':
        Control.Parity = SPACEPARITY;
        break;
    default:
        Control.Parity = NOPARITY;
        break;
    }
    // Anything other than 2 means one stop bit; 1.5 is never chosen.
    Control.StopBits = Settings.StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    Control.fOutxCtsFlow = Settings.RtsCtsFlowControl;
    // Without handshaking, RTS and DTR are held asserted rather than dropped.
    Control.fRtsControl = Settings.RtsCtsFlowControl ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    Control.fOutxDsrFlow = Settings.DtrDsrFlowControl;
    Control.fDtrControl = Settings.DtrDsrFlowControl ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    // No DSR gating, XON/XOFF, error-character replacement, NUL stripping or abort on error, so
    // bytes arrive untouched and a line error never halts later reads.
    Control.fDsrSensitivity = FALSE;
    Control.fOutX = FALSE;
    Control.fInX = FALSE;
    Control.fErrorChar = FALSE;
    Control.fNull = FALSE;
    Control.fAbortOnError = FALSE;
    return SetCommState(Handle(Port), &Control) != 0;
}

bool SetReadsNeverWait(TValue Port) {
    // A read interval of MAXDWORD with both read totals 0 makes ReadFile return at once with
    // whatever is buffered, possibly nothing; write totals of 0 mean writes wait with no limit, as
    // WriteAll expects.
    COMMTIMEOUTS Timeouts{MAXDWORD, 0, 0, 0, 0};
    return SetCommTimeouts(Handle(Port), &Timeouts) != 0;
}

bool ReadBaud(TValue Port, std::uint32_t& Baud) {
    DCB Control{};
    Control.DCBlength = sizeof(DCB);
    if (!GetCommState(Handle(Port), &Control))
        return false;
    Baud = Control.BaudRate;
    return true;
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RateMayDiffer(TValue) {
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    // The check is true only when ntdll exports wine_get_version.
    return Ntdll != nullptr && GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}

// The line-error flags it clears (framing, overrun, parity, break) are not
// looked at: a damaged record fails its own checks.
bool BytesQueued(TValue Port, std::uint32_t& Count) {
    DWORD Errors = 0;
    COMSTAT Status{};
    // ClearCommError also clears the port's error state while it reports cbInQue, the count of
    // bytes waiting in the input queue.
    if (!ClearCommError(Handle(Port), &Errors, &Status))
        return false;
    Count = Status.cbInQue;
    return true;
}

// An unplugged adapter shows as ClearCommError or ReadFile failing.
bool HungUp(TValue) { return false; }

// Only the receive queue is purged; anything still queued for sending goes out.
bool DiscardInput(TValue Port) { return PurgeComm(Handle(Port), PURGE_RXCLEAR) != 0; }

bool ReadSome(TValue Port, void* Buffer, std::uint32_t Wanted, std::uint32_t& Got) {
    DWORD Read = 0;
    // Synchronous, with no OVERLAPPED; under SetReadsNeverWait's timeouts it returns at once, and
    // Read may be 0.
    if (!ReadFile(Handle(Port), Buffer, Wanted, &Read, nullptr))
        return false;
    Got = Read;
    return true;
}

bool WriteAll(TValue Port, const void* Buffer, std::uint32_t Count) {
    const auto* Bytes = static_cast<const char*>(Buffer);
    std::uint32_t Done = 0;
    // A short write is resumed at the first byte not yet taken.
    while (Done < Count) {
        DWORD Written = 0;
        if (!WriteFile(Handle(Port), Bytes + Done, Count - Done, &Written, nullptr))
            return false;
        Done += Written;
    }
    return true;
}

// A COM name the system knows, or else one that a query-only open finds
// (Wine's dosdevices links are in neither of the system's lists); a port
// another program holds is there too.
bool DevicePresent(const std::string& Path) {
    // A path that is not in COM form, such as "/dev/ttyUSB0", is never present.
    const std::uint8_t Number = ComNumber(Path);
    if (Number == 0)
        return false;
    wchar_t Target[512];
    const std::wstring Name = L"COM" + std::to_wstring(Number);
    // A name the DOS device namespace defines counts as present, without any open.
    if (QueryDosDeviceW(Name.c_str(), Target, 512) != 0)
        return true;
    const std::wstring Device = WideFromUtf8(DefaultPortPath(Number));
    // Access 0 is a query-only open: it needs neither read nor write rights on the port.
    HANDLE Probe =
        CreateFileW(Device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(Probe);
    return true;
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value a port, its data "COMn".
std::vector<std::string> DevicesPresent(const std::string&) {
    std::vector<std::uint8_t> Numbers;
    HKEY Key = nullptr;
    // When the key cannot be opened, the list comes back empty.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &Key) == ERROR_SUCCESS) {
        for (DWORD Index = 0;; ++Index) {
            wchar_t ValueName[256];
            DWORD NameLength = 256;
            wchar_t Data[64];
            // Sizes are in bytes; a value whose data or name does not fit fails with something
            // other than success and is skipped.
            DWORD DataSize = sizeof Data;
            DWORD Type = 0;
            const LONG Result = RegEnumValueW(Key, Index, ValueName, &NameLength, nullptr, &Type,
                                              reinterpret_cast<BYTE*>(Data), &DataSize);
            if (Result == ERROR_NO_MORE_ITEMS)
                break;
            if (Result != ERROR_SUCCESS || Type != REG_SZ)
                continue;
            // Length is bounded by the bytes actually returned, because registry string data need
            // not end in a NUL.
            const std::wstring Port(Data, wcsnlen(Data, DataSize / sizeof(wchar_t)));
            if (const std::uint8_t Number = ComNumber(Utf8FromWide(Port)); Number != 0)
                Numbers.push_back(Number);
        }
        RegCloseKey(Key);
    }
    // Numbers are sorted before the paths are built, so COM3 comes before COM10, and each number
    // appears once.
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
    std::vector<std::string> Found;
    for (const std::uint8_t Number : Numbers)
        Found.push_back(DefaultPortPath(Number));
    return Found;
}

// On Windows the system itself numbers the ports, so the number comes straight from the name.
std::uint8_t OwnPortNumber(const std::string& Path) { return ComNumber(Path); }

// The "\\.\" form also opens COM10 and above, which a bare "COM10" does not; for example, 7 gives
// "\\.\COM7".
std::string DefaultPortPath(std::uint8_t PortNumber) { return "\\\\.\\COM" + std::to_string(PortNumber); }

} // namespace SystemSerial

const TSerialPortSystem& TSerialPortSystem::Native() {
    // A function-local static: built once, on first use, with the system's own calls.
    static const TSerialPortSystem System;
    return System;
}
