// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveLinkUnit.h"

#include "PortDiscoveryUnit.h"
#include "ProfileFileUnit.h"
#include "SerialCommUnit.h"
#include "SettingsKeysUnit.h"

// Any value other than 0 turns reconnecting on, and the 1 passed as the default keeps it on when
// the key is absent.
bool AutoReconnectEnabled(const QString& IniFileName) {
    return TProfileFile(IniFileName).ReadInteger(PortsSection, AutoReconnectKey, 1) != 0;
}

// Ports open through the native port system until UsePortSystem swaps it, which takes effect from
// the next Start.
TLiveLink::TLiveLink(TCommsSink ASink, TSay ASay)
    : Sink(std::move(ASink)), Say(std::move(ASay)), System(&TSerialPortSystem::Native()) {}

// Stop joins the comms thread before the port it reads is released.
TLiveLink::~TLiveLink() { Stop(); }

TSerialPortReader* TLiveLink::Port() const { return PortOpen.get(); }

// Stop runs first so that a running link has its thread joined before its port is replaced. If the
// open raises, the link stays stopped with Number 0. Resume is cleared so a fresh start never
// carries an earlier run's decode state.
void TLiveLink::Start(std::uint8_t ANumber, const std::string& Path, bool Reconnect) {
    Stop();
    PortOpen = OpenLivePortOrRaise(ANumber, Path, *System);
    if (!PortOpen->OpenWarning().empty())
        Say(PortOpen->OpenWarning(), "error", false);
    Number = ANumber;
    WatchedPath = PortOpen->DevicePath();
    Reconnecting = Reconnect;
    Resume = {};
    Comms = TPackMonCommsThread::Live(*PortOpen, Sink);
}

// WasDown is read before anything is cleared, because once Number is 0, Down() is false. It covers
// a loss already noticed (Comms gone) and one the thread has flagged that Tick has not seen yet.
bool TLiveLink::Stop() {
    const bool WasDown = Down() || (Comms && Comms->LinkLost());
    StopThread();
    PortOpen.reset();
    Number = 0;
    WatchedPath.clear();
    return WasDown;
}

// The thread is terminated and waited for before its decode state is read, so Resume holds a
// settled state for TryReopen to continue from.
void TLiveLink::StopThread() {
    if (!Comms)
        return;
    Comms->Terminate();
    Comms->WaitFor();
    Resume = Comms->DecodeStateNow();
    Comms.reset();
}

// A loss is handled first. Reopening is only tried on a later tick, once NoticeLoss has left Comms
// empty and Down() is true.
void TLiveLink::Tick() {
    if (Comms && Comms->LinkLost())
        NoticeLoss();
    else if (Down() && Reconnecting)
        TryReopen();
}

void TLiveLink::NoticeLoss() {
    StopThread();
    // Closed at once, so that the device node can go and come back.
    PortOpen.reset();
    // Cleared here, so that an open failure after this hang-up is said once again.
    ReopenFailureSaid = false;
    Say("monitor disconnected from " + PortTitle(Number, WatchedPath) +
            (Reconnecting ? "; it is opened again when it is back"
                          : "; choose the port again to go on ([Ports] AutoReconnect=0)"),
        "disconnect", true);
}

void TLiveLink::TryReopen() {
    // Only the device the user chose, by the path it was opened by.
    if (!System->DevicePresent(WatchedPath))
        return;
    try {
        PortOpen = OpenLivePortOrRaise(Number, WatchedPath, *System);
    } catch (const std::exception& Failure) {
        // Said once: udev may still be setting the node's permissions, and
        // trying again costs nothing.
        if (!std::exchange(ReopenFailureSaid, true))
            Say(PortTitle(Number, WatchedPath) + " is back but cannot be opened yet: " + FailureMessage(Failure),
                "error", false);
        // PortOpen stays empty, so Down() stays true and the next tick tries again.
        return;
    }
    // Resume was saved by StopThread in NoticeLoss, so decoding goes on where the lost thread left
    // it.
    Comms = TPackMonCommsThread::Live(*PortOpen, Sink, &Resume);
    Say("monitor reconnected on " + PortTitle(Number, WatchedPath), "reconnect", false);
}
