// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackHistoryStoreUnit.h"

#include <QString>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

// ?from= and ?to= of /api/history, each a date or a date and time with its
// zone (40 characters at most); empty when either is not.
std::optional<THistoryRange> HistoryRangeOf(const std::optional<std::string>& From,
                                            const std::optional<std::string>& To);

// The pack history for the dashboard's /api/history and for /metrics, from
// the journal and the settings file's [History]. Any of the server's
// threads; each call opens the journal itself.
class TWebHistory {
  public:
    TWebHistory(std::string AJournalFile, const std::string& IniFileName);
    // Every session that started in the range (a journal not there yet
    // holds none).
    TPackHistory Between(const THistoryRange& Range) const;
    // The whole history for a scrape, worked out at most once a minute:
    // Prometheus asks every few seconds, and the history changes with a
    // phase, not a reading.
    TPackHistory Latest();

  private:
    std::string JournalFile;
    QString JournalPath, IniFile;
    std::mutex Lock;
    std::optional<TPackHistory> Kept;
    std::chrono::steady_clock::time_point KeptAt;
};
