// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionKeepingUnit.h"

#include "JournalSchemaUnit.h"
#include "JournalSettingsUnit.h"

TSessionKeeping::TSessionKeeping(const TPlace& Place, TReport Report) {
    const TJournalSettings Settings = ReadJournalSettings(Place.IniFileName);
    if (Settings.Enabled || !Place.JournalFile.empty()) {
        TJournalOptions Options;
        Options.FileName = Place.JournalFile.empty() ? JournalPathBeside(Place.IniFileName) : Place.JournalFile;
        Options.AppVersion = Place.AppVersion;
        Options.Retention = Settings.Retention;
        // Its problems are told where the history is shown.
        std::vector<std::string> HistoryProblems;
        Options.History = ReadHistorySettings(Place.IniFileName, HistoryProblems);
        Writer = std::make_unique<TJournalWriter>(std::move(Options), Report);
        SessionRecorder.AddSink(*Writer);
    }
    std::string Problem;
    std::optional<TPublishSettings> Publish = ReadPublishSettings(Place.IniFileName, Problem);
    if (!Problem.empty())
        Report(Problem);
    if (Publish) {
        TPublisherOptions Options;
        Options.Settings = std::move(*Publish);
        try {
            Broker = std::make_unique<TMqttPublisher>(std::move(Options), Report);
            SessionRecorder.AddSink(*Broker);
        } catch (const EPackMonException& Failure) {
            Report(Failure.Message());
        }
    }
}

TSessionKeeping::~TSessionKeeping() {
    SessionRecorder.Detach();
    Broker.reset();
    Writer.reset();
}
