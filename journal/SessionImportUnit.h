// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// What an import did: the session it made (or the one that already holds
// the file), its readings, and lines to say (bad records skipped, a
// session it overlaps).
struct TImportOutcome {
    std::int64_t Session = 0;
    std::int64_t Readings = 0;
    bool AlreadyKept = false;
    std::vector<std::string> Lines;
};

// Takes a comms capture, an exit capture or a session CSV into the journal
// as a session of its own that started at StartedUtcMs, through the live
// path's rules (a cut or damaged record is skipped and said, a stored log
// kept apart). The same file a second time adds nothing: the journal
// remembers each file it took by its BLAKE2b-256 (as fast as reading it). Raises, naming the file's
// first bad line, for a file that is neither.
TImportOutcome ImportIntoJournal(const std::string& JournalFile, const QString& FileName, std::int64_t StartedUtcMs);
