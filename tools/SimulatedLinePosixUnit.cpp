// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedLinePosixUnit.h"

#include "PackMonConstantsAndTypesUnit.h"
#include "SerialPortSystemUnit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of Text, pacing it at 128000 baud (10 bits a byte) when Paced.
bool WriteAll(int Fd, const std::string& Text, bool Paced, const std::atomic<bool>& StopRequested) {
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t Result = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (Result < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (StopRequested)
                    return false;
                continue;
            }
            return false;
        }
        Done += static_cast<std::size_t>(Result);
    }
    if (Paced)
        std::this_thread::sleep_for(std::chrono::microseconds(Text.size() * 10 * 1000000 / 128000));
    return true;
}

TLineWrite WriterFor(int Fd, const std::atomic<bool>& Stop) {
    return [Fd, &Stop](const std::string& Text, bool Paced) { return WriteAll(Fd, Text, Paced, Stop); };
}

// Opens minus closes of the device node since the watch began.
void CountReaders(TSimulatedLine& Line) {
    alignas(inotify_event) char Events[4096];
    ssize_t Got;
    while ((Got = ::read(Line.Watch.Get(), Events, sizeof Events)) > 0)
        for (char* At = Events; At < Events + Got;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(At);
            if ((Event->mask & IN_OPEN) != 0)
                ++Line.Readers;
            if ((Event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
                Line.Readers = std::max(Line.Readers - 1, 0);
            At += sizeof(inotify_event) + Event->len;
        }
}

bool WaitForReader(TSimulatedLine& Line, const std::atomic<bool>& Stop) {
    for (CountReaders(Line); Line.Readers == 0 && !Stop; CountReaders(Line)) {
        pollfd Wait{Line.Watch.Get(), POLLIN, 0};
        ::poll(&Wait, 1, 50);
    }
    return !Stop;
}

} // namespace

TSimulatedLine OpenSimulatedLine() {
    int Monitor = -1, Device = -1;
    char Name[256] = {};
    if (::openpty(&Monitor, &Device, Name, nullptr, nullptr) != 0)
        throw EPackMonException(std::string("The simulated monitor cannot start: ") + std::strerror(errno));
    TSimulatedLine Line{TFileDescriptor(Monitor), TFileDescriptor(Device), {}, Name, 0};
    ::fcntl(Monitor, F_SETFD, FD_CLOEXEC);
    ::fcntl(Device, F_SETFD, FD_CLOEXEC);
    // A line nobody reads fills up: the monitor then waits in short steps
    // that see a stop, never in a write that would keep its program from
    // ending.
    ::fcntl(Monitor, F_SETFL, ::fcntl(Monitor, F_GETFL) | O_NONBLOCK);
    TSerialLineSettings Raw;
    Raw.Baud = 128000;
    SystemSerial::ApplySettings(Device, Raw);
    // Watched from before anyone can open it, so no reader is missed.
    Line.Watch.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!Line.Watch.Valid() || ::inotify_add_watch(Line.Watch.Get(), Name, IN_OPEN | IN_CLOSE) < 0)
        throw EPackMonException(std::string("The simulated monitor cannot watch its line: ") + std::strerror(errno));
    return Line;
}

void PointLink(const std::string& Link, const std::string& Target) {
    const std::string Fresh = Link + ".new";
    ::unlink(Fresh.c_str());
    if (::symlink(Target.c_str(), Fresh.c_str()) != 0 || ::rename(Fresh.c_str(), Link.c_str()) != 0)
        throw EPackMonException("The simulated monitor cannot point " + Link + " at " + Target + ": " +
                                std::strerror(errno));
}

void DrainSimulatedLine(const TSimulatedLine& Line, const std::atomic<bool>& Stop) {
    for (int Waited = 0; Line.Device.Valid() && Waited < 5000 && !Stop; Waited += 10) {
        int Queued = 0;
        if (::ioctl(Line.Device.Get(), FIONREAD, &Queued) != 0 || Queued == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool RunSimulatedMonitor(int Fd, const TSimulatorOptions& Options, const std::atomic<bool>& Stop) {
    long Index = 0;
    const TRunEnd End = SendMonitorRun(WriterFor(Fd, Stop), Options, Stop, Index, true, -1, {});
    if (End == TRunEnd::Done)
        HoldLine(Options, Stop);
    return End != TRunEnd::Failed;
}

bool RunSimulatedMonitor(TSimulatedLine& Line, const TSimulatorOptions& Options, const std::atomic<bool>& Stop) {
    long Index = 0;
    bool Fresh = true;
    long UnplugAt = Options.UnplugForSeconds >= 0 ? (Options.HangUpAfter >= 0 ? Options.HangUpAfter : 10) : -1;
    while (WaitForReader(Line, Stop)) {
        const TRunEnd End =
            SendMonitorRun(WriterFor(Line.Monitor.Get(), Stop), Options, Stop, Index, Fresh, UnplugAt, [&Line] {
                CountReaders(Line);
                return Line.Readers > 0;
            });
        switch (End) {
        case TRunEnd::Failed:
            return false;
        case TRunEnd::Done:
            HoldLine(Options, Stop);
            return true;
        case TRunEnd::ReaderLeft:
            // What the last reader left unread is not the next one's.
            ::tcflush(Line.Device.Get(), TCIFLUSH);
            Fresh = true;
            break;
        case TRunEnd::Unplugged: {
            DrainSimulatedLine(Line, Stop);
            // As udev does, the stable name goes with the device, so no
            // reader takes a new device that got the old number for it.
            ::unlink(Options.Link.c_str());
            // The reader sees the hang-up; the old device keeps its number
            // until the new one has its own, as a replugged adapter often
            // comes back under another name.
            Line.Monitor.Reset();
            const auto Away = std::chrono::seconds(Options.UnplugForSeconds);
            SleepUntil(Clock::now() + Away, Stop);
            // The monitor went on sampling: what it sent meanwhile is lost.
            if (!Options.Fast && Options.Rate == 0 && Options.IntervalMs > 0)
                Index += static_cast<long>(Away / std::chrono::milliseconds(Options.IntervalMs));
            TSimulatedLine Back = OpenSimulatedLine();
            PointLink(Options.Link, Back.DevicePath);
            Line = std::move(Back);
            Fresh = false;
            UnplugAt = -1;
            break;
        }
        }
    }
    return true;
}
