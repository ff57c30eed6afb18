// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The dashboard's hub and streams across threads (run under ThreadSanitizer
// too): what the recorder posts reaches every stream in order, each once,
// numbered as the journal numbers it.

#include "WebHubUnit.h"
#include "WebMetricsUnit.h"
#include "WebStreamUnit.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

constexpr std::int64_t Start = 1765450000000;

TJournalReading Reading(std::int32_t Pack) {
    TJournalReading Item;
    Item.ReceivedUtcMs = Start + Pack;
    Item.Millivolts[0] = Pack;
    return Item;
}

// The seqs of the reading events in Text.
std::vector<std::int64_t> Seqs(const std::string& Text) {
    std::vector<std::int64_t> Found;
    for (std::size_t At = Text.find("\nid: "); At != std::string::npos; At = Text.find("\nid: ", At + 1)) {
        const auto Id = ParseEventId(Text.substr(At + 5, Text.find('\n', At + 5) - At - 5));
        if (Id)
            Found.push_back(Id->Seq);
    }
    return Found;
}

} // namespace

TEST(WebHub, StreamsOnOtherThreadsGetEveryReadingOnceInOrderNumberedAsTheJournalDoes) {
    TWebHub Hub;
    std::atomic<bool> Cancel{false};
    constexpr int Count = 3000;
    Hub.Post(TJournalSessionStart{Start, "COM3", "/dev/ttyUSB0"});
    // A reading that found no room in a sink is still numbered: the next is 2.
    Hub.Post(Reading(1));
    Hub.Post(TJournalGap{1});
    std::vector<std::vector<std::int64_t>> Seen(3);
    std::vector<std::thread> Readers;
    for (auto& Into : Seen)
        Readers.emplace_back([&Hub, &Cancel, &Into] {
            TWebStream Stream(Hub, {}, TEventId{Start, -1}, Cancel);
            std::string Piece;
            while (Into.size() < Count && Stream.Next(Piece)) {
                for (const std::int64_t Seq : Seqs(Piece))
                    Into.push_back(Seq);
                Piece.clear();
            }
        });
    for (int Pack = 2; Pack <= Count; ++Pack)
        Hub.Post(Reading(Pack));
    for (auto& Reader : Readers)
        Reader.join();
    std::vector<std::int64_t> Expected{0};
    for (std::int64_t Seq = 2; Seq <= Count; ++Seq)
        Expected.push_back(Seq);
    for (const auto& Into : Seen)
        EXPECT_EQ(Into, Expected);
    EXPECT_EQ(Hub.Status().Readings, Count + 1);
    TJournalReading Past = Reading(1);
    Past.Stored = true;
    Hub.Post(Past);
    for (int Tries = 0; Tries < 1000 && Hub.Status().Readings < Count + 2; ++Tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Hub.Status().Readings, Count + 2);
    EXPECT_EQ(Hub.Status().Latest->Millivolts[0], Count) << "a stored log's reading is not the latest";
}

TEST(WebMetrics, BeforeAnySessionAndDuringAReconnectTheLinkIsDownAndLabelsAreEscaped) {
    TWebMetrics Metrics;
    Metrics.Bench = "lab \"7\"\\a";
    std::string Text = MetricsText(Metrics);
    EXPECT_NE(Text.find("packmon_link_up{bench=\"lab \\\"7\\\"\\\\a\"} 0\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("packmon_battery_volts{"), std::string::npos);
    Metrics.Status.Open = true;
    Metrics.Status.Link = "disconnected";
    Metrics.Status.Latest = Reading(26400);
    Metrics.NowUtcMs = Start + 26400 + 12345;
    Text = MetricsText(Metrics);
    EXPECT_NE(Text.find("packmon_link_up{bench=\"lab \\\"7\\\"\\\\a\"} 0\n"), std::string::npos);
    EXPECT_NE(Text.find("packmon_battery_volts{bench=\"lab \\\"7\\\"\\\\a\"} 26.400\n"), std::string::npos);
    EXPECT_NE(Text.find("packmon_last_reading_age_seconds{bench=\"lab \\\"7\\\"\\\\a\"} 12.345\n"), std::string::npos);
    // No cell is fitted: none is listed, and no spread is made up.
    EXPECT_EQ(Text.find("packmon_cell_volts{"), std::string::npos);
    EXPECT_EQ(Text.find("packmon_cell_spread_volts"), std::string::npos);
}
