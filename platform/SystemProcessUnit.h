// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

std::int64_t OwnProcessId();
// True while a process of that id runs, ours to signal or not.
bool ProcessRunning(std::int64_t Pid);

// Whether standard output is a terminal that takes ANSI escapes (a status
// line rewritten in place); on Windows this switches the console's escape
// handling on.
bool OutputIsTerminal();

// Names the calling thread for top -H, a debugger or a crash dump; Name has
// at most 15 characters.
void NameThisThread(const char* Name);
// Short pauses on the calling thread end when asked: the default timer
// slack, on top of a virtual machine's own wake-up delay, would stretch
// every 20 ms pause and slow a replay.
void SharpenThreadTimers();
