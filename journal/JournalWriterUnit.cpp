// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterUnit.h"

#include "JournalSchemaUnit.h"
#include "SystemProcessUnit.h"

#include <QFile>
#include <algorithm>

namespace {

// One more reading that could not be kept, counted where it stood, so the
// session's numbering shows the gap.
void CountNotKept(std::deque<TJournalItem>& Items) {
    // Drops in a row merge into the trailing gap: three readings lost one after another leave a
    // single TJournalGap{3}, and applying it later advances NextSeq by 3.
    if (auto* Gap = Items.empty() ? nullptr : std::get_if<TJournalGap>(&Items.back()))
        ++Gap->Readings;
    else
        Items.push_back(TJournalGap{1});
}

} // namespace

TJournalWriter::TJournalWriter(TJournalOptions AOptions, TReport AReport)
    : Options(std::move(AOptions)), Report(std::move(AReport)),
      Upkeeping(Options.Retention, Options.History, Options.HistoryChanged) {
    // Started in the body, after every member is built, since Run uses them at once.
    Thread = std::thread([this] { Run(); });
}

TJournalWriter::~TJournalWriter() {
    {
        std::lock_guard Guard(Lock);
        Stopping = true;
    }
    // Run leaves its loop only once the queue is empty, so queued items are written before join
    // returns. Room is woken too, so a Post waiting for room stops waiting.
    Wake.notify_all();
    Room.notify_all();
    Thread.join();
}

bool TJournalWriter::Post(TJournalItem Item, bool Wait) {
    std::unique_lock Guard(Lock);
    // Only readings are bounded by the capacity; events, gaps and session starts and ends are
    // always queued.
    if (Queue.size() >= Options.QueueCapacity && std::holds_alternative<TJournalReading>(Item)) {
        if (!Wait) {
            CountNotKept(Queue);
            ++NotKeptCount;
            return false;
        }
        // The writer is woken first, so it takes the full queue now instead of at the end of its
        // commit interval.
        Wake.notify_one();
        Room.wait(Guard, [this] { return Queue.size() < Options.QueueCapacity || Stopping; });
    }
    // After a wait that ended through Stopping, the item is still queued, even past capacity.
    Queue.push_back(std::move(Item));
    ++PostedCount;
    // The first item wakes a writer idling in its retry wait, which waits for a non-empty queue.
    // Half a queue (32768 items by default) makes it commit before the interval ends.
    if (Queue.size() == 1 || Queue.size() >= Options.QueueCapacity / 2)
        Wake.notify_one();
    return true;
}

void TJournalWriter::Flush() {
    std::unique_lock Guard(Lock);
    // Everything posted up to now; WrittenCount reaches it once Run has passed that batch to
    // Write, even if Write could only hold it.
    const std::uint64_t Target = PostedCount;
    // While FlushWanted is above 0, Run stops waiting out the commit interval as soon as anything
    // is queued.
    ++FlushWanted;
    Wake.notify_one();
    Written.wait(Guard, [&] { return WrittenCount >= Target; });
    --FlushWanted;
}

void TJournalWriter::Run() {
    // Named for top -H and for counting a thread's own time.
    NameThisThread("pm-journal");
    // At once, so that sessions a crash left open are ended at the start.
    EnsureOpen();
    std::unique_lock Guard(Lock);
    // Back-dated one interval, so the first wait's deadline has already passed and the first batch
    // is not held back.
    auto LastCommit = TClock::now() - Options.CommitInterval;
    std::deque<TJournalItem> Batch;
    for (;;) {
        // Gather for a commit interval unless asked to hurry.
        Wake.wait_until(Guard, LastCommit + Options.CommitInterval, [this] {
            return Stopping || Queue.size() >= Options.QueueCapacity / 2 || (FlushWanted > 0 && !Queue.empty());
        });
        // Upkeep runs only when nothing waits to be written, with the lock released so posting
        // threads are not blocked meanwhile.
        if (Queue.empty() && !Stopping && Db && Upkeeping.Due()) {
            // Nothing to write: the next fold, then look at the queue again.
            Guard.unlock();
            Upkeep();
            Guard.lock();
            continue;
        }
        if (Queue.empty()) {
            if (Stopping)
                break;
            // Nothing new: a failed journal is still tried again when its
            // time comes, so that what it holds is written and its return told.
            const bool Idle =
                !Wake.wait_for(Guard, Options.RetryInterval, [this] { return Stopping || !Queue.empty(); });
            if (Idle && Failing) {
                Guard.unlock();
                // Batch is empty here, so this Write only tries the open again and writes what is
                // held.
                Write(Batch);
                Guard.lock();
            }
            continue;
        }
        // Swapping with the empty Batch empties the queue. Upto is read under the same lock, so
        // WrittenCount covers exactly these items.
        Batch.swap(Queue);
        const std::uint64_t Upto = PostedCount;
        Room.notify_all();
        Guard.unlock();
        Write(Batch);
        Batch.clear();
        // Timed from the end of the write, so the next gathering gets a full interval.
        LastCommit = TClock::now();
        Guard.lock();
        WrittenCount = Upto;
        Written.notify_all();
    }
}

void TJournalWriter::Hold(std::deque<TJournalItem>& Batch) {
    for (TJournalItem& Item : Batch) {
        // Items are never dropped: a reading past a queue's worth of held readings becomes a gap
        // in Held, so the numbering still skips it.
        if (std::holds_alternative<TJournalReading>(Item) && HeldReadings >= Options.QueueCapacity) {
            CountNotKept(Held);
            ++NotKeptCount;
            continue;
        }
        HeldReadings += std::holds_alternative<TJournalReading>(Item) ? 1 : 0;
        Held.push_back(std::move(Item));
    }
}

// What cannot be written yet is held, up to a queue's worth of readings,
// and written when the journal returns; beyond that readings are counted.
void TJournalWriter::Write(std::deque<TJournalItem>& Batch) {
    // Every batch goes through Held, even when the journal is fine, so it is written after
    // anything held earlier.
    Hold(Batch);
    if (!EnsureOpen())
        return;
    try {
        WriteItems(Held);
        // Held is emptied only after a commit. On failure it stays whole and Fault closes the
        // connection, so the next try writes it again.
        Held.clear();
        HeldReadings = 0;
    } catch (const std::exception& Failure) {
        Fault(Failure);
    }
    // Published after each attempt, for RecordingSession on other threads.
    SessionRowShown = SessionRow;
    Upkeep();
}

void TJournalWriter::WriteItems(const std::deque<TJournalItem>& Batch) {
    // Rolled back whole on failure, and what it changed in memory undone,
    // so that the same items can be written again.
    const auto SavedOpen = SessionOpen;
    const auto SavedSession = Session;
    const auto SavedInterval = SessionInterval;
    const auto SavedSeq = NextSeq;
    const auto SavedRow = SessionRow;
    const auto SavedNotKept = NotKept;
    try {
        TSqliteTransaction Transaction(*Db);
        for (const TJournalItem& Item : Batch)
            std::visit([this](const auto& Each) { Apply(Each); }, Item);
        // Saved before the commit so the session's counts commit with its readings. The event
        // below sets Pending again, and that figure is saved with a later commit.
        SaveSessionSummary();
        // NotKept counts the gaps applied since the last commit that succeeded, including those
        // from earlier failed tries.
        if (NotKept > 0 && SessionOpen)
            Apply(TJournalEvent{UtcNowMs(), "journal", NotKeptText(NotKept), {}});
        // Flushed inside the transaction, so the rows commit with the rest.
        if (Rows)
            Rows->Flush();
        Transaction.Commit();
    } catch (...) {
        SessionOpen = SavedOpen, Session = SavedSession, SessionInterval = SavedInterval;
        // Pending is emptied because its figures came from the rolled-back transaction.
        NextSeq = SavedSeq, SessionRow = SavedRow, NotKept = SavedNotKept, Pending = {};
        throw;
    }
    // The return is told once, after the first commit that succeeds following a failure, with the
    // count of readings lost meanwhile.
    if (std::exchange(Failing, false))
        Report(ResumedText("Session journal", NotKept));
    else if (NotKept > 0)
        Report("Session journal fell behind; " + NotKeptText(NotKept));
    NotKept = 0;
}

bool TJournalWriter::EnsureOpen() {
    if (Db)
        return true;
    // After a failure, opening waits until NextAttempt; a damaged file that was moved aside leaves
    // Failing unchanged, so the next open comes at once.
    if (Failing && TClock::now() < NextAttempt)
        return false;
    try {
        Open();
        return true;
    } catch (const std::exception& Failure) {
        Fault(Failure);
        return false;
    }
}

void TJournalWriter::Open() {
    try {
        Db = OpenJournal(Options.FileName, Options.BusyTimeoutMs);
    } catch (const ESqliteError& Failure) {
        if (!Failure.Corrupt())
            throw;
        // Only a damaged file is moved aside. Close first drops any earlier connection and its
        // prepared rows, then a second open makes a new file; a failure there goes to the caller.
        Close();
        MoveAside();
        Db = OpenJournal(Options.FileName, Options.BusyTimeoutMs);
    }
    for (const std::string& Line : RecoverInterruptedSessions(*Db, OwnProcessId(), SessionRow))
        Report(Line);
    // The session's row went with a failed commit or a damaged file.
    if (SessionRow != 0 && !SessionRowExists(*Db, SessionRow))
        SessionRow = 0;
    // Makes retention and a look for folding due at once, and the history too when anyone listens.
    Upkeeping.Opened();
}

void TJournalWriter::Fault(const std::exception& Failure) {
    // Closed first, so the next EnsureOpen builds a new connection.
    Close();
    const auto* Sqlite = dynamic_cast<const ESqliteError*>(&Failure);
    if (Sqlite != nullptr && Sqlite->Corrupt()) {
        // Moved aside now; the next batch starts a new file at once.
        try {
            MoveAside();
            return;
        } catch (const std::exception& Moving) {
            // A move that fails is handled as a fault of its own.
            return Fault(Moving);
        }
    }
    NextAttempt = TClock::now() + Options.RetryInterval;
    // Told only on the first failure of a run; Failing stays set until a commit succeeds.
    if (std::exchange(Failing, true))
        return;
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Options.RetryInterval).count();
    Report("Session journal " + Options.FileName + " cannot be written: " + FailureMessage(Failure) +
           ". Readings are still shown; trying again every " + std::to_string(std::max<long long>(Seconds, 1)) + " s");
}

void TJournalWriter::Close() {
    // Rows goes first, because its prepared statements belong to this connection.
    Rows.reset();
    Db.reset();
}

void TJournalWriter::MoveAside() {
    // The name is the journal's own, followed by ".corrupt-" and the ISO UTC time in milliseconds,
    // so each move gets its own name.
    const std::string Aside = Options.FileName + ".corrupt-" + IsoUtc(UtcNowMs());
    const QString From = QString::fromStdString(Options.FileName);
    if (!QFile::rename(From, QString::fromStdString(Aside)))
        throw EPackMonException("Session journal " + Options.FileName + " is damaged and cannot be moved aside");
    // The log belongs to the damaged file; a new journal must not take it.
    QFile::rename(From + QStringLiteral("-wal"), QString::fromStdString(Aside + "-wal"));
    QFile::remove(From + QStringLiteral("-shm"));
    // The old file's session row is gone; the next reading or event inserts a new row in the new
    // file.
    SessionRow = 0;
    Report("Session journal " + Options.FileName + " was damaged; it was moved aside to " + Aside +
           " and a new journal started");
}

void TJournalWriter::EnsureSessionRow() {
    if (SessionRow != 0 || !SessionOpen)
        return;
    TSqliteStatement Insert(*Db, "INSERT INTO sessions(started_utc, source, device, interval_ms, app_version, pid,"
                                 " started_utc_ms) VALUES(?, ?, ?, ?, ?, ?, ?)");
    Insert.Bind(1, IsoUtc(Session.UtcMs)).Bind(2, Session.Source).Bind(3, Session.Device);
    Insert.Bind(4, SessionInterval).Bind(5, Options.AppVersion).Bind(6, OwnProcessId());
    Insert.Bind(7, Session.UtcMs);
    Insert.Run();
    // A new row begins new segments: Segment and LiveLine are cleared, so nothing saved for an
    // earlier row is carried into this one.
    SessionRow = Db->LastInsertId();
    Segment.reset();
    LiveLine = {};
}

void TJournalWriter::Apply(const TJournalGap& Gap) {
    NextSeq += Gap.Readings;
    NotKept += Gap.Readings;
}

void TJournalWriter::Apply(const TJournalReading& Reading) {
    // A seq is used even while no session is open.
    const std::int64_t Seq = NextSeq++;
    if (!SessionOpen)
        return;
    EnsureSessionRow();
    if (!Rows)
        Rows = std::make_unique<TReadingRows>(*Db);
    // The key is the row shifted left 32 bits plus the seq: session 3, seq 5 gives 12884901888 + 5
    // = 12884901893.
    Rows->Add(FirstReadingKey(SessionRow) | Seq, Reading.ReceivedUtcMs - Session.UtcMs, Reading.ElapsedMs,
              Reading.Millivolts);
    ++Pending.Readings;
    Pending.LastUtcMs = Reading.ReceivedUtcMs;
    TakeIntoSegment(Reading, Seq);
    // The session's lowest and highest are the live run's, as shown live.
    if (!Reading.Stored && Segment->Lowest) {
        Pending.Lowest = std::min(Pending.Lowest.value_or(*Segment->Lowest), *Segment->Lowest);
        Pending.Highest = std::max(Pending.Highest.value_or(*Segment->Highest), *Segment->Highest);
    }
}

void TJournalWriter::TakeIntoSegment(const TJournalReading& Reading, std::int64_t Seq) {
    // A stored log, or the monitor's elapsed time starting again (a time
    // value, a reconnect, the next stored log), begins a segment.
    if (!Segment || Segment->Stored != Reading.Stored || Reading.ElapsedMs < Segment->LastElapsedMs) {
        // The segment being closed is saved before it is replaced.
        SaveSegment();
        Segment = TSegmentRow{};
        Segment->FirstSeq = Seq;
        Segment->Stored = Reading.Stored;
        Segment->IntervalMs = SessionInterval;
    }
    const std::int64_t At =
        Reading.Stored ? Reading.ElapsedMs : LiveLine.Place(Reading.ReceivedUtcMs, Reading.ElapsedMs);
    if (Segment->Readings++ == 0)
        Segment->FirstMs = At;
    Segment->LastMs = At;
    Segment->LastElapsedMs = Reading.ElapsedMs;
    for (int Cell = 1; Cell <= CellCount; ++Cell) {
        const std::int64_t Mv = Reading.Millivolts[Cell];
        // A cell reading 0 or less is skipped, so it never becomes the lowest.
        if (Mv <= 0)
            continue;
        Segment->Lowest = std::min(Segment->Lowest.value_or(Mv), Mv);
        Segment->Highest = std::max(Segment->Highest.value_or(Mv), Mv);
    }
    SegmentChanged = true;
}

void TJournalWriter::SaveSegment() {
    // Skipped when nothing was added since the last save, or when no session row exists yet.
    if (!Segment || !SegmentChanged || SessionRow == 0)
        return;
    SegmentChanged = false;
    // Keyed on session and first_seq, so saving the same segment at each commit rewrites its one
    // row.
    TSqliteStatement Insert(*Db, "INSERT OR REPLACE INTO segments VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Insert.Bind(1, SessionRow).Bind(2, Segment->FirstSeq).Bind(3, std::int64_t{Segment->Stored});
    Insert.Bind(4, Segment->IntervalMs).Bind(5, Segment->Readings).Bind(6, Segment->FirstMs);
    Insert.Bind(7, Segment->LastMs).Bind(8, Segment->Lowest).Bind(9, Segment->Highest).Run();
}

void TJournalWriter::Apply(const TJournalEvent& Event) {
    // Set before EnsureSessionRow, so a row created for this event already takes the interval.
    if (Event.IntervalMs)
        SessionInterval = Event.IntervalMs;
    EnsureSessionRow();
    TSqliteStatement Insert(*Db, "INSERT INTO events(session, utc, kind, text) VALUES(?, ?, ?, ?)");
    // With no session, the parameter stays unbound and the event is stored with a NULL session.
    if (SessionRow != 0)
        Insert.Bind(1, SessionRow);
    Insert.Bind(2, IsoUtc(Event.UtcMs)).Bind(3, Event.Kind).Bind(4, Event.Text).Run();
    if (SessionRow != 0) {
        Pending.LastUtcMs = std::max(Pending.LastUtcMs.value_or(Event.UtcMs), Event.UtcMs);
        if (Event.IntervalMs)
            TSqliteStatement(*Db, "UPDATE sessions SET interval_ms = ? WHERE id = ?")
                .Bind(1, *Event.IntervalMs)
                .Bind(2, SessionRow)
                .Run();
    }
}

void TJournalWriter::Apply(const TJournalSessionStart& Start) {
    if (SessionOpen)
        Apply(TJournalSessionEnd{Start.UtcMs, "closed"});
    SessionOpen = true;
    Session = Start;
    SessionInterval.reset();
    NextSeq = 0;
    SessionRow = 0;
    // The row is inserted at once, so a session shows even before its first reading.
    EnsureSessionRow();
}

void TJournalWriter::Apply(const TJournalSessionEnd& End) {
    if (!SessionOpen)
        return;
    EnsureSessionRow();
    // The summary is saved first; last_utc_ms is then set straight to the end time.
    SaveSessionSummary();
    TSqliteStatement(*Db, "UPDATE sessions SET ended_utc = ?, end_reason = ?, last_utc_ms = ? WHERE id = ?")
        .Bind(1, IsoUtc(End.UtcMs))
        .Bind(2, End.Reason)
        .Bind(3, End.UtcMs)
        .Bind(4, SessionRow)
        .Run();
    SessionOpen = false;
    SessionRow = 0;
    // Tells the upkeep that the pack history is due.
    Upkeeping.SessionEnded();
}

void TJournalWriter::SaveSessionSummary() {
    SaveSegment();
    // Pending is emptied even when nothing is saved, so figures never pass to another session.
    const TSummary Summary = std::exchange(Pending, {});
    if (SessionRow == 0 || (Summary.Readings == 0 && !Summary.LastUtcMs))
        return;
    // Each min or max ignores a NULL on either side: with 3300 kept and 3250 new, lowest becomes
    // 3250; with nothing kept, it becomes 3250 too.
    TSqliteStatement Update(*Db,
                            "UPDATE sessions SET readings = readings + ?1,"
                            " lowest_cell_mv = min(coalesce(lowest_cell_mv, ?2), coalesce(?2, lowest_cell_mv)),"
                            " highest_cell_mv = max(coalesce(highest_cell_mv, ?3), coalesce(?3, highest_cell_mv)),"
                            " last_utc_ms = max(coalesce(last_utc_ms, ?4), coalesce(?4, last_utc_ms)) WHERE id = ?5");
    Update.Bind(1, Summary.Readings).Bind(2, Summary.Lowest).Bind(3, Summary.Highest);
    Update.Bind(4, Summary.LastUtcMs).Bind(5, SessionRow).Run();
}

// A piece at most each commit, so that none holds readings back for long.
void TJournalWriter::Upkeep() {
    if (!Db || !Upkeeping.Due())
        return;
    try {
        // Folding leaves Recording alone. A failure closes the journal through Fault, as a write
        // failure does.
        Upkeeping.Step(*Db, SessionRow);
    } catch (const std::exception& Failure) {
        Fault(Failure);
    }
}
