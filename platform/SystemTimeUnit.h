// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>

// Seconds on a clock that never steps and keeps counting while the machine
// sleeps: a laptop that sleeps through part of a run must not shift every
// later reading.
double MonotonicSeconds();

// A time in calendar parts, in this machine's zone or in UTC.
std::tm CalendarParts(std::time_t Seconds, bool Local);
