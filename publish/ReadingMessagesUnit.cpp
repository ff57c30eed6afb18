// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadingMessagesUnit.h"

#include "JournalSchemaUnit.h"

// The sign is taken off through an unsigned magnitude, so even the most negative int64 negates
// without overflow. The fraction is padded to three digits: 3301 gives "3.301", -5 gives "-0.005",
// 12000 gives "12.000".
std::string MillivoltsText(std::int64_t Millivolts) {
    const bool Negative = Millivolts < 0;
    const std::uint64_t Magnitude =
        Negative ? 0 - static_cast<std::uint64_t>(Millivolts) : static_cast<std::uint64_t>(Millivolts);
    std::string Fraction = std::to_string(Magnitude % 1000);
    Fraction.insert(0, 3 - Fraction.size(), '0');
    return (Negative ? "-" : "") + std::to_string(Magnitude / 1000) + "." + Fraction;
}

std::string ReadingJson(const TJournalReading& Reading, std::int64_t Seq) {
    std::string Cells;
    int Lowest = -1, Highest = -1;
    std::int64_t CellSum = 0;
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        // Index 0 is the pack voltage; the CellCount cells follow from index 1.
        const std::int32_t Value = Reading.Millivolts[1 + Cell];
        Cells += (Cell > 0 ? "," : "") + MillivoltsText(Value);
        // A cell of zero or less is still printed in cells_V, but it counts toward neither the sum
        // nor the lowest or highest cell.
        if (Value <= 0)
            continue;
        CellSum += Value;
        // Strict comparisons keep the first cell on a tie: for 3300 and 3300, both lowest and
        // highest are cell 1.
        if (Lowest < 0 || Value < Reading.Millivolts[1 + Lowest])
            Lowest = Cell;
        if (Highest < 0 || Value > Reading.Millivolts[1 + Highest])
            Highest = Cell;
    }
    const auto CellNumber = [](int Cell) { return Cell < 0 ? std::string("null") : std::to_string(Cell + 1); };
    // Lowest and Highest are set together, so one test covers both. With no fitted cell, the
    // spread and the pack-minus-cells difference are null.
    const std::string Spread =
        Lowest < 0 ? "null" : MillivoltsText(Reading.Millivolts[1 + Highest] - Reading.Millivolts[1 + Lowest]);
    // elapsed_s reuses MillivoltsText to turn milliseconds into seconds with three decimals.
    // "stored" appears only when it is true.
    return "{\"seq\":" + std::to_string(Seq) + ",\"utc\":\"" + IsoUtc(Reading.ReceivedUtcMs) +
           "\",\"elapsed_s\":" + MillivoltsText(Reading.ElapsedMs) +
           ",\"battery_V\":" + MillivoltsText(Reading.Millivolts[0]) + ",\"cells_V\":[" + Cells +
           "],\"spread_V\":" + Spread + ",\"lowest_cell\":" + CellNumber(Lowest) +
           ",\"highest_cell\":" + CellNumber(Highest) + ",\"pack_minus_cells_V\":" +
           (Lowest < 0 ? std::string("null") : MillivoltsText(Reading.Millivolts[0] - CellSum)) +
           (Reading.Stored ? ",\"stored\":true}" : "}");
}

std::string EventJson(std::int64_t UtcMs, const std::string& Kind, const std::string& Text) {
    // Kind and Text go through JsonString, so quotes and control characters in an alarm text
    // cannot break the object.
    return "{\"utc\":\"" + IsoUtc(UtcMs) + "\",\"kind\":" + JsonString(Kind) + ",\"text\":" + JsonString(Text) + "}";
}
