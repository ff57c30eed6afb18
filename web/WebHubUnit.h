// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AlarmsUnit.h"
#include "SessionSinkUnit.h"
#include "WebRequestUnit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the page shows before its first event, as /api/status gives it.
struct TWebStatus {
    std::int64_t SessionStartMs = 0; // 0: no session yet
    bool Open = false;
    std::string Source, Device, EndReason;
    std::int64_t Readings = 0; // seq of the next reading
    std::string Link = "none"; // connected, disconnected, reconnected, stale, ended
    std::string LinkText;
    std::string LastReading;         // its JSON, empty before the first
    std::vector<std::string> Alarms; // the latest alarm events' JSON, oldest first
    std::int64_t NotKept = 0;        // readings that found no room here
    // For the metrics: the latest reading as kept, the counts since the
    // program started, and the alarms raised now.
    std::optional<TJournalReading> Latest;
    std::int64_t ReadingsTotal = 0, DisconnectsTotal = 0;
    std::vector<TActiveAlarm> Active;
};

// The live side of the dashboard: a session sink that turns what the
// recorder posts into server-sent events, numbered as the journal numbers
// readings, and keeps the latest of them for the streams to read.
//
// Posting never waits: items wait in a bounded queue for the hub's thread,
// which encodes each event once for every stream. Streams read at their own
// pace on their own threads; one that falls behind the kept events goes
// back to the journal, and none of them slows the posting side.
class TWebHub final : public TSessionSink {
  public:
    struct TOptions {
        std::size_t QueueCapacity = 65536;
        // About a minute at the full line rate; the journal holds the rest.
        std::size_t KeptEvents = 16384;
        // How long an item waits for others to be taken with it, while
        // fewer than GatherBelow wait.
        std::chrono::milliseconds GatherFor{50};
        std::size_t GatherBelow = 64;
    };
    TWebHub();
    explicit TWebHub(TOptions AOptions);
    ~TWebHub() override;
    TWebHub(const TWebHub&) = delete;
    TWebHub& operator=(const TWebHub&) = delete;

    bool Post(TJournalItem Item, bool Wait = false) override;
    // The link has had no data for Seconds (as the status line says), or
    // has data again (nullopt); said only when it changes.
    void SetStale(std::optional<long> Seconds);
    // The alarms raised now, as the session's monitor has them.
    void SetActiveAlarms(std::vector<TActiveAlarm> Active);

    // Event numbers count every event the hub has made, from 1.
    // The number of the next event to be made.
    std::uint64_t NextNumber() const;
    // The oldest event still kept, or the next when none is.
    std::uint64_t OldestNumber() const;
    // Where a stream that saw reading Id goes on, when the kept events reach
    // back to it: the number after it. A reading of -1 asks for the
    // session's start.
    std::optional<std::uint64_t> NumberAfter(const TEventId& Id) const;
    // The events from Number on, appended to Out as the stream sends them,
    // waiting until Until (or Cancel) for one to come. Number moves past
    // what was appended; Last is the last reading's id.
    struct TCursor {
        std::uint64_t Number = 0;
        std::optional<TEventId> Last;
    };
    enum class TCollected { Events, Behind, Stopped };
    // Behind: Number fell out of what is kept, and nothing was appended.
    TCollected Collect(TCursor& Cursor, std::string& Out, std::chrono::steady_clock::time_point Until,
                       const std::atomic<bool>& Cancel);
    // Wakes the streams that wait, to look at their Cancel.
    void WakeStreams();
    TWebStatus Status() const;
    bool Stopping() const;

  private:
    struct TEvent {
        std::uint64_t Number = 0;
        std::int64_t SessionStartMs = 0;
        std::int64_t Seq = -1; // -1: not a reading
        std::string Text;
    };
    void Run();
    void Take(const TJournalItem& Item);
    void Take(const TJournalSessionStart& Start);
    void Take(const TJournalSessionEnd& End);
    void Take(const TJournalReading& Reading);
    void Take(const TJournalEvent& Event);
    void Take(const TJournalGap& Gap);
    void Keep(const char* Kind, const std::string& Data, std::int64_t Seq = -1);
    void SetLink(const std::string& State, const std::string& Text);

    TOptions Options;
    mutable std::mutex Lock;
    std::condition_variable Wake;    // the hub's thread: items came
    std::condition_variable Arrived; // the streams: events came
    std::deque<TJournalItem> Queue;
    std::deque<TEvent> Events;
    std::uint64_t Made = 0;
    bool Stop = false;
    TWebStatus Now;
    std::optional<long> StaleSaid;
    std::thread Thread;
};

// "event: reading\nid: 1765450000123:41\ndata: {…}\n\n"
std::string SseEvent(const char* Kind, const std::string& Data, const std::string& Id = {});
// The reading event a stream sends, from the journal or live alike.
std::string ReadingEvent(const TJournalReading& Reading, std::int64_t SessionStartMs, std::int64_t Seq);
