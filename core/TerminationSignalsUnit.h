// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Turns the system's requests to stop into a call on the main thread, so
// the program can close its window the normal way, end its session and
// write its exit files. On Linux: SIGTERM, SIGINT and SIGHUP (logging out,
// Ctrl+C in a terminal, closing the terminal). On Windows: the console's
// Ctrl+C, Ctrl+Break, its close button, logging off and shutting down.
// Only one may exist at a time; the previous handling comes back when it
// goes.
class TTerminationSignals : public QObject {
  public:
    explicit TTerminationSignals(std::function<void()> OnSignal);
    ~TTerminationSignals() override;

    // What each system's implementation keeps.
    struct TState;

  private:
    std::function<void()> OnSignal;
    std::unique_ptr<TState> State;
};
