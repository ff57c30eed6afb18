// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebStreamUnit.h"

#include "JournalSchemaUnit.h"
#include "JsonTextUnit.h"
#include "SessionsUnit.h"

#include <QFileInfo>
#include <algorithm>
#include <thread>

namespace {

// Enough for a quick first page, small enough to keep the stream moving.
constexpr std::int64_t JournalPiece = 2000;

TJournalReading AsJournalReading(const TSessionReading& Kept) {
    TJournalReading Reading;
    Reading.ReceivedUtcMs = Kept.ReceivedUtcMs;
    Reading.ElapsedMs = Kept.ElapsedMs;
    Reading.Stored = Kept.Stored;
    std::copy(std::begin(Kept.Millivolts), std::end(Kept.Millivolts), Reading.Millivolts);
    return Reading;
}

} // namespace

TWebStream::TWebStream(TWebHub& AHub, std::string AJournalFile, std::optional<TEventId> After,
                       const std::atomic<bool>& ACancel)
    : Hub(AHub), JournalFile(std::move(AJournalFile)), Cancel(ACancel), Resume(After) {
    if (!Resume) {
        Cursor.Number = Hub.NextNumber();
        Live = true;
    }
}

bool TWebStream::Next(std::string& Out) {
    while (!Cancel.load()) {
        if (!Live) {
            CatchUp(Out);
            if (Out.empty())
                continue;
            return true;
        }
        std::this_thread::sleep_until(LastSent + Pace);
        const auto Collected = Hub.Collect(Cursor, Out, std::chrono::steady_clock::now() + KeepAlive, Cancel);
        if (Collected == TWebHub::TCollected::Stopped)
            return false;
        if (Collected == TWebHub::TCollected::Behind) {
            // Too slow for what the hub keeps: the rest comes from the journal.
            if (Cursor.Last)
                Resume = Cursor.Last, Live = false;
            else
                Cursor.Number = Hub.OldestNumber();
            continue;
        }
        if (Out.empty())
            Out = ": keep-alive\n\n";
        LastSent = std::chrono::steady_clock::now();
        return true;
    }
    return false;
}

void TWebStream::CatchUp(std::string& Out) {
    if (const auto Number = Hub.NumberAfter(*Resume)) {
        Cursor = {*Number, Resume};
        Live = true;
        return;
    }
    if (FromJournal(Out))
        return;
    const TWebStatus Now = Hub.Status();
    if (Now.SessionStartMs == 0 || Now.SessionStartMs == Resume->SessionStartMs) {
        // What came next is kept nowhere (no journal, or one that failed):
        // the stream goes on with what the hub still has, or from now when
        // it had seen the newest already.
        const bool Newest = Now.SessionStartMs == Resume->SessionStartMs && Resume->Seq + 1 >= Now.Readings;
        Cursor = {Newest ? Hub.NextNumber() : Hub.OldestNumber(), Resume};
        Live = true;
        return;
    }
    // The stream's session has been sent to its end; the one running now
    // follows from its start, with its own start event while the hub has it.
    Resume = TEventId{Now.SessionStartMs, -1};
    if (Hub.NumberAfter(*Resume))
        return;
    Out += SseEvent("session", "{\"start_ms\":" + std::to_string(Now.SessionStartMs) +
                                   ",\"source\":" + JsonString(Now.Source) + ",\"device\":" + JsonString(Now.Device) +
                                   ",\"state\":\"started\"}");
}

bool TWebStream::FromJournal(std::string& Out) {
    if (JournalFile.empty() || !QFileInfo::exists(QString::fromStdString(JournalFile)))
        return false;
    try {
        if (!Db)
            Db = OpenJournalReader(JournalFile, JournalReaderBusyMs);
        const std::int64_t Session = SessionStartedAt(*Db, Resume->SessionStartMs);
        if (Session == 0)
            return false;
        const std::vector<TKeptReading> Rows = LoadReadingsFrom(*Db, Session, Resume->Seq + 1, JournalPiece);
        for (const TKeptReading& Row : Rows)
            Out += ReadingEvent(AsJournalReading(Row.Reading), Resume->SessionStartMs, Row.Seq);
        if (Rows.empty())
            return false;
        Resume->Seq = Rows.back().Seq;
        return true;
    } catch (const std::exception&) {
        // The journal is busy or away; the hub's events go on.
        Db.reset();
        return false;
    }
}
