// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionsUnit.h"

#include <QString>
#include <functional>
#include <string>

// The session's readings as CSV: UTC time, elapsed seconds, then the pack
// and the cells in volts, with "." whatever the locale, the user's notes
// and the segment, "live" or "stored". A stored log's readings have no UTC
// time (the monitor did not say when it took them) and their elapsed time
// counts from the log's start. Replaces the file whole, so a failed export
// leaves no half file.
void ExportSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const QString& FileName);
// The same text, handed to Write a piece at a time.
void WriteSessionCsv(TSqliteDatabase& Db, std::int64_t Session, const std::function<void(const std::string&)>& Write);
