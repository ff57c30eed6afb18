// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackMonConstantsAndTypesUnit.h"
#include "SerialPortSystemUnit.h"
#include "SimulatedMonitorUnit.h"
#include "SystemProcessUnit.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <windows.h>

namespace {

constexpr const char* LinePath = "PackMon/simulated-monitor";
// As much as a real driver's queue holds; past it the monitor waits.
constexpr std::size_t QueueLimit = 1 << 20;

// A serial line inside the program: what the monitor sends waits in a
// queue until the port reads it. The port's handle is a real one (an
// event), so closing it is what closing any port is.
class TInProcessLine final : public TSerialPortSystem {
  public:
    TPortHandle OpenExclusive(const std::string& Path) const override {
        const std::lock_guard Hold(Lock);
        if (Path != LinePath || Open) {
            SystemSerial::SetLastError(Path != LinePath ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
            return {};
        }
        Open = true;
        Queue.clear();
        return TPortHandle(reinterpret_cast<TValue>(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
    }
    bool ReleaseExclusive(TValue) const override {
        const std::lock_guard Hold(Lock);
        Open = false;
        return true;
    }
    TSavedPortStatePtr SaveState(TValue) const override { return nullptr; }
    bool RestoreState(TValue, const TSavedPortState&) const override { return true; }
    bool SetQueues(TValue, std::uint32_t, std::uint32_t) const override { return true; }
    bool ApplySettings(TValue, const TSerialLineSettings&) const override { return true; }
    bool SetReadsNeverWait(TValue) const override { return true; }
    bool ReadBaud(TValue, std::uint32_t& Baud) const override {
        Baud = 128000;
        return true;
    }
    bool BytesQueued(TValue, std::uint32_t& Count) const override {
        const std::lock_guard Hold(Lock);
        Count = static_cast<std::uint32_t>(Queue.size());
        return true;
    }
    bool HungUp(TValue) const override { return false; }
    bool ReadSome(TValue, void* Buffer, std::uint32_t Wanted, std::uint32_t& Got) const override {
        const std::lock_guard Hold(Lock);
        Got = static_cast<std::uint32_t>(std::min<std::size_t>(Wanted, Queue.size()));
        std::memcpy(Buffer, Queue.data(), Got);
        Queue.erase(0, Got);
        return true;
    }
    // The monitor reads nothing that is sent to it.
    bool WriteAll(TValue, const void*, std::uint32_t) const override { return true; }
    bool DevicePresent(const std::string& Path) const override { return Path == LinePath; }

    bool ReaderThere() const {
        const std::lock_guard Hold(Lock);
        return Open;
    }
    // False when the reader has gone or a stop came while the queue was full.
    bool Send(const std::string& Text, const std::atomic<bool>& Stop) const {
        for (;;) {
            {
                const std::lock_guard Hold(Lock);
                if (!Open)
                    return false;
                if (Queue.size() + Text.size() <= QueueLimit) {
                    Queue += Text;
                    return true;
                }
            }
            if (Stop)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    mutable std::mutex Lock;
    mutable std::string Queue;
    mutable bool Open = false;
};

} // namespace

struct TSimulatedMonitor::TState {
    TInProcessLine Line;
    std::string Path = LinePath;
    std::atomic<bool> Stop{false};
    std::thread Speaker;
};

namespace {

// As a monitor on a cable: nothing is sent while no one has the port open,
// and each opening starts afresh.
void Speak(const TInProcessLine& Line, const TSimulatorOptions& Options, const std::atomic<bool>& Stop) {
    const TLineWrite Write = [&Line, &Stop](const std::string& Text, bool Paced) {
        if (!Line.Send(Text, Stop))
            return false;
        if (Paced)
            std::this_thread::sleep_for(std::chrono::microseconds(Text.size() * 10 * 1000000 / 128000));
        return true;
    };
    long Index = 0;
    while (!Stop) {
        if (!Line.ReaderThere()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const TRunEnd End =
            SendMonitorRun(Write, Options, Stop, Index, true, -1, [&Line] { return Line.ReaderThere(); });
        if (End == TRunEnd::Done) {
            HoldLine(Options, Stop);
            return;
        }
    }
}

} // namespace

TSimulatedMonitor::TSimulatedMonitor(const TSimulatorOptions& Options) : State(std::make_unique<TState>()) {
    State->Speaker = std::thread([this, Options] {
        // Named so that the monitor's share of the time can be told apart.
        NameThisThread("pm-sim");
        Speak(State->Line, Options, State->Stop);
    });
}

TSimulatedMonitor::~TSimulatedMonitor() {
    State->Stop = true;
    State->Speaker.join();
}

const std::string& TSimulatedMonitor::DevicePath() const { return State->Path; }

const TSerialPortSystem& TSimulatedMonitor::PortSystem() const { return State->Line; }
