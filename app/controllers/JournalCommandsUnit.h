// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QWidget;
class TFileCommands;
class TJournalWriter;
class TLiveSession;
class TReviewTools;
class TSessionsDialog;
class TSourceController;

// File > Sessions and File > Report: the kept sessions browsed, exported,
// deleted or opened into the chart, and the report of the session being
// recorded (else of the newest kept).
class TJournalCommands {
  public:
    struct TParts {
        QWidget& Window;
        TLiveSession& Session;
        TSourceController& Source;
        TReviewTools& Tools;
        TFileCommands& Files;
    };
    TJournalCommands(TParts AParts, QString AIniFileName, const std::function<void(TSessionsDialog&)>& ARunDialog);

    std::function<void(const std::exception& Failure)> FailureSeen;

    void Sessions();
    void WriteReport();
    // Shows the whole run of a kept session in the chart, ending any live
    // logging or replay first.
    void OpenSession(std::int64_t Session);
    // File > Import into Journal: a capture or a session CSV taken in as a
    // session of its own, on a thread of its own; what it did is said in
    // the Errors pane when it is done.
    void Import();
    // When the chosen file's session started (UTC ms), nothing when cancelled.
    std::function<std::optional<std::int64_t>(const QString& FileName)> AskImportStart;
    // An import under way (tests wait on it).
    bool Importing() const { return ImportBusy; }

  private:
    // The journal with everything posted to it written; raises when the
    // settings switch it off.
    TJournalWriter& RequireJournal() const;

    TParts Parts;
    QString SettingsFile;
    const std::function<void(TSessionsDialog&)>& RunDialog;
    bool ImportBusy = false;
    // What the import's last word checks for: gone with these commands.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
    std::jthread Importer;
};
