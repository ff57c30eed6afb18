// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortSystemUnit.h"

// termios2 lives in the kernel's headers, which clash with glibc's
// <termios.h>; this file uses only the kernel's.
// clang-format off
#include <asm/ioctls.h>
#include <asm/termbits.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

// Declared here instead of through a libc header, so that only the kernel's terminal definitions
// are in scope.
extern "C" int ioctl(int Descriptor, unsigned long Request, ...);

// Holds the whole termios2, both rates included, so RestoreState can put back exactly what
// SaveState read.
struct TSavedPortState {
    struct termios2 Settings;
};

void TSavedPortStateDeleter::operator()(TSavedPortState* State) const { delete State; }

// The new value goes in before the old descriptor is closed, and None is never closed.
void TPortHandle::Reset(TValue New) {
    const TValue Old = std::exchange(Value, New);
    if (Old != None)
        ::close(static_cast<int>(Old));
}

namespace SystemSerial {

namespace {

int Fd(TValue Port) { return static_cast<int>(Port); }

// qemu-user (7.2, Debian 12's) does not pass termios2 through and says
// ENOSYS. There the line goes through plain termios, whose speed bits are
// kept as they are: only standard rates have a name there.
bool PlainTermiosOnly(int Port) {
    // Plain termios is chosen only when TCGETS2 fails with ENOSYS; any other failure leaves
    // termios2 in use.
    struct termios2 T = {};
    return ::ioctl(Port, TCGETS2, &T) != 0 && errno == ENOSYS;
}

// Matches the CBAUD speed bits against the standard rate names. Any other bits, BOTHER among them,
// give 0.
std::uint32_t StandardRate(tcflag_t Bits) {
    static const std::pair<tcflag_t, std::uint32_t> Rates[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
        {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600}, {B1000000, 1000000}};
    for (const auto& [Name, Rate] : Rates)
        if (Name == (Bits & CBAUD))
            return Rate;
    return 0;
}

bool GetLine(int Port, struct termios2& T) {
    if (::ioctl(Port, TCGETS2, &T) == 0)
        return true;
    struct termios Plain = {};
    // The TCGETS fallback is tried only after ENOSYS. Its rates come from StandardRate, so a
    // non-standard speed reads back as 0.
    if (errno != ENOSYS || ::ioctl(Port, TCGETS, &Plain) != 0)
        return false;
    // termios2 is termios with the two rates after it.
    T = {};
    // T is zeroed first, so every field past the plain struct stays zero until the rates are set.
    std::memcpy(&T, &Plain, sizeof Plain);
    T.c_ispeed = T.c_ospeed = StandardRate(Plain.c_cflag);
    return true;
}

bool SetLine(int Port, const struct termios2& T) {
    if (::ioctl(Port, TCSETS2, &T) == 0)
        return true;
    struct termios Plain = {};
    if (errno != ENOSYS || ::ioctl(Port, TCGETS, &Plain) != 0)
        return false;
    // The port's current speed bits for both directions are kept over whatever T carries. On the
    // plain path, the rate is never changed, and a BOTHER from ApplySettings is dropped.
    const tcflag_t SpeedBits = CBAUD | (CBAUD << IBSHIFT);
    const tcflag_t Speed = Plain.c_cflag & SpeedBits;
    std::memcpy(&Plain, &T, sizeof Plain);
    Plain.c_cflag = (Plain.c_cflag & ~SpeedBits) | Speed;
    return ::ioctl(Port, TCSETS, &Plain) == 0;
}

} // namespace

int LastError() { return errno; }

void SetLastError(int Error) { errno = Error; }

std::string ErrorText(int Error) {
    // Trailing dots, spaces and control bytes are trimmed, so the text ends cleanly at the end of
    // an error message.
    std::string Text = std::strerror(Error);
    while (!Text.empty() && (Text.back() == '.' || static_cast<unsigned char>(Text.back()) <= ' '))
        Text.pop_back();
    return Text;
}

int NoSuchDevice() { return ENOENT; }

int LineGone() { return EIO; }

// TIOCEXCL keeps other programs out, and a non-blocking flock() keeps out
// even root and other opens in this process.
TPortHandle OpenExclusive(const std::string& Path) {
    // O_NONBLOCK keeps the open from waiting on the modem lines, O_NOCTTY keeps the port from
    // becoming the controlling terminal, and O_CLOEXEC keeps it out of child programs.
    TPortHandle Port(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!Port.Valid())
        return Port;
    if (::ioctl(Fd(Port.Get()), TIOCEXCL) != 0 || ::flock(Fd(Port.Get()), LOCK_EX | LOCK_NB) != 0) {
        // A flock held elsewhere fails with EWOULDBLOCK, which is told as EBUSY. errno is saved
        // across the close in Reset.
        const int Saved = errno == EWOULDBLOCK ? EBUSY : errno;
        Port.Reset();
        errno = Saved;
    }
    return Port;
}

// TIOCEXCL belongs to the terminal, not to this descriptor, and would keep
// every other program out after us.
bool ReleaseExclusive(TValue Port) { return ::ioctl(Fd(Port), TIOCNXCL) == 0; }

TSavedPortStatePtr SaveState(TValue Port) {
    // When GetLine fails, returning nullptr frees the state through its deleter.
    TSavedPortStatePtr State(new TSavedPortState{});
    if (!GetLine(Fd(Port), State->Settings))
        return nullptr;
    return State;
}

bool RestoreState(TValue Port, const TSavedPortState& State) { return SetLine(Fd(Port), State.Settings); }

// The kernel sizes its own queues.
bool SetQueues(TValue, std::uint32_t, std::uint32_t) { return true; }

// 128000 is not a standard Unix rate; termios2 with BOTHER sets it as it is.
bool ApplySettings(TValue Port, const TSerialLineSettings& Settings) {
    // The port's current settings are the starting point, so flags not named below stay as they
    // were.
    struct termios2 T = {};
    if (!GetLine(Fd(Port), T))
        return false;
    // Raw input: no break handling, parity marking, stripping, CR/LF translation or XON/XOFF.
    T.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    T.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    T.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Both directions' speed bits are cleared, so BOTHER below makes the kernel take c_ispeed and
    // c_ospeed as given.
    T.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    static const tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    // DataBits is clamped to 5 to 8, so the index stays 0 to 3 (8 gives CS8). CLOCAL ignores the
    // modem lines and CREAD turns on the receiver.
    T.c_cflag |= Sizes[std::clamp(Settings.DataBits, 5, 8) - 5] | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
    // 'N' and any other letter leave parity off. Mark and space use CMSPAR, with PARODD choosing
    // mark.
    switch (Settings.Parity) {
    case 'E':
        T.c_cflag |= PARENB;
        break;
    case 'O':
        T.c_cflag |= PARENB | PARODD;
        break;
    case 'M':
        T.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 'S':
        T.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (Settings.StopBits == 2)
        T.c_cflag |= CSTOPB;
    // Linux has no DTR/DSR handshake; only RTS/CTS is the kernel's to do.
    if (Settings.RtsCtsFlowControl)
        T.c_cflag |= CRTSCTS;
    T.c_ispeed = Settings.Baud;
    T.c_ospeed = Settings.Baud;
    // With VMIN and VTIME at 0, a read returns at once with whatever is there.
    T.c_cc[VMIN] = 0;
    T.c_cc[VTIME] = 0;
    return SetLine(Fd(Port), T);
}

bool ReadBaud(TValue Port, std::uint32_t& Baud) {
    struct termios2 T = {};
    if (!GetLine(Fd(Port), T))
        return false;
    // The output speed is reported. On the plain termios path, it is a standard rate or 0.
    Baud = T.c_ospeed;
    return true;
}

// The descriptor is non-blocking, and VMIN and VTIME are 0.
bool SetReadsNeverWait(TValue) { return true; }

bool RateMayDiffer(TValue Port) { return PlainTermiosOnly(Fd(Port)); }

bool BytesQueued(TValue Port, std::uint32_t& Count) {
    int Queued = 0;
    if (::ioctl(Fd(Port), FIONREAD, &Queued) != 0)
        return false;
    // A negative count from FIONREAD is taken as 0.
    Count = static_cast<std::uint32_t>(std::max(Queued, 0));
    return true;
}

bool HungUp(TValue Port) {
    struct pollfd P = {Fd(Port), POLLIN, 0};
    // The zero timeout makes this a check that never waits. The kernel reports hang-up, error and
    // invalid even when only POLLIN is asked for.
    return ::poll(&P, 1, 0) > 0 && (P.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool DiscardInput(TValue Port) { return ::ioctl(Fd(Port), TCFLSH, TCIFLUSH) == 0; }

namespace {

bool WaitFor(int Port, short Events, int TimeoutMs, bool& Ready) {
    struct pollfd P = {Port, Events, 0};
    int Result;
    do {
        // After EINTR, the poll is retried with the full timeout again.
        Result = ::poll(&P, 1, TimeoutMs);
    } while (Result < 0 && errno == EINTR);
    if (Result < 0)
        return false;
    Ready = Result > 0 && (P.revents & Events) != 0;
    // A hang-up or error without the awaited event fails with errno set to EIO, so WriteAll stops
    // instead of waiting again.
    if (Result > 0 && (P.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && !Ready) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool ReadSome(TValue Port, void* Buffer, std::uint32_t Wanted, std::uint32_t& Got) {
    // A single read on a non-blocking descriptor, which may return fewer bytes than Wanted.
    // ReadAvailable treats a short count as its code 12.
    const ssize_t Result = ::read(Fd(Port), Buffer, Wanted);
    if (Result < 0)
        return false;
    Got = static_cast<std::uint32_t>(Result);
    return true;
}

bool WriteAll(TValue Port, const void* Buffer, std::uint32_t Count) {
    const auto* Bytes = static_cast<const char*>(Buffer);
    std::uint32_t Written = 0;
    while (Written < Count) {
        const ssize_t Result = ::write(Fd(Port), Bytes + Written, Count - Written);
        if (Result > 0) {
            Written += static_cast<std::uint32_t>(Result);
            continue;
        }
        // EAGAIN, EINTR or a write of zero bytes waits on POLLOUT with no time limit; any other
        // error fails. Partial writes continue from the offset reached.
        if (Result < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        bool Ready = false;
        if (!WaitFor(Fd(Port), POLLOUT, -1, Ready))
            return false;
    }
    return true;
}

bool DevicePresent(const std::string& Path) { return ::access(Path.c_str(), F_OK) == 0; }

// /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*, each family sorted by number.
std::vector<std::string> DevicesPresent(const std::string& DeviceFolder) {
    // The folder is scanned once per family, so the families keep this order while each family
    // sorts by number: ttyUSB2 comes before ttyUSB10.
    static const char* const Families[] = {"ttyUSB", "ttyACM", "ttyS", "ttyAMA"};
    std::vector<std::string> Found;
    for (const char* Family : Families) {
        std::vector<std::pair<unsigned long, std::string>> Members;
        if (DIR* Folder = ::opendir(DeviceFolder.c_str())) {
            while (const dirent* Entry = ::readdir(Folder)) {
                const std::string Name = Entry->d_name;
                const std::string Prefix = Family;
                // The name must be longer than the prefix, so at least one digit follows.
                if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0)
                    continue;
                const std::string Digits = Name.substr(Prefix.size());
                // Only one to six digits after the prefix are accepted, so names such as ttySAC0
                // are not counted among ttyS.
                if (Digits.size() > 6 || !std::all_of(Digits.begin(), Digits.end(), ::isdigit))
                    continue;
                Members.emplace_back(std::stoul(Digits), DeviceFolder + "/" + Name);
            }
            ::closedir(Folder);
        }
        // The pairs sort by number first, then by path.
        std::sort(Members.begin(), Members.end());
        for (auto& Member : Members)
            Found.push_back(std::move(Member.second));
    }
    return Found;
}

std::uint8_t OwnPortNumber(const std::string&) { return 0; }

// With no system port path, PortTitle always shows the device path after the COM number.
std::string DefaultPortPath(std::uint8_t) { return {}; }

} // namespace SystemSerial

const TSerialPortSystem& TSerialPortSystem::Native() {
    // A function-local static, built once on first use; C++ makes that first construction
    // thread-safe.
    static const TSerialPortSystem System;
    return System;
}
