// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MqttPublisherUnit.h"

#include "JournalSchemaUnit.h"
#include "ReadingMessagesUnit.h"
#include "SystemProcessUnit.h"

#include <mosquitto.h>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr auto LoopTimeoutMs = 200;
constexpr auto NoBrokerRetry = std::chrono::milliseconds(1000);
constexpr auto DisconnectWithin = std::chrono::milliseconds(1000);
// How long new messages wait for those sent again after a reconnect: a
// client library that gave them up must not hold publishing for ever.
constexpr auto ResendWithin = std::chrono::seconds(10);
constexpr auto ResendCheck = std::chrono::milliseconds(500);

TMqttPublisher* Self(void* Data) { return static_cast<TMqttPublisher*>(Data); }

// What no broker would take; anything else is the link's trouble.
bool Unpublishable(int Result) {
    return Result == MOSQ_ERR_PAYLOAD_SIZE || Result == MOSQ_ERR_OVERSIZE_PACKET || Result == MOSQ_ERR_INVAL ||
           Result == MOSQ_ERR_MALFORMED_UTF8 || Result == MOSQ_ERR_QOS_NOT_SUPPORTED;
}

} // namespace

TMqttPublisher::TMqttPublisher(TPublisherOptions AOptions, TReport AReport)
    : Options(std::move(AOptions)), Report(std::move(AReport)), StatusTopic(Options.Settings.Topic + "/status"),
      ReadingTopic(Options.Settings.Topic + "/reading"), StoredTopic(Options.Settings.Topic + "/stored"),
      EventTopic(Options.Settings.Topic + "/event"), Client(Options.Settings, Options.InFlight, StatusTopic, this),
      Discovery(Options.Settings) {
    mosquitto* Library = Client.Get();
    mosquitto_connect_callback_set(Library, [](mosquitto*, void* Data, int Result) { Self(Data)->Connected(Result); });
    mosquitto_disconnect_callback_set(Library,
                                      [](mosquitto*, void* Data, int Result) { Self(Data)->Disconnected(Result); });
    mosquitto_publish_callback_set(Library, [](mosquitto*, void* Data, int) { Self(Data)->Acknowledged(); });
    Networker = std::thread(&TMqttPublisher::Network, this);
    Feeder = std::thread(&TMqttPublisher::Feed, this);
}

TMqttPublisher::~TMqttPublisher() {
    {
        std::lock_guard Guard(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Feeder.join();
    bool WasOnline = false;
    {
        // Set first, so the connection's end is not taken for a loss.
        std::lock_guard Guard(Lock);
        NetworkStop = true;
        WasOnline = Online;
        ++Outstanding;
    }
    // A clean end leaves no will behind: the status is said here.
    if (WasOnline)
        Publish(StatusTopic, "offline", true);
    mosquitto_disconnect(Client.Get());
    Changed.notify_all();
    Networker.join();
}

bool TMqttPublisher::Post(TJournalItem Item, bool) {
    std::unique_lock Guard(Lock);
    const bool IsReading = std::holds_alternative<TJournalReading>(Item);
    if (std::holds_alternative<TJournalSessionStart>(Item))
        NextSeq = 0;
    const std::int64_t Seq = IsReading ? NextSeq++ : 0;
    if (Queue.size() >= Options.QueueCapacity) {
        ++Dropped, ++DroppedTotal;
        if (!FullSaid) {
            FullSaid = true;
            ToSay.push_back("Publishing to " + Options.Settings.Address() + ": the queue is full (" +
                            std::to_string(Options.QueueCapacity) +
                            " items); newer readings are dropped and counted until the broker takes them again");
        }
        Say(Guard);
        return false;
    }
    // Only an empty queue can have the feeder waiting for an item.
    const bool Wake = Queue.empty();
    // The configs first, when this reading shows other cells fitted.
    if (const auto* Reading = std::get_if<TJournalReading>(&Item))
        QueueRetained(Discovery.ForReading(Reading->Millivolts));
    Queue.push_back({std::move(Item), Seq, {}});
    Guard.unlock();
    if (Wake)
        Changed.notify_all();
    return true;
}

void TMqttPublisher::QueueRetained(std::vector<TRetainedMessage> Messages) {
    for (TRetainedMessage& Message : Messages)
        Queue.push_back({TJournalEvent{}, 0, std::move(Message)});
}

void TMqttPublisher::SetAlarmStates(const std::vector<TActiveAlarm>& Active) {
    QueueDiscovery([&] { return Discovery.ForAlarms(Active); });
}

void TMqttPublisher::SetHistory(const TPackHistory& History) {
    QueueDiscovery([&] { return Discovery.ForHistory(History); });
}

void TMqttPublisher::QueueDiscovery(const std::function<std::vector<TRetainedMessage>()>& Messages) {
    if (!Discovery.On())
        return;
    std::unique_lock Guard(Lock);
    const bool Wake = Queue.empty();
    QueueRetained(Messages());
    Guard.unlock();
    if (Wake)
        Changed.notify_all();
}

std::int64_t TMqttPublisher::NotKeptTotal() {
    std::lock_guard Guard(Lock);
    return DroppedTotal;
}

std::size_t TMqttPublisher::QueueLength() {
    std::lock_guard Guard(Lock);
    return Queue.size();
}

bool TMqttPublisher::Idle() {
    std::lock_guard Guard(Lock);
    return Online && Queue.empty() && Outstanding == 0;
}

void TMqttPublisher::Say(std::unique_lock<std::mutex>& Guard) {
    std::vector<std::string> Lines = std::move(ToSay);
    ToSay.clear();
    if (Lines.empty() || !Report)
        return;
    Guard.unlock();
    for (const std::string& Line : Lines)
        Report(Line);
    Guard.lock();
}

void TMqttPublisher::NoteLoss(const std::string& Reason) {
    if (LossSaid)
        return;
    LossSaid = true;
    ToSay.push_back("Publishing to " + Options.Settings.Address() + " has no broker: " + Reason +
                    ". Readings wait (up to " + std::to_string(Options.QueueCapacity) +
                    ") and go out in order when it is back");
}

// --- The feeder: queued items become messages, a window's worth at a time ---

void TMqttPublisher::Feed() {
    NameThisThread("pm-mqtt-feed");
    std::unique_lock Guard(Lock);
    const auto Ready = [this] {
        return Stopping || (Online && !Resending && !Queue.empty() && Outstanding < Options.InFlight);
    };
    for (;;) {
        Changed.wait_for(Guard, ResendCheck, Ready);
        if (Resending && TClock::now() >= ResendUntil)
            Resending = false;
        if (Stopping)
            break;
        if (!Ready())
            continue;
        // A reading or two: more are gathered first, so that this thread,
        // the client's network loop and the broker wake once for a burst
        // rather than for every reading. A backlog goes out at once.
        if (Queue.size() < static_cast<std::size_t>(Options.InFlight) && Options.GatherFor.count() > 0 &&
            Changed.wait_for(Guard, Options.GatherFor, [this] { return Stopping; }))
            break;
        while (Ready() && !Stopping)
            if (!SendFront(Guard)) {
                // The link went between the check and the send: the item
                // waits for the next connection.
                Online = false;
            }
    }
    Drain(Guard);
}

void TMqttPublisher::Drain(std::unique_lock<std::mutex>& Guard) {
    const auto Deadline = TClock::now() + Options.DrainWithin;
    while (Online && (!Queue.empty() || Outstanding > 0)) {
        if (!Changed.wait_until(Guard, Deadline, [this] {
                return !Online || Outstanding == 0 || (!Queue.empty() && Outstanding < Options.InFlight);
            }))
            break;
        if (Online && !Queue.empty() && Outstanding < Options.InFlight && !SendFront(Guard))
            break;
    }
    std::int64_t Left = 0;
    for (const TQueued& Queued : Queue)
        Left += std::holds_alternative<TJournalReading>(Queued.Item) ? 1 : 0;
    if (Left > 0)
        ToSay.push_back("Publishing to " + Options.Settings.Address() + " ended with " + std::to_string(Left) +
                        " readings not sent");
    Say(Guard);
}

bool TMqttPublisher::SendFront(std::unique_lock<std::mutex>& Guard) {
    TQueued Next = std::move(Queue.front());
    Queue.pop_front();
    std::string Topic, Payload;
    const bool Retain = !Next.Retained.Topic.empty();
    if (Retain) {
        Topic = Next.Retained.Topic;
        Payload = Next.Retained.Payload;
    } else if (const auto* Reading = std::get_if<TJournalReading>(&Next.Item)) {
        // A stored log's readings are the past: sensors that take the
        // reading topic as now must not see them.
        Topic = Reading->Stored ? StoredTopic : ReadingTopic;
        Payload = ReadingJson(*Reading, Next.Seq);
    } else if (const auto* Event = std::get_if<TJournalEvent>(&Next.Item)) {
        Topic = EventTopic;
        Payload = EventJson(Event->UtcMs, Event->Kind, Event->Text);
    } else {
        // Session starts and ends are told by their own events.
        return true;
    }
    ++Outstanding;
    // Never under the lock: the client library's thread takes it in its calls.
    Guard.unlock();
    const int Result = Publish(Topic, Payload, Retain);
    Guard.lock();
    if (Result == MOSQ_ERR_SUCCESS)
        return true;
    if (!Unpublishable(Result)) {
        // At QoS 1 and 2 the client library keeps the message and sends it
        // first on return; at QoS 0 it is gone and waits here again.
        if (Options.Settings.QoS == 0) {
            --Outstanding;
            Queue.push_front(std::move(Next));
        }
        return false;
    }
    // A message the broker could never take (far too large): counted, not
    // tried for ever.
    --Outstanding;
    ++Dropped, ++DroppedTotal;
    return true;
}

int TMqttPublisher::Publish(const std::string& Topic, const std::string& Payload, bool Retain) {
    // The client library copies the payload and wakes its network loop.
    return mosquitto_publish(Client.Get(), nullptr, Topic.c_str(), static_cast<int>(Payload.size()), Payload.data(),
                             Options.Settings.QoS, Retain);
}

// --- The network loop, and the client library's calls from it ---------------

void TMqttPublisher::Network() {
    NameThisThread("pm-mqtt-net");
    const TPublishSettings& Settings = Options.Settings;
    bool Started = false;
    bool Up = false;
    std::unique_lock Guard(Lock);
    auto StopBy = TClock::time_point::max();
    while (TClock::now() < StopBy) {
        if (NetworkStop && StopBy == TClock::time_point::max()) {
            if (!Up)
                break;
            StopBy = TClock::now() + DisconnectWithin;
        }
        if (!Up && !NetworkStop) {
            Guard.unlock();
            const int Result =
                Started ? mosquitto_reconnect_async(Client.Get())
                        : mosquitto_connect_async(Client.Get(), Settings.Host.c_str(), Settings.Port, KeepAliveSeconds);
            Guard.lock();
            Started = true;
            Up = Result == MOSQ_ERR_SUCCESS;
            if (!Up) {
                LastError = MqttFailureText(Result);
                if (TClock::now() - Unreachable >= Options.ReachWithin)
                    NoteLoss(LastError);
                Say(Guard);
                Changed.wait_for(Guard, NoBrokerRetry, [this] { return NetworkStop; });
                continue;
            }
        }
        Guard.unlock();
        const int Result = mosquitto_loop(Client.Get(), LoopTimeoutMs, 1);
        Guard.lock();
        if (Result == MOSQ_ERR_SUCCESS && Connecting)
            Announce(Guard);
        if (Result != MOSQ_ERR_SUCCESS) {
            Up = false;
            if (NetworkStop)
                break;
            LastError = Result == MOSQ_ERR_NO_CONN || Result == MOSQ_ERR_CONN_LOST ? "the connection was lost"
                                                                                   : MqttFailureText(Result);
            if (TClock::now() - Unreachable >= Options.ReachWithin)
                NoteLoss(LastError);
            Say(Guard);
            Changed.wait_for(Guard, NoBrokerRetry, [this] { return NetworkStop; });
        }
    }
}

void TMqttPublisher::Connected(int Result) {
    std::unique_lock Guard(Lock);
    if (Result != 0) {
        LastError = mosquitto_connack_string(Result);
        NoteLoss(LastError);
        Say(Guard);
        return;
    }
    // Announced by the network loop once this call has returned: publishing
    // from inside the client library's call, while the feeder publishes too,
    // takes its locks in an order that can deadlock.
    Connecting = true;
}

void TMqttPublisher::Announce(std::unique_lock<std::mutex>& Guard) {
    Connecting = false;
    // What was in flight when the link went is sent again first by the
    // client library; new messages wait for it, so all arrive in order.
    Resending = Options.Settings.QoS > 0 && Outstanding > 0;
    ResendUntil = TClock::now() + ResendWithin;
    // Status messages are counted with the rest: the client library
    // acknowledges each, and the count tells when the link is quiet.
    ++Outstanding;
    Guard.unlock();
    Publish(StatusTopic, "online", true);
    Guard.lock();
    AnnounceDiscovery(Guard);
    Online = true;
    if (LossSaid) {
        ToSay.push_back(ResumedText("Publishing to " + Options.Settings.Address(), Dropped));
    }
    LossSaid = FullSaid = false;
    Dropped = 0;
    Say(Guard);
    Changed.notify_all();
}

void TMqttPublisher::AnnounceDiscovery(std::unique_lock<std::mutex>& Guard) {
    const std::vector<TRetainedMessage> Messages = Discovery.ForConnection();
    Outstanding += static_cast<std::int64_t>(Messages.size());
    Guard.unlock();
    for (const TRetainedMessage& Message : Messages)
        Publish(Message.Topic, Message.Payload, true);
    Guard.lock();
}

void TMqttPublisher::Disconnected(int) {
    std::unique_lock Guard(Lock);
    const bool WasOnline = Online;
    Online = Connecting = false;
    Unreachable = TClock::now();
    // Messages at QoS 0 that were in flight are gone; at QoS 1 and 2 the
    // client library keeps them and sends them again first on return.
    if (Options.Settings.QoS == 0)
        Outstanding = 0;
    if (WasOnline && !Stopping)
        NoteLoss("the connection was lost");
    Say(Guard);
    Guard.unlock();
    Changed.notify_all();
}

void TMqttPublisher::Acknowledged() {
    bool Wanted = false;
    {
        std::lock_guard Guard(Lock);
        // The feeder waits for an acknowledgement only with a full window or
        // for the messages sent again after a reconnect, and the end for the
        // last one: waking it for every reading would cost more than the
        // reading's own work.
        Wanted = Outstanding >= Options.InFlight || Stopping || (Resending && Outstanding <= 1);
        if (Outstanding > 0)
            --Outstanding;
        if (Outstanding == 0)
            Resending = false;
    }
    if (Wanted)
        Changed.notify_all();
}
