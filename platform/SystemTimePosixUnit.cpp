// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemTimeUnit.h"

#include <time.h>

double MonotonicSeconds() {
    timespec Now{};
    // CLOCK_BOOTTIME never steps and, unlike CLOCK_MONOTONIC, keeps counting through suspend.
    clock_gettime(CLOCK_BOOTTIME, &Now);
    // Nanoseconds become a fraction of a second: 1 s and 500000000 ns give 1.5.
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

std::tm CalendarParts(std::time_t Seconds, bool Local) {
    std::tm Parts{};
    if (Local)
        localtime_r(&Seconds, &Parts);
    else
        gmtime_r(&Seconds, &Parts);
    return Parts;
}
