// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BrokerSupport.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"
#include "MqttPublisherUnit.h"
#include "PublishSettingsUnit.h"
#include "ReadingMessagesUnit.h"

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Base topic. Readings, status, stored readings, events, history and alarm states are published
// under subtopics of it.
const std::string Topic = "bench/test";

TJournalReading Reading(std::int64_t Index) {
    TJournalReading Item;
    Item.ReceivedUtcMs = 1765000000000 + Index * 1000;
    Item.ElapsedMs = Index * 1000;
    Item.Millivolts[0] = 26400;
    for (int Cell = 0; Cell < CellCount; ++Cell)
        Item.Millivolts[1 + Cell] = 3300 + Cell;
    return Item;
}

// The readings' seq numbers in the order they first arrived; a reading
// sent again after a lost acknowledgement arrives twice, as QoS 1 allows.
std::vector<long> FirstArrivals(const std::vector<TMessage>& Messages) {
    std::vector<long> Seqs;
    for (const TMessage& Message : Messages) {
        if (Message.Topic != Topic + "/reading")
            continue;
        // The payload starts with {"seq":N, so the first colon is the one after seq, and stol
        // stops at the comma. For example, {"seq":7,... gives 7.
        const long Seq = std::stol(Message.Payload.substr(Message.Payload.find(':') + 1));
        if (std::find(Seqs.begin(), Seqs.end(), Seq) == Seqs.end())
            Seqs.push_back(Seq);
    }
    return Seqs;
}

bool HasSeq(const std::vector<TMessage>& Messages, long Seq) {
    const std::vector<long> Seqs = FirstArrivals(Messages);
    return std::find(Seqs.begin(), Seqs.end(), Seq) != Seqs.end();
}

// Collects the publisher's report lines, which arrive from another thread, under a mutex. WaitFor
// blocks for up to 30 s until some line contains the given text.
struct TLines {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Said;
    TMqttPublisher::TReport Report() {
        return [this](const std::string& Line) {
            std::lock_guard Guard(Lock);
            Said.push_back(Line);
            Changed.notify_all();
        };
    }
    bool WaitFor(const std::string& Part) {
        std::unique_lock Guard(Lock);
        // The predicate also runs before any wait, so a line reported before the call still
        // counts.
        return Changed.wait_for(Guard, 30s, [&] {
            return std::any_of(Said.begin(), Said.end(),
                               [&](const std::string& Line) { return Line.find(Part) != std::string::npos; });
        });
    }
};

TPublisherOptions Options(int Port) {
    TPublisherOptions Publish;
    Publish.Settings.Host = "127.0.0.1";
    Publish.Settings.Port = Port;
    Publish.Settings.Topic = Topic;
    Publish.ReachWithin = 0ms;
    return Publish;
}

// A hundred readings go out, then the broker stops while a hundred more are posted, then it
// restarts and a hundred more follow. Seq numbers 0 to 299 must first arrive in order, with QoS 1
// repeats allowed.
TEST(Publish, EveryReadingArrivesInOrderAcrossABrokerRestart) {
    TBroker Broker;
    TSubscriber Subscriber(Broker.Port(), Topic);
    ASSERT_TRUE(Subscriber.WaitSubscribed()) << Broker.Output();
    TLines Lines;
    {
        TMqttPublisher Publisher(Options(Broker.Port()), Lines.Report());
        Publisher.Post(TJournalSessionStart{1765000000000, "COM3", "/dev/ttyUSB0"});
        for (int I = 0; I < 100; ++I)
            Publisher.Post(Reading(I));
        // Waiting for seq 99 puts the broker's stop between the first and second hundred.
        ASSERT_TRUE(Subscriber.WaitFor([](const auto& Messages) { return HasSeq(Messages, 99); }));
        Broker.Stop();
        for (int I = 100; I < 200; ++I)
            Publisher.Post(Reading(I));
        // The publisher has noticed the broker is gone before it comes back.
        ASSERT_TRUE(Lines.WaitFor("has no broker"));
        Broker.Start();
        for (int I = 200; I < 300; ++I)
            Publisher.Post(Reading(I));
        Publisher.Post(TJournalEvent{1765000300000, "alarm", "Cell 5 below 3.000 V", {}});
        // The monitor's stored log is the past: not on the topic sensors take as now.
        TJournalReading Past = Reading(300);
        // The stored reading goes to /stored and not to /reading, so only seq 0 to 299 are
        // expected among the readings.
        Past.Stored = true;
        Publisher.Post(Past);
        ASSERT_TRUE(Subscriber.WaitFor([](const auto& Messages) { return HasSeq(Messages, 299); }))
            << FirstArrivals(Subscriber.Received()).size() << " readings arrived";
        ASSERT_TRUE(Lines.WaitFor("resumed"));
    }
    // The publisher went out of scope above, and the test expects its clean shutdown to leave
    // offline as the last status message.
    ASSERT_TRUE(Subscriber.WaitFor([](const auto& Messages) {
        return !Messages.empty() && Messages.back().Topic == Topic + "/status" && Messages.back().Payload == "offline";
    })) << "a clean end says offline";

    std::vector<long> Expected(300);
    std::iota(Expected.begin(), Expected.end(), 0);
    const std::vector<TMessage> Messages = Subscriber.Received();
    const std::vector<long> Arrived = FirstArrivals(Messages);
    // Finds the first place the arrivals differ, for the failure message; it shows -1 when Arrived
    // runs out first.
    const auto Apart = std::mismatch(Arrived.begin(), Arrived.end(), Expected.begin(), Expected.end());
    EXPECT_EQ(Arrived, Expected) << "first out of order at " << (Apart.first - Arrived.begin()) << ": "
                                 << (Apart.first != Arrived.end() ? *Apart.first : -1);
    EXPECT_EQ(Messages.front().Topic, Topic + "/status");
    EXPECT_EQ(Messages.front().Payload, "online");
    EXPECT_TRUE(std::any_of(Messages.begin(), Messages.end(), [](const TMessage& Message) {
        return Message.Topic == Topic + "/stored" && Message.Payload.find(R"("stored":true)") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(Messages.begin(), Messages.end(), [](const TMessage& Message) {
        return Message.Topic == Topic + "/event" &&
               Message.Payload == R"({"utc":"2025-12-06T05:51:40.000Z","kind":"alarm","text":"Cell 5 below 3.000 V"})";
    }));
    // Exactly two report lines: one for losing the broker and one for getting it back.
    ASSERT_EQ(Lines.Said.size(), 2u) << "one line when the broker went, one when it came back: " << Lines.Said.back();
    EXPECT_NE(Lines.Said[1].find("no readings were lost"), std::string::npos) << Lines.Said[1];
}

// With ten places and no broker, 25 readings are posted. The ten oldest are delivered once the
// broker is back, and the other 25 − 10 = 15 are reported once, as a count.
TEST(Publish, AFullQueueKeepsTheOldestAndSaysOnceHowManyWentMissing) {
    TBroker Broker;
    TSubscriber Subscriber(Broker.Port(), Topic);
    ASSERT_TRUE(Subscriber.WaitSubscribed());
    Broker.Stop();
    TLines Lines;
    TPublisherOptions Small = Options(Broker.Port());
    Small.QueueCapacity = 10;
    TMqttPublisher Publisher(Small, Lines.Report());
    ASSERT_TRUE(Lines.WaitFor("has no broker"));
    for (int I = 0; I < 25; ++I)
        Publisher.Post(Reading(I));
    Broker.Start();
    ASSERT_TRUE(Lines.WaitFor("resumed"));
    ASSERT_TRUE(Subscriber.WaitFor([](const auto& Messages) { return HasSeq(Messages, 9); }));
    EXPECT_EQ(FirstArrivals(Subscriber.Received()).size(), 10u);
    // Locked because the publisher thread could still add a line.
    std::lock_guard Guard(Lines.Lock);
    ASSERT_EQ(Lines.Said.size(), 3u);
    EXPECT_NE(Lines.Said[1].find("the queue is full (10 items)"), std::string::npos) << Lines.Said[1];
    EXPECT_NE(Lines.Said[2].find("15 readings could not be kept"), std::string::npos) << Lines.Said[2];
}

// A CA file that cannot be read stops publishing from starting, with the
// file named.
TEST(Publish, ACaFileThatCannotBeReadIsNamedAndPublishingDoesNotStart) {
    // No broker is running on 1883. Construction is expected to fail on the CA file before any
    // connection matters.
    TPublisherOptions Secure = Options(1883);
    Secure.Settings.CaFile = "/nonexistent/ca.pem";
    TLines Lines;
    try {
        TMqttPublisher Publisher(Secure, Lines.Report());
        FAIL() << "published without its CA file";
    } catch (const EPackMonException& Failure) {
        EXPECT_NE(std::string(Failure.what()).find("Publishing to 127.0.0.1:1883 cannot use /nonexistent/ca.pem: "),
                  std::string::npos)
            << Failure.what();
    }
}

// Reading 12 has elapsed 12.000 s; cell 5 is set to 3197 and cell 8 to 0. The spread counts fitted
// cells only: 3306 − 3197 = 109 mV, so 0.109. The pack minus the sum of the cells is 26400 − 23014
// = 3386 mV, so 3.386. Cell numbers in the JSON are 1-based.
TEST(Publish, AReadingBecomesJsonWithExactVoltsAndTheFittedCellsCompared) {
    TJournalReading Item = Reading(12);
    Item.Millivolts[5] = 3197;
    Item.Millivolts[8] = 0; // not fitted
    EXPECT_EQ(ReadingJson(Item, 7),
              R"({"seq":7,"utc":"2025-12-06T05:46:52.000Z","elapsed_s":12.000,"battery_V":26.400,)"
              R"("cells_V":[3.300,3.301,3.302,3.303,3.197,3.305,3.306,0.000],"spread_V":0.109,)"
              R"("lowest_cell":5,"highest_cell":7,"pack_minus_cells_V":3.386})");
    // Negative millivolts keep their sign and three decimals.
    EXPECT_EQ(MillivoltsText(-5), "-0.005");
    EXPECT_EQ(JsonString("a\"b\\\n"), R"("a\"b\\\u000a")");
}

TEST(PublishSettings, OffWithoutAHostAndOneLineForAnEntryThatCannotBeUsed) {
    QTemporaryDir Folder;
    const QString Ini = Folder.filePath(QStringLiteral("PackMon.Ini"));
    // Each call rewrites the whole settings file with a fresh [Publish] section and returns the
    // settings together with the problem line.
    const auto Read = [&](const std::string& Section) {
        std::ofstream(Ini.toStdString()) << "[Publish]\n" << Section;
        std::string Problem;
        const auto Settings = ReadPublishSettings(Ini, Problem);
        return std::make_pair(Settings, Problem);
    };
    // Without a Host, publishing is off, and that is not reported as a problem.
    const auto [Off, Quiet] = Read("Port=1\n");
    EXPECT_FALSE(Off);
    EXPECT_EQ(Quiet, "");
    const auto [Good, None] =
        Read("Host=broker\nPort=8883\nQoS=0\nPasswordFile=" + Folder.filePath(QStringLiteral("secret")).toStdString() +
             "\n");
    EXPECT_FALSE(Good) << "the password file is missing";
    EXPECT_EQ(None,
              "The settings file's [Publish] PasswordFile=" + Folder.filePath(QStringLiteral("secret")).toStdString() +
                  " cannot be read; readings are not published");
    // The password file ends in CRLF, and the value read back is expected without the line ending.
    std::ofstream(Folder.filePath(QStringLiteral("secret")).toStdString()) << "s3cret\r\n";
    const auto [Read2, NoProblem] = Read("Host=broker\nPort=8883\nQoS=0\nUsername=lab\nPasswordFile=" +
                                         Folder.filePath(QStringLiteral("secret")).toStdString() + "\n");
    ASSERT_TRUE(Read2) << NoProblem;
    EXPECT_EQ(Read2->Address(), "broker:8883");
    EXPECT_EQ(Read2->Password, "s3cret");
    // With no Topic entry, the topic read back is packmon/bench1.
    EXPECT_EQ(Read2->Topic, "packmon/bench1");
    EXPECT_EQ(Read("Host=b\nPort=70000\n").second,
              "The settings file's [Publish] Port=70000 is not a number from 1 to 65535; readings are not published");
    EXPECT_EQ(Read("Host=b\nQoS=3\n").second,
              "The settings file's [Publish] QoS=3 is not a number from 0 to 2; readings are not published");
    // A wildcard level such as "#" is refused as a topic.
    EXPECT_NE(Read("Host=b\nTopic=lab/#\n").second.find("Topic=lab/# is not a topic"), std::string::npos);
}

} // namespace

// --- Home Assistant discovery ---------------------------------------------------------

namespace {

// What Home Assistant's documented "{{ value_json.key }}" or
// "{{ value_json.key[n] }}" takes from a flat JSON object, as text.
std::string TemplateValue(const std::string& Template, const std::string& Json) {
    // "{{ value_json." is 14 characters and " }}" is 3, so the path is what lies between them,
    // such as cells_V[4]. After the key, At is moved past its two quotes and the colon. For
    // cells_V[4], the code steps past "[" and then four commas in
    // [3.300,3.301,3.302,3.303,3.197,...], and the value runs to the next comma, bracket or brace:
    // 3.197.
    const std::string Path = Template.substr(14, Template.size() - 17);
    const auto Bracket = Path.find('[');
    const std::string Key = Path.substr(0, Bracket);
    std::size_t At = Json.find("\"" + Key + "\":") + Key.size() + 3;
    if (Bracket != std::string::npos) {
        ++At; // past "["
        for (int Skip = std::stoi(Path.substr(Bracket + 1)); Skip > 0; --Skip)
            At = Json.find(',', At) + 1;
    }
    return Json.substr(At, Json.find_first_of(",]}", At) - At);
}

// Returns the first message whose topic matches exactly, or null if none does.
const TMessage* Find(const std::vector<TMessage>& Messages, const std::string& Wanted) {
    for (const TMessage& Message : Messages)
        if (Message.Topic == Wanted)
            return &Message;
    return nullptr;
}

// Retained messages come on subscribing; a message sent after that marks
// the end of them.
std::vector<TMessage> RetainedUnder(TBroker& Broker, const std::string& Prefix, const std::string& Name) {
    TSubscriber Late(Broker.Port(), Prefix, Name);
    EXPECT_TRUE(Late.WaitSubscribed());
    TPublisherOptions Marker = Options(Broker.Port());
    // The marker topic includes Name, so each call waits for its own marker.
    Marker.Settings.Topic = Prefix + "/end-" + Name;
    TLines Lines;
    TMqttPublisher End(Marker, Lines.Report());
    EXPECT_TRUE(Late.WaitFor([&](const auto& Messages) { return Find(Messages, Marker.Settings.Topic + "/status"); }));
    return Late.Received();
}

} // namespace

// Discovery configs are retained under the prefix, and each config's template reads the right
// value from a reading or the history. A cell at 0 mV gets no config, and a later publisher with
// Withdraw set removes every config.
TEST(HomeAssistant, ConfigsAreRetainedTheirTemplatesReadTheReadingAndDiscoveryOffTakesThemBack) {
    TBroker Broker;
    TLines Lines;
    TPublisherOptions With = Options(Broker.Port());
    With.Settings.Discovery = "homeassistant";
    With.Settings.Name = "Bench 7";
    TJournalReading Item = Reading(1);
    Item.Millivolts[5] = 3197;
    Item.Millivolts[8] = 0; // cell 8 not fitted
    {
        TMqttPublisher Publisher(With, Lines.Report());
        // Connected first: what a reading and an alarm change go out on their own.
        ASSERT_TRUE(ServeUntil([&] { return Publisher.Idle(); }, 30s));
        Publisher.Post(TJournalSessionStart{1765000000000, "COM3", "/dev/ttyUSB0"});
        Publisher.Post(Item);
        Publisher.SetAlarmStates({{"cell_low", 5}});
        TPackHistory History;
        // History.Cells[4] is cell 5. Its -1.9 mV a week is published in volts as -0.0019, while
        // cell 4 has no figure and is published as null.
        History.Charges.push_back({7, 0, 0, 0, 0, 41, 4, 412.0});
        History.Cells[4].MvPerWeek = -1.9;
        Publisher.SetHistory(History);
        ASSERT_TRUE(ServeUntil([&] { return Publisher.Idle(); }, 30s));
    }
    // Read back after the publisher has gone, so only retained messages are present.
    const std::vector<TMessage> Kept = RetainedUnder(Broker, "homeassistant", "ha1");
    const TMessage* Cell5 = Find(Kept, "homeassistant/sensor/bench_test/cell5/config");
    ASSERT_NE(Cell5, nullptr);
    EXPECT_EQ(
        Cell5->Payload,
        R"({"name":"Cell 5 voltage","unique_id":"packmon_bench_test_cell5","object_id":"packmon_bench_test_cell5",)"
        R"("state_topic":"bench/test/reading","value_template":"{{ value_json.cells_V[4] }}",)"
        R"("device_class":"voltage","unit_of_measurement":"V","state_class":"measurement",)"
        R"("suggested_display_precision":3,"availability_topic":"bench/test/status",)"
        R"("payload_available":"online","payload_not_available":"offline","device":{"identifiers":)"
        R"(["packmon_bench_test"],"name":"Bench 7","manufacturer":"PackMon","model":"Cell-voltage monitor"}})");
    EXPECT_EQ(TemplateValue("{{ value_json.cells_V[4] }}", ReadingJson(Item, 0)), "3.197");
    EXPECT_EQ(TemplateValue("{{ value_json.battery_V }}", ReadingJson(Item, 0)), "26.400");
    // Cell 8 reads 0, so no sensor is configured for it.
    EXPECT_EQ(Find(Kept, "homeassistant/sensor/bench_test/cell8/config"), nullptr) << "cell 8 is not fitted";
    EXPECT_NE(Find(Kept, "homeassistant/binary_sensor/bench_test/alarm_cell_low/config"), nullptr);
    const std::vector<TMessage> States = RetainedUnder(Broker, Topic, "states");
    // The history's sensors read the figures /metrics gives.
    ASSERT_NE(Find(States, Topic + "/history"), nullptr);
    const std::string Figures = Find(States, Topic + "/history")->Payload;
    for (const auto& [Object, Value] :
         {std::pair("cell5_drift", "-0.0019"), {"top_spread", "0.041"}, {"knee_lag", "412"}, {"cell4_drift", "null"}}) {
        const TMessage* Config = Find(Kept, "homeassistant/sensor/bench_test/" + std::string(Object) + "/config");
        ASSERT_NE(Config, nullptr) << Object;
        EXPECT_NE(Config->Payload.find(R"("state_topic":"bench/test/history")"), std::string::npos);
        const auto At = Config->Payload.find("{{ value_json.");
        const std::string Template = Config->Payload.substr(At, Config->Payload.find("}}", At) + 2 - At);
        EXPECT_EQ(TemplateValue(Template, Figures), Value) << Object << " in " << Figures;
    }
    ASSERT_NE(Find(States, Topic + "/alarm/cell_low"), nullptr);
    EXPECT_EQ(Find(States, Topic + "/alarm/cell_low")->Payload, "ON");
    EXPECT_EQ(Find(States, Topic + "/alarm/spread_high")->Payload, "OFF");

    // A publisher with Withdraw set and no discovery prefix is expected to remove the retained
    // configs.
    TPublisherOptions Off = Options(Broker.Port());
    Off.Settings.Withdraw = true;
    {
        TMqttPublisher Publisher(Off, Lines.Report());
        ASSERT_TRUE(ServeUntil([&] { return Publisher.Idle(); }, 30s));
    }
    for (const TMessage& Message : RetainedUnder(Broker, "homeassistant", "ha2"))
        EXPECT_FALSE(Message.Topic.ends_with("/config")) << Message.Topic << " is still there";
}

// A discovery prefix with a wildcard, or a device name with quotes, turns discovery off but leaves
// publishing on. An empty Discovery= entry instead sets Withdraw with no problem line.
TEST(PublishSettings, ADiscoveryOrNameOutsideTheRulesIsRefusedAndPublishingGoesOn) {
    QTemporaryDir Folder;
    const QString Ini = Folder.filePath(QStringLiteral("PackMon.Ini"));
    std::string Problem;
    ReplaceFileContents(Ini, "[Publish]\nHost=127.0.0.1\nDiscovery=home/+/x\n");
    auto Publish = ReadPublishSettings(Ini, Problem);
    ASSERT_TRUE(Publish);
    EXPECT_TRUE(Publish->Discovery.empty());
    EXPECT_EQ(Problem, "The settings file's [Publish] Discovery=home/+/x is not a discovery prefix (letters, digits, "
                       "\"_\", \"-\" and \"/\" levels); readings are published without Home Assistant discovery");
    ReplaceFileContents(Ini, "[Publish]\nHost=127.0.0.1\nDiscovery=homeassistant\nName=Bench \"7\"\n");
    Publish = ReadPublishSettings(Ini, Problem);
    ASSERT_TRUE(Publish);
    EXPECT_TRUE(Publish->Discovery.empty());
    EXPECT_NE(Problem.find("[Publish] Name=Bench \"7\" is not a device name"), std::string::npos) << Problem;
    ReplaceFileContents(Ini, "[Publish]\nHost=127.0.0.1\nDiscovery=\n");
    Publish = ReadPublishSettings(Ini, Problem);
    EXPECT_TRUE(Publish && Publish->Withdraw && Problem.empty());
}
