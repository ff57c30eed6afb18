// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionKeepingUnit.h"

#include "JournalSchemaUnit.h"
#include "JournalSettingsUnit.h"

TSessionKeeping::TSessionKeeping(const TPlace& Place, TReport Report) {
    std::string Problem;
    std::optional<TPublishSettings> Publish = ReadPublishSettings(Place.IniFileName, Problem);
    if (!Problem.empty())
        Report(Problem);
    if (Publish) {
        TPublisherOptions Options;
        Options.Settings = std::move(*Publish);
        try {
            Broker = std::make_unique<TMqttPublisher>(std::move(Options), Report);
        } catch (const EPackMonException& Failure) {
            Report(Failure.Message());
        }
    }
    const TJournalSettings Settings = ReadJournalSettings(Place.IniFileName);
    if (Settings.Enabled || !Place.JournalFile.empty()) {
        TJournalOptions Options;
        Options.FileName = Place.JournalFile.empty() ? JournalPathBeside(Place.IniFileName) : Place.JournalFile;
        Options.AppVersion = Place.AppVersion;
        Options.Retention = Settings.Retention;
        // Its problems are told where the history is shown.
        std::vector<std::string> HistoryProblems;
        Options.History = ReadHistorySettings(Place.IniFileName, HistoryProblems);
        // Home Assistant's history sensors; the journal's thread works the
        // figures out, so neither the comms nor the main thread waits.
        if (Broker && Broker->Discovering())
            Options.HistoryChanged = [Publisher = Broker.get()](const TPackHistory& H) { Publisher->SetHistory(H); };
        Writer = std::make_unique<TJournalWriter>(std::move(Options), Report);
        SessionRecorder.AddSink(*Writer);
    }
    if (Broker)
        SessionRecorder.AddSink(*Broker);
}

TSessionKeeping::~TSessionKeeping() {
    SessionRecorder.Detach();
    // The journal's thread tells the publisher; it ends first.
    Writer.reset();
    Broker.reset();
}
