// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignalsUnit.h"

#include <QMetaObject>
#include <mutex>
#include <windows.h>

struct TTerminationSignals::TState {
    std::function<void()> Post;
};

namespace {

// The console calls its handler on a thread of its own. For a close, a log
// off or a shutdown the process ends as soon as the handler returns, so it
// waits (within the system's five seconds) until the main thread has ended
// the session and the receiver has gone.
std::mutex ReceiverLock;
TTerminationSignals::TState* Receiver = nullptr;
HANDLE Ended = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD Event) {
    {
        const std::lock_guard Hold(ReceiverLock);
        if (Receiver == nullptr)
            return FALSE;
        Receiver->Post();
    }
    if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(Ended, 4500);
    return TRUE;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> AOnSignal)
    : OnSignal(std::move(AOnSignal)), State(std::make_unique<TState>()) {
    State->Post = [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnSignal(); }, Qt::QueuedConnection);
    };
    const std::lock_guard Hold(ReceiverLock);
    if (Ended == nullptr)
        Ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(Ended);
    Receiver = State.get();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TTerminationSignals::~TTerminationSignals() {
    {
        const std::lock_guard Hold(ReceiverLock);
        Receiver = nullptr;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetEvent(Ended);
}
