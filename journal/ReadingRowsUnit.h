// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackMonConstantsAndTypesUnit.h"
#include "SqliteUnit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Readings into reading_rows, gathered and put in many rows a statement:
// one statement a reading cost the journal's thread a third of its time.
// Flush before the transaction commits; after a failed one the writer
// closes the connection, and these rows go with it.
class TReadingRows {
  public:
    explicit TReadingRows(TSqliteDatabase& ADb) : Db(ADb) {}
    void Add(std::int64_t Key, std::int64_t ReceivedOffsetMs, std::int64_t ElapsedMs,
             const std::int32_t (&Millivolts)[1 + CellCount]);
    void Flush();

  private:
    static constexpr std::size_t Columns = 3 + 1 + CellCount;
    static constexpr std::size_t RowsAStatement = 32;
    void Insert(std::unique_ptr<TSqliteStatement>& Statement, std::size_t From, std::size_t Rows);

    TSqliteDatabase& Db;
    std::vector<std::array<std::int64_t, Columns>> Gathered;
    // Prepared once per connection: the full statement and the one-row one.
    std::unique_ptr<TSqliteStatement> Many, One;
};
