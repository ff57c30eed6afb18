// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackMonConstantsAndTypesUnit.h"

// A monitor's stored log: the data records of a bulk transfer, from its
// bulk start to the bulk end or a time-value record. The monitor recorded
// them before the connection, at the interval the bulk start announced, so
// they are a part of the session of their own: timed from their own start,
// never given a clock time, never raising a live alarm. Every record after
// belongs to the live run.
class TStoredLog {
  public:
    // Every record in order: true for a data record of a stored log.
    bool Observe(const TReadingRecord& Reading) {
        if (Reading.Kind == rkBulkStart)
            Inside = true;
        else if (Reading.Kind == rkBulkEnd || Reading.Kind == rkTimeValue)
            Inside = false;
        return Inside && Reading.Kind == rkData;
    }
    bool InStoredLog() const { return Inside; }

  private:
    bool Inside = false;
};
