// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SqliteUnit.h"
#include "WebHubUnit.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// One browser's /api/live: from where it left off (the last event id it
// saw), every reading it missed, out of the journal while the hub no longer
// keeps them, then the hub's live events, in order and each once.
class TWebStream {
  public:
    // JournalFile empty: no journal, so only what the hub keeps is resent.
    TWebStream(TWebHub& AHub, std::string AJournalFile, std::optional<TEventId> After,
               const std::atomic<bool>& ACancel);
    // The next piece to send: events, or a keep-alive comment after a
    // quiet while. False at the end (the server or the hub stops).
    bool Next(std::string& Out);

    // Live pieces go out at most this often, so a page at the line rate
    // takes a few lines at a time.
    static constexpr std::chrono::milliseconds Pace{50};
    static constexpr std::chrono::seconds KeepAlive{15};

  private:
    // Readings of Resume's session after its seq, from the journal.
    bool FromJournal(std::string& Out);
    void CatchUp(std::string& Out);

    TWebHub& Hub;
    std::string JournalFile;
    const std::atomic<bool>& Cancel;
    std::unique_ptr<TSqliteDatabase> Db;
    std::optional<TEventId> Resume; // while catching up
    TWebHub::TCursor Cursor;
    bool Live = false;
    std::chrono::steady_clock::time_point LastSent{};
};
