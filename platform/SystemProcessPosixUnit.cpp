// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemProcessUnit.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

std::int64_t OwnProcessId() { return ::getpid(); }

// Signal 0 only tests for the process; EPERM means it exists but belongs to another user. A pid of
// 0 or below gives false.
bool ProcessRunning(std::int64_t Pid) { return Pid > 0 && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM); }

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void NameThisThread(const char* Name) { pthread_setname_np(pthread_self(), Name); }

// Sets the calling thread's timer slack to 1000 ns.
void SharpenThreadTimers() { prctl(PR_SET_TIMERSLACK, 1000UL); }
