// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadingRowsUnit.h"

#include <string>

// Stores key, offset, elapsed time, then each series' millivolts. Every 32 rows go out in one
// multi-row insert, and the buffer is emptied.
void TReadingRows::Add(std::int64_t Key, std::int64_t ReceivedOffsetMs, std::int64_t ElapsedMs,
                       const std::int32_t (&Millivolts)[1 + CellCount]) {
    std::array<std::int64_t, Columns>& Row = Gathered.emplace_back();
    Row[0] = Key;
    Row[1] = ReceivedOffsetMs;
    Row[2] = ElapsedMs;
    for (int Value = 0; Value <= CellCount; ++Value)
        Row[std::size_t(3 + Value)] = Millivolts[Value];
    if (Gathered.size() == RowsAStatement) {
        Insert(Many, 0, RowsAStatement);
        Gathered.clear();
    }
}

// Leftovers of fewer than 32 rows go out one at a time through the one-row statement, so only two
// statement shapes are ever prepared.
void TReadingRows::Flush() {
    for (std::size_t Row = 0; Row < Gathered.size(); ++Row)
        Insert(One, Row, 1);
    Gathered.clear();
}

// The statement is prepared on first use with Rows rows, so later calls must pass the same Rows
// for it. Bind indexes run from 1 to Rows * Columns.
void TReadingRows::Insert(std::unique_ptr<TSqliteStatement>& Statement, std::size_t From, std::size_t Rows) {
    if (!Statement) {
        std::string Sql = "INSERT INTO reading_rows VALUES";
        for (std::size_t Row = 0; Row < Rows; ++Row) {
            Sql += Row == 0 ? "(?" : ", (?";
            for (std::size_t Column = 1; Column < Columns; ++Column)
                Sql += ", ?";
            Sql += ")";
        }
        Statement = std::make_unique<TSqliteStatement>(Db, Sql.c_str());
    }
    int Index = 1;
    for (std::size_t Row = From; Row < From + Rows; ++Row)
        for (const std::int64_t Value : Gathered[Row])
            Statement->Bind(Index++, Value);
    Statement->Run();
}
