// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebApiUnit.h"

#include "JournalSchemaUnit.h"
#include "JsonTextUnit.h"
#include "ReadingMessagesUnit.h"

namespace {

// Gives the JSON literal null for a missing value; otherwise the millivolts are written as volts
// by MillivoltsText.
std::string OptionalVolts(const std::optional<std::int64_t>& Millivolts) {
    return Millivolts ? MillivoltsText(*Millivolts) : std::string("null");
}

// Puts commas only between items, so an empty list gives an empty string and the caller's brackets
// make "[]".
std::string Joined(const std::vector<std::string>& Items) {
    std::string Text;
    for (const std::string& Item : Items)
        Text += (Text.empty() ? "" : ",") + Item;
    return Text;
}

} // namespace

std::string SessionsJson(const std::vector<TSessionSummary>& Sessions) {
    std::vector<std::string> Items;
    for (const TSessionSummary& Session : Sessions) {
        // Both the report and the CSV links are built from this base path, so they always name the
        // same session id as the "id" field.
        const std::string Path = "/api/sessions/" + std::to_string(Session.Id);
        // duration_s goes through MillivoltsText too: the same thousandths-to-units text turns
        // milliseconds into seconds. An empty end reason is written as null, not "".
        Items.push_back(
            "{\"id\":" + std::to_string(Session.Id) + ",\"started_utc\":\"" + IsoUtc(Session.StartedUtcMs) +
            "\",\"start_ms\":" + std::to_string(Session.StartedUtcMs) +
            ",\"duration_s\":" + MillivoltsText(Session.DurationMs) + ",\"source\":" + JsonString(Session.Source) +
            ",\"end_reason\":" + (Session.EndReason.empty() ? std::string("null") : JsonString(Session.EndReason)) +
            ",\"readings\":" + std::to_string(Session.Readings) + ",\"stored_readings\":" +
            std::to_string(Session.StoredReadings) + ",\"lowest_cell_V\":" + OptionalVolts(Session.LowestCellMv) +
            ",\"highest_cell_V\":" + OptionalVolts(Session.HighestCellMv) +
            ",\"per_minute\":" + (Session.Summarised ? "true" : "false") + ",\"report\":\"" + Path +
            "/report\",\"csv\":\"" + Path + "/readings.csv\"}");
    }
    return "{\"sessions\":[" + Joined(Items) + "]}";
}

// Writes one header of column names, then one array per reading in the same order. Limit is the
// page size the caller asked for, and it decides next_seq.
std::string ReadingsJson(std::int64_t Session, const std::vector<TKeptReading>& Readings, std::int64_t Limit) {
    std::string Text =
        "{\"session\":" + std::to_string(Session) + ",\"columns\":[\"seq\",\"utc_ms\",\"elapsed_s\",\"battery_V\"";
    // Cells are numbered from 1 in the names, following battery_V.
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        Text += ",\"cell" + std::to_string(Cell) + "_V\"";
    Text += ",\"stored\"],\"readings\":[";
    for (std::size_t Row = 0; Row < Readings.size(); ++Row) {
        const TKeptReading& Kept = Readings[Row];
        Text += Row > 0 ? ",[" : "[";
        Text += std::to_string(Kept.Seq) + "," + std::to_string(Kept.Reading.ReceivedUtcMs) + "," +
                MillivoltsText(Kept.Reading.ElapsedMs);
        // The array holds the pack voltage first, then each cell, which matches battery_V followed
        // by cell1_V onward.
        for (const std::int32_t Millivolts : Kept.Reading.Millivolts)
            Text += "," + MillivoltsText(Millivolts);
        Text += Kept.Reading.Stored ? ",1]" : ",0]";
    }
    // A page as long as Limit may have more after it. For example, with Limit 500 and 500 rows
    // whose last seq is 1499, next_seq is 1500. A shorter or empty page gives null. When exactly
    // Limit rows were left, the following request gets an empty page with null.
    const bool Full = static_cast<std::int64_t>(Readings.size()) >= Limit && !Readings.empty();
    return Text + "],\"next_seq\":" + (Full ? std::to_string(Readings.back().Seq + 1) : std::string("null")) + "}";
}

// SessionId is the journal's id. Zero or less is written as null even while a session runs.
std::string StatusJson(const TWebStatus& Status, std::int64_t SessionId, const std::string& Version) {
    std::string Session = "null";
    // SessionStartMs of 0 means no session has started, so "session" is null.
    if (Status.SessionStartMs != 0)
        Session = "{\"id\":" + (SessionId > 0 ? std::to_string(SessionId) : std::string("null")) +
                  ",\"start_ms\":" + std::to_string(Status.SessionStartMs) +
                  ",\"source\":" + JsonString(Status.Source) + ",\"device\":" + JsonString(Status.Device) +
                  ",\"open\":" + (Status.Open ? "true" : "false") +
                  ",\"end_reason\":" + (Status.EndReason.empty() ? std::string("null") : JsonString(Status.EndReason)) +
                  ",\"readings\":" + std::to_string(Status.Readings) + "}";
    // LastReading and each alarm are already JSON text and are spliced in as they are, not quoted.
    // An empty LastReading becomes null.
    return "{\"version\":" + JsonString(Version) + ",\"session\":" + Session +
           ",\"link\":{\"state\":" + JsonString(Status.Link) + ",\"text\":" + JsonString(Status.LinkText) +
           "},\"last_reading\":" + (Status.LastReading.empty() ? std::string("null") : Status.LastReading) +
           ",\"alarms\":[" + Joined(Status.Alarms) + "],\"not_kept\":" + std::to_string(Status.NotKept) + "}";
}
