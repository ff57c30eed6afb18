// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebHistoryUnit.h"

#include "JournalSchemaUnit.h"

#include <QFileInfo>
#include <QString>
#include <tuple>

// Each given parameter must parse, or the whole range is nullopt. An absent one leaves its bound
// unset, so no parameters at all give an open range. Through is false for From and true for To,
// and is passed to HistoryDateMs with the text. Text over 40 characters is refused without being
// parsed.
std::optional<THistoryRange> HistoryRangeOf(const std::optional<std::string>& From,
                                            const std::optional<std::string>& To) {
    THistoryRange Range;
    for (const auto& [Given, Bound, Through] :
         {std::tuple(&From, &Range.FromUtcMs, false), {&To, &Range.ToUtcMs, true}}) {
        if (!*Given)
            continue;
        *Bound = (*Given)->size() <= 40 ? HistoryDateMs(**Given, Through) : std::nullopt;
        if (!*Bound)
            return std::nullopt;
    }
    return Range;
}

TWebHistory::TWebHistory(std::string AJournalFile, const std::string& IniFileName)
    : JournalFile(std::move(AJournalFile)), JournalPath(QString::fromStdString(JournalFile)),
      IniFile(QString::fromStdString(IniFileName)) {}

// The [History] settings are re-read from the file on every call, and the problems they report are
// dropped here. A missing journal still gives a summarised empty history, so callers get the same
// shape either way.
TPackHistory TWebHistory::Between(const THistoryRange& Range) const {
    std::vector<std::string> Problems; // said where the settings are read for the run
    const THistorySettings Settings = ReadHistorySettings(IniFile, Problems);
    if (JournalFile.empty() || !QFileInfo::exists(JournalPath)) {
        TPackHistory None;
        SummarisePackHistory(None);
        return None;
    }
    // Each call opens its own reader with a busy timeout, so a journal being written is waited on
    // rather than failing at once.
    const auto Db = OpenJournalReader(JournalFile, JournalReaderBusyMs);
    return LoadPackHistory(*Db, Settings, Range);
}

// The lock is held through the load, so scrapes that arrive together wait for one load instead of
// each opening the journal. The cached copy is returned by value.
TPackHistory TWebHistory::Latest() {
    std::lock_guard Guard(Lock);
    const auto Now = std::chrono::steady_clock::now();
    if (!Kept || Now - KeptAt >= std::chrono::minutes(1)) {
        Kept = Between({});
        KeptAt = Now;
    }
    return *Kept;
}
