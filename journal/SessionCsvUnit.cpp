// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionCsvUnit.h"

#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The sign is written apart from the digits, so -1234 gives "-1.234" and -5 gives "-0.005" without
// losing its minus.
std::string Volts(std::int32_t Millivolts) {
    char Text[24];
    std::snprintf(Text, sizeof Text, "%s%d.%03d", Millivolts < 0 ? "-" : "", std::abs(Millivolts) / 1000,
                  std::abs(Millivolts) % 1000);
    return Text;
}

// Formats milliseconds the same way: 61005 gives "61.005".
std::string Seconds(std::int64_t Milliseconds) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%s%lld.%03lld", Milliseconds < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(Milliseconds) / 1000),
                  static_cast<long long>(std::llabs(Milliseconds) % 1000));
    return Text;
}

// A note's text as one CSV field: quoted when it holds a comma, a quote or
// a line end.
std::string CsvText(const std::string& Text) {
    // Text holding no comma, quote or line end is returned as is. Otherwise it is wrapped in
    // quotes with each quote doubled, so a"b becomes "a""b".
    if (Text.find_first_of(",\"\r\n") == std::string::npos)
        return Text;
    std::string Quoted = "\"";
    for (char C : Text) {
        Quoted += C;
        if (C == '"')
            Quoted += '"';
    }
    return Quoted + '"';
}

} // namespace

// Stored readings get an empty UTC time and an empty note. Live ones get every note up to their
// receipt, joined with "; ".
void WriteSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const std::function<void(const std::string&)>& Write) {
    const std::vector<TKeptNote> Notes = KeptNotes(Db, Session);
    std::size_t NextNote = 0;
    // Each note goes with the first reading at or after it; one after the
    // last reading gets a row of its own.
    const auto NotesUpTo = [&](std::int64_t UtcMs) {
        std::string Field;
        for (; NextNote < Notes.size() && Notes[NextNote].UtcMs <= UtcMs; ++NextNote)
            Field += (Field.empty() ? "" : "; ") + Notes[NextNote].Text;
        return CsvText(Field);
    };
    std::string Text = "utc_time,elapsed_s,battery_V";
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        Text += ",cell" + std::to_string(Cell) + "_V";
    Text += ",note,segment\r\n";
    ForEachKeptReading(Db, Session, [&](const TSessionReading& Reading, std::int64_t) {
        if (!Reading.Stored)
            Text += IsoUtc(Reading.ReceivedUtcMs);
        Text += ',';
        Text += Seconds(Reading.ElapsedMs);
        for (std::int32_t Millivolts : Reading.Millivolts) {
            Text += ',';
            Text += Volts(Millivolts);
        }
        Text += ',';
        if (!Reading.Stored)
            Text += NotesUpTo(Reading.ReceivedUtcMs);
        Text += Reading.Stored ? ",stored\r\n" : ",live\r\n";
        // Text goes to Write in chunks of at least 65536 bytes instead of being held whole.
        if (Text.size() >= 1 << 16) {
            Write(Text);
            Text.clear();
        }
    });
    // A note after the last reading gets its time, then empty fields from elapsed through the
    // cells (2 + CellCount + 1 commas), then the note.
    for (; NextNote < Notes.size(); ++NextNote)
        Text += IsoUtc(Notes[NextNote].UtcMs) + std::string(2 + CellCount + 1, ',') + CsvText(Notes[NextNote].Text) +
                ",live\r\n";
    Write(Text);
}

void ExportSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const QString& FileName) {
    TReplacingFile File(FileName, TReplacingFile::TMessages::SystemText);
    WriteSessionCsv(Db, Session, [&File](const std::string& Text) { File.Write(Text); });
    // Commit comes only after every chunk has been written.
    File.Commit();
}
