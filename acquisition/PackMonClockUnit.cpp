// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackMonClockUnit.h"

#include "PackMonConstantsAndTypesUnit.h"
#include "SystemTimeUnit.h"

#include <QDateTime>

TPackMonClock::~TPackMonClock() = default;

namespace {

constexpr double UnixEpochAsDateTime = 25569.0; // 1970-01-01 in days since 1899-12-30
constexpr double MsecsPerDay = SecondsPerDay * 1000.0;

class TSystemClock final : public TPackMonClock {
  public:
    // Wall-clock time as a local date-time, counted in days like the value LocalDateTimeOfUtc
    // returns.
    double LocalNow() const override { return LocalDateTimeOfUtc(QDateTime::currentMSecsSinceEpoch()); }
    double MonotonicNow() const override { return MonotonicSeconds() / SecondsPerDay; }
};

} // namespace

double LocalDateTimeOfUtc(std::int64_t UtcMs) {
    const QDateTime At = QDateTime::fromMSecsSinceEpoch(UtcMs);
    // offsetFromUtc is read at that very instant, so a daylight-saving change applies per
    // timestamp; the sum is local milliseconds since the epoch.
    const double LocalMsecs = static_cast<double>(UtcMs) + 1000.0 * At.offsetFromUtc();
    // With offset 0, UtcMs 0 gives 25569.0, and 86,400,000 ms, one day later, gives 25570.0.
    return UnixEpochAsDateTime + LocalMsecs / MsecsPerDay;
}

const TPackMonClock& SystemClock() {
    // Built once, on the first call, and shared by every caller.
    static const TSystemClock Clock;
    return Clock;
}
