// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebHubUnit.h"

#include "JournalSchemaUnit.h"
#include "JsonTextUnit.h"
#include "ReadingMessagesUnit.h"
#include "StaleReadingsUnit.h"
#include "SystemProcessUnit.h"

namespace {

// Said by the session's own thread, not the recorder: kept apart from the
// kinds the journal knows.
constexpr const char* StaleKind = "web-stale";
// Only the 20 newest alarm events stay in the status; older ones drop off the front.
constexpr std::size_t KeptAlarms = 20;

std::string LinkJson(const std::string& State, const std::string& Text) {
    return "{\"state\":" + JsonString(State) + ",\"text\":" + JsonString(Text) + "}";
}

} // namespace

// Without an Id there is no id line, so the browser keeps its last event id for reconnecting.
std::string SseEvent(const char* Kind, const std::string& Data, const std::string& Id) {
    std::string Text = "event: ";
    Text += Kind;
    if (!Id.empty())
        Text += "\nid: " + Id;
    // The JSON holds no line ends, so it is one data line.
    Text += "\ndata: " + Data + "\n\n";
    return Text;
}

std::string ReadingEvent(const TJournalReading& Reading, std::int64_t SessionStartMs, std::int64_t Seq) {
    return SseEvent("reading", ReadingJson(Reading, Seq), EventIdText({SessionStartMs, Seq}));
}

TWebHub::TWebHub() : TWebHub(TOptions{}) {}

// The thread starts in the body, after Options and the other members are set, because Run reads
// them at once.
TWebHub::TWebHub(TOptions AOptions) : Options(AOptions) {
    Thread = std::thread([this] { Run(); });
}

// Stop is set under the lock so neither wait can miss it. Both condition variables are woken,
// freeing the hub's thread and any waiting stream, before the join.
TWebHub::~TWebHub() {
    {
        std::lock_guard Guard(Lock);
        Stop = true;
    }
    Wake.notify_all();
    Arrived.notify_all();
    Thread.join();
}

// ReadingsTotal counts every reading, including ones dropped here. When the queue is full only
// readings are dropped; other items are always queued, even past QueueCapacity. Dropped readings
// fold into one gap at the tail, so three in a row become TJournalGap{3}. Take then still advances
// the seq by three, which keeps numbers aligned with the journal. The thread is notified only when
// the queue goes from empty to one item, the one case in which it may be waiting for items.
bool TWebHub::Post(TJournalItem Item, bool) {
    // A replay's readings are never waited for here: a browser that missed
    // some reads them from the journal.
    {
        std::lock_guard Guard(Lock);
        Now.ReadingsTotal += std::holds_alternative<TJournalReading>(Item) ? 1 : 0;
        if (Queue.size() >= Options.QueueCapacity && std::holds_alternative<TJournalReading>(Item)) {
            ++Now.NotKept;
            if (auto* Gap = std::get_if<TJournalGap>(&Queue.back()))
                ++Gap->Readings;
            else
                Queue.push_back(TJournalGap{1});
            return false;
        }
        Queue.push_back(std::move(Item));
        if (Queue.size() != 1)
            return true;
    }
    Wake.notify_one();
    return true;
}

// Runs without the lock; StaleSaid is used nowhere else. Going to or from nullopt is always
// posted. A running count is posted only at multiples of 5: 3 and 4 are skipped, while 5 and 10
// are posted. Data returning is posted with an empty text, which Take turns into "connected".
void TWebHub::SetStale(std::optional<long> Seconds) {
    if (Seconds == StaleSaid)
        return;
    const bool Changed = Seconds.has_value() != StaleSaid.has_value();
    StaleSaid = Seconds;
    // A count going up is news for the page's line only every few seconds.
    if (Changed || (Seconds && *Seconds % 5 == 0))
        Post(TJournalEvent{UtcNowMs(), StaleKind, Seconds ? NoDataText(*Seconds) : std::string(), {}});
}

void TWebHub::SetActiveAlarms(std::vector<TActiveAlarm> Active) {
    std::lock_guard Guard(Lock);
    Now.Active = std::move(Active);
}

// Only this thread calls Take, and Take is the only writer of Now's session and link fields, so
// Take reads them without the lock. The gather wait ends only on Stop or timeout, because Post
// does not notify a queue that is not empty. A queue of GatherBelow or more items is taken at
// once. Streams are woken once per batch, after all of it is kept.
void TWebHub::Run() {
    NameThisThread("pm-webhub");
    std::unique_lock Guard(Lock);
    std::deque<TJournalItem> Batch;
    while (!Stop) {
        Wake.wait(Guard, [this] { return Stop || !Queue.empty(); });
        // One wake-up of this thread and of every stream for a burst of
        // readings rather than for each; a backlog is taken at once.
        if (Queue.size() < Options.GatherBelow)
            Wake.wait_for(Guard, Options.GatherFor, [this] { return Stop; });
        Batch.swap(Queue);
        Guard.unlock();
        // Encoded outside the lock; kept under it, a batch at a time.
        for (const TJournalItem& Item : Batch)
            Take(Item);
        Batch.clear();
        Guard.lock();
        Arrived.notify_all();
    }
}

void TWebHub::Take(const TJournalItem& Item) {
    std::visit([this](const auto& Each) { Take(Each); }, Item);
}

// Readings get an id of the session start and seq. Each event takes the next number, from 1.
// Beyond KeptEvents the oldest are dropped, so OldestNumber moves up.
void TWebHub::Keep(const char* Kind, const std::string& Data, std::int64_t Seq) {
    std::string Text = Seq >= 0 ? SseEvent(Kind, Data, EventIdText({Now.SessionStartMs, Seq})) : SseEvent(Kind, Data);
    std::lock_guard Guard(Lock);
    Events.push_back({++Made, Now.SessionStartMs, Seq, std::move(Text)});
    while (Events.size() > Options.KeptEvents)
        Events.pop_front();
}

void TWebHub::SetLink(const std::string& State, const std::string& Text) {
    {
        std::lock_guard Guard(Lock);
        Now.Link = State;
        Now.LinkText = Text;
    }
    Keep("link", LinkJson(State, Text));
}

// The status is reset before the start event is kept, so that event and every later one carry the
// new SessionStartMs. The link event follows it.
void TWebHub::Take(const TJournalSessionStart& Start) {
    {
        std::lock_guard Guard(Lock);
        Now.SessionStartMs = Start.UtcMs;
        Now.Open = true;
        Now.Source = Start.Source;
        Now.Device = Start.Device;
        Now.EndReason.clear();
        Now.Readings = 0;
        Now.LastReading.clear();
        Now.Latest.reset();
        Now.Alarms.clear();
    }
    Keep("session", "{\"start_ms\":" + std::to_string(Start.UtcMs) + ",\"source\":" + JsonString(Start.Source) +
                        ",\"device\":" + JsonString(Start.Device) + ",\"state\":\"started\"}");
    SetLink("connected", {});
}

void TWebHub::Take(const TJournalSessionEnd& End) {
    {
        std::lock_guard Guard(Lock);
        Now.Open = false;
        Now.EndReason = End.Reason;
    }
    Keep("session", "{\"start_ms\":" + std::to_string(Now.SessionStartMs) +
                        ",\"state\":\"ended\",\"reason\":" + JsonString(End.Reason) + "}");
    SetLink("ended", "Session " + End.Reason);
}

// The seq is the count before this reading, so a session's first reading is 0. Stored readings
// still use a seq and make an event, but leave LastReading and Latest as they were.
void TWebHub::Take(const TJournalReading& Reading) {
    const std::int64_t Seq = Now.Readings;
    std::string Json = ReadingJson(Reading, Seq);
    {
        std::lock_guard Guard(Lock);
        ++Now.Readings;
        // The latest values (the status, the metrics) are the live run's:
        // a stored log's readings are the past.
        if (!Reading.Stored) {
            Now.LastReading = Json;
            Now.Latest = Reading;
        }
    }
    Keep("reading", Json, Seq);
}

// Advances the seq past dropped readings without making an event, so NumberAfter finds a gap and
// the stream goes to the journal.
void TWebHub::Take(const TJournalGap& Gap) {
    std::lock_guard Guard(Lock);
    Now.Readings += Gap.Readings;
}

// Only the stale kind, disconnect, reconnect and alarm make anything here; any other kind is
// ignored. Only disconnects are counted.
void TWebHub::Take(const TJournalEvent& Event) {
    if (Event.Kind == StaleKind)
        return SetLink(Event.Text.empty() ? "connected" : "stale", Event.Text);
    if (Event.Kind == "disconnect") {
        {
            std::lock_guard Guard(Lock);
            ++Now.DisconnectsTotal;
        }
        return SetLink("disconnected", Event.Text);
    }
    if (Event.Kind == "reconnect")
        return SetLink("reconnected", Event.Text);
    if (Event.Kind != "alarm")
        return;
    std::string Json = EventJson(Event.UtcMs, Event.Kind, Event.Text);
    {
        std::lock_guard Guard(Lock);
        Now.Alarms.push_back(Json);
        if (Now.Alarms.size() > KeptAlarms)
            Now.Alarms.erase(Now.Alarms.begin());
    }
    Keep("alarm", Json);
}

std::uint64_t TWebHub::NextNumber() const {
    std::lock_guard Guard(Lock);
    return Made + 1;
}

std::uint64_t TWebHub::OldestNumber() const {
    std::lock_guard Guard(Lock);
    return Events.empty() ? Made + 1 : Events.front().Number;
}

// Scans the kept events of Id's session, oldest first. Say Id is seq 41: an event with seq 41
// gives its number plus 1, and if 41 fell out but 42 is kept, 42's number is given. A first kept
// reading of 43 or later gives nullopt, meaning the stream must read the journal. For seq -1, the
// first kept non-reading of that session is given, or reading 0. If neither is kept, the result is
// nullopt.
std::optional<std::uint64_t> TWebHub::NumberAfter(const TEventId& Id) const {
    std::lock_guard Guard(Lock);
    for (const TEvent& Event : Events) {
        if (Event.SessionStartMs != static_cast<std::int64_t>(Id.SessionStartMs))
            continue;
        // The session's first reading, or its start, when the stream saw
        // none of it; else the reading after the one it saw.
        if (Event.Seq > Id.Seq + 1)
            return std::nullopt;
        if (Id.Seq < 0 && Event.Seq < 0)
            return Event.Number;
        if (Event.Seq == Id.Seq)
            return Event.Number + 1;
        if (Event.Seq == Id.Seq + 1)
            return Event.Number;
    }
    return std::nullopt;
}

// The wait ends once the event numbered Cursor.Number exists, or on Until, Stop or Cancel. A
// timeout or an empty store returns Events with nothing appended. With the front at number 100 and
// Cursor.Number at 105, appending starts 5 events in. A cursor left at 0 is Behind whenever
// anything is kept.
TWebHub::TCollected TWebHub::Collect(TCursor& Cursor, std::string& Out, std::chrono::steady_clock::time_point Until,
                                     const std::atomic<bool>& Cancel) {
    std::unique_lock Guard(Lock);
    Arrived.wait_until(Guard, Until, [&] { return Stop || Cancel.load() || Made >= Cursor.Number; });
    if (Stop || Cancel.load())
        return TCollected::Stopped;
    if (Events.empty() || Cursor.Number > Made)
        return TCollected::Events;
    if (Cursor.Number < Events.front().Number)
        return TCollected::Behind;
    for (auto Event = Events.begin() + static_cast<std::ptrdiff_t>(Cursor.Number - Events.front().Number);
         Event != Events.end(); ++Event) {
        Out += Event->Text;
        if (Event->Seq >= 0)
            Cursor.Last = TEventId{Event->SessionStartMs, Event->Seq};
    }
    Cursor.Number = Made + 1;
    return TCollected::Events;
}

// Taking and releasing the lock first means any stream is either already waiting, so the notify
// reaches it, or has yet to check its predicate, where it will see Cancel.
void TWebHub::WakeStreams() {
    { std::lock_guard Guard(Lock); }
    Arrived.notify_all();
}

// A copy taken under the lock, so the caller reads it without racing the hub's thread.
TWebStatus TWebHub::Status() const {
    std::lock_guard Guard(Lock);
    return Now;
}

bool TWebHub::Stopping() const {
    std::lock_guard Guard(Lock);
    return Stop;
}
