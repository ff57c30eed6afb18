// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignalsUnit.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only do async-signal-safe work: it writes one byte into
// a socket whose other end the main thread's event loop watches.
int SignalSocket[2] = {-1, -1};
constexpr std::array<int, 3> HandledSignals = {SIGTERM, SIGINT, SIGHUP};
struct sigaction PreviousActions[HandledSignals.size()];

// errno is saved and restored because write may change it under the code the signal interrupted.
// The result is ignored, since a full socket only means a wake-up is already pending.
extern "C" void OnTerminationSignal(int) {
    const int SavedErrno = errno;
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Ignored = ::write(SignalSocket[0], &Byte, 1);
    errno = SavedErrno;
}

} // namespace

struct TTerminationSignals::TState {
    explicit TState(int Socket) : Notifier(Socket, QSocketNotifier::Read) {}
    QSocketNotifier Notifier;
};

TTerminationSignals::TTerminationSignals(std::function<void()> AOnSignal) : OnSignal(std::move(AOnSignal)) {
    // Non-blocking ends keep the handler from ever blocking and let the drain loop stop once the
    // socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSocket) != 0)
        throw std::runtime_error("cannot create the signal socket");
    State = std::make_unique<TState>(SignalSocket[1]);
    QObject::connect(&State->Notifier, &QSocketNotifier::activated, this, [this] {
        // Draining every byte stops the notifier from firing again, so signals that arrive
        // together give one OnSignal call.
        char Bytes[16];
        while (::read(SignalSocket[1], Bytes, sizeof Bytes) > 0) {
        }
        OnSignal();
    });
    // The handlers go in only after the socket and notifier exist, so a signal never writes to -1.
    struct sigaction Action = {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (std::size_t I = 0; I < HandledSignals.size(); ++I)
        ::sigaction(HandledSignals[I], &Action, &PreviousActions[I]);
}

TTerminationSignals::~TTerminationSignals() {
    // The previous actions come back first, so no signal writes into a socket being closed, and
    // the notifier goes before its descriptor is closed.
    for (std::size_t I = 0; I < HandledSignals.size(); ++I)
        ::sigaction(HandledSignals[I], &PreviousActions[I], nullptr);
    State.reset();
    ::close(SignalSocket[0]);
    ::close(SignalSocket[1]);
    SignalSocket[0] = SignalSocket[1] = -1;
}
