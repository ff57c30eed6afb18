// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemTimeUnit.h"

#include <windows.h>

// The performance counter goes on through sleep and hibernation and is
// never set; its rate is fixed at boot.
double MonotonicSeconds() {
    LARGE_INTEGER Rate{}, Now{};
    QueryPerformanceFrequency(&Rate);
    QueryPerformanceCounter(&Now);
    const auto Whole = Now.QuadPart / Rate.QuadPart;
    const auto Part = Now.QuadPart % Rate.QuadPart;
    return static_cast<double>(Whole) + static_cast<double>(Part) / static_cast<double>(Rate.QuadPart);
}

std::tm CalendarParts(std::time_t Seconds, bool Local) {
    std::tm Parts{};
    if (Local)
        localtime_s(&Parts, &Seconds);
    else
        gmtime_s(&Parts, &Seconds);
    return Parts;
}
