// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// A kept session's HTML report, drawn by packmon-report (which has the
// window's chart code) into a private folder and read back. One at a time:
// a report takes a second of a core, and a browser must not be able to
// start many.
class TWebReports {
  public:
    TWebReports(std::string AProgram, std::string AJournalFile, std::string AIniFileName);
    // The report's HTML; raises with the reason when it cannot be made.
    std::string Report(std::int64_t Session);

  private:
    std::string Program, JournalFile, IniFileName;
    std::mutex OneAtATime;
};
