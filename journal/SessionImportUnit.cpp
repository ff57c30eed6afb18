// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionImportUnit.h"

#include "CaptureReplayUnit.h"
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "JournalWriterUnit.h"
#include "NumberFormatUnit.h"
#include "SessionRecorderUnit.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <charconv>
#include <string_view>

namespace {

// A file is read as a session CSV only when its text begins with these three column names. Any
// other file must begin with "$" to be replayed as monitor records.
constexpr std::string_view CsvHeader = "utc_time,elapsed_s,battery_V";

// Gives at most 80 characters of the line that starts at From, stopping at the first CR or LF, so
// an error message quoting a long line stays short. For example, a 200-character first line with
// no line break yields its first 80 characters.
std::string FirstLine(const std::string& Text, std::size_t From = 0) {
    const std::size_t End = Text.find_first_of("\r\n", From);
    return Text.substr(From, std::min<std::size_t>(End == std::string::npos ? Text.size() : End, From + 80) - From);
}

// Names the file by its base name alone, without the folder, and gives the 1-based line number.
[[noreturn]] void NotOne(const QString& FileName, std::size_t Line, const std::string& Text) {
    throw EPackMonException(QFileInfo(FileName).fileName().toStdString() + " line " + std::to_string(Line) +
                            " is neither a monitor record nor a session CSV row: " + Text);
}

// A field counts only when from_chars parses all of it. "3.71" gives 3.71, while "3.71V", "" and "
// 3.71" give nullopt. from_chars ignores the locale, so "." is always the decimal point.
std::optional<double> Number(std::string_view Text) {
    double Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() ? std::optional(Value) : std::nullopt;
}

// A session CSV's rows as the records the monitor sent: a stored log's rows
// inside a bulk transfer, the live run's after a time value.
void FeedCsv(const std::string& Text, const QString& FileName, TReadingObserver& Recorder, TImportOutcome& Outcome) {
    std::size_t At = Text.find('\n') + 1, Line = 1;
    // Empty until the first good row, so that row always posts a segment mark before its reading.
    std::optional<bool> InStored;
    while (At < Text.size()) {
        ++Line;
        std::size_t End = Text.find('\n', At);
        End = End == std::string::npos ? Text.size() : End;
        std::string_view Row(Text.data() + At, End - At);
        At = End + 1;
        if (!Row.empty() && Row.back() == '\r')
            Row.remove_suffix(1);
        if (Row.empty())
            continue;
        // Splits off at most 11 fields: UTC time, elapsed seconds, the pack and the cells.
        // Anything after the eleventh field, such as notes, is never split. A row with fewer
        // fields fails the elapsed test below, and that test also guards the indexing of Fields.
        std::vector<std::string_view> Fields;
        for (std::size_t From = 0; Fields.size() < 11;) {
            const std::size_t Comma = Row.find(',', From);
            Fields.push_back(Row.substr(From, Comma == std::string_view::npos ? Row.size() - From : Comma - From));
            if (Comma == std::string_view::npos)
                break;
            From = Comma + 1;
        }
        // Only a row ending in ",stored" belongs to a stored log; "live" and any other ending
        // count as the live run.
        const bool Stored = Row.ends_with(",stored");
        // A full-width row with an empty elapsed field holds only a note. It is passed over
        // without being counted as bad.
        if (Fields.size() == 11 && Fields[1].empty())
            continue; // a note of its own, after the last reading
        TReadingRecord R;
        R.Kind = rkData;
        const std::optional<double> Elapsed = Fields.size() == 11 ? Number(Fields[1]) : std::nullopt;
        bool Good = Elapsed.has_value();
        // Value 0 is the pack and 1 to CellCount are the cells. The first field that fails to
        // parse ends the loop with Good false.
        for (int Value = 0; Good && Value <= CellCount; ++Value) {
            const std::optional<double> Volts = Number(Fields[std::size_t(2 + Value)]);
            Good = Volts.has_value();
            (Value == 0 ? R.BatteryVolts : R.CellVolts[Value - 1]) = Volts.value_or(0);
        }
        // A bad row before any good reading rejects the whole file as neither format. After at
        // least one reading, a bad row is only listed and skipped.
        if (!Good) {
            if (Outcome.Readings == 0)
                NotOne(FileName, Line, std::string(Row.substr(0, 80)));
            Outcome.Lines.push_back("line " + std::to_string(Line) + " is not a session CSV row and is skipped");
            continue;
        }
        // A change between live and stored posts a mark, so the recorder sees segment boundaries
        // as a live transfer shows them. The mark's count and interval stay 0, so the recorder's
        // Event sets no interval for it.
        if (InStored != Stored) {
            TReadingRecord Mark;
            Mark.Kind = Stored ? rkBulkStart : rkTimeValue;
            Recorder.ReadingConsumed(Mark);
            InStored = Stored;
        }
        // Converts seconds to days, the unit of TReadingRecord::Time. The recorder turns days back
        // into milliseconds with SecondsPerDay, so 90 s becomes an ElapsedMs of 90000.
        R.Time = *Elapsed / SecondsPerDay;
        Recorder.ReadingConsumed(R);
        ++Outcome.Readings;
    }
}

// Counts the data records the recorder takes.
class TCounter : public TReadingObserver {
  public:
    // Holds a reference, so the counted integer must outlive the counter. Adding the bool counts 1
    // for each rkData record and 0 for every other kind.
    explicit TCounter(std::int64_t& ACount) : Count(ACount) {}
    void ReadingConsumed(const TReadingRecord& Reading) override { Count += Reading.Kind == rkData; }

  private:
    std::int64_t& Count;
};

// The join with sessions means a hash whose session has since been deleted is not found. The
// function then returns 0, so the file is imported again.
std::int64_t ImportedBefore(TSqliteDatabase& Db, const std::string& Hash) {
    TSqliteStatement Query(Db, "SELECT i.session FROM imports AS i JOIN sessions AS s ON s.id = i.session"
                               " WHERE i.hash = ?");
    Query.Bind(1, std::string_view(Hash));
    return Query.Step() ? Query.Integer(0) : 0;
}

// Two sessions overlap when each starts before the other ends; a session with no last time ends at
// its start. For example, an import running 10:00 to 11:00 and a session running 10:30 to 12:00
// match, because 10:30 < 11:00 and 12:00 > 10:00.
void SayOverlaps(TSqliteDatabase& Db, std::int64_t Session, TImportOutcome& Outcome) {
    TSqliteStatement Query(Db, "SELECT o.id, o.started_utc FROM sessions AS s JOIN sessions AS o ON o.id <> s.id"
                               " AND o.started_utc_ms < coalesce(s.last_utc_ms, s.started_utc_ms)"
                               " AND coalesce(o.last_utc_ms, o.started_utc_ms) > s.started_utc_ms WHERE s.id = ?");
    Query.Bind(1, Session);
    while (Query.Step())
        Outcome.Lines.push_back("The imported session overlaps session " + std::to_string(Query.Integer(0)) +
                                " (started " + Query.Text(1) + "): both are kept");
}

} // namespace

TImportOutcome ImportIntoJournal(const std::string& JournalFile, const QString& FileName, std::int64_t StartedUtcMs) {
    // The hash covers the raw bytes before any parsing, so the same content under another name or
    // path is still recognised.
    std::string Text = ReadWholeFile(FileName);
    const std::string Hash = QCryptographicHash::hash(QByteArray::fromRawData(Text.data(), qsizetype(Text.size())),
                                                      QCryptographicHash::Blake2b_256)
                                 .toHex()
                                 .toStdString();
    const bool Csv = Text.starts_with(CsvHeader);
    if (!Csv && !Text.starts_with("$"))
        NotOne(FileName, 1, FirstLine(Text));
    TImportOutcome Outcome;
    {
        // This connection only creates the imports table and looks up the hash. It is closed by
        // the end of this block, before the writer opens the journal.
        const auto Db = OpenJournal(JournalFile, JournalReaderBusyMs);
        Db->Execute("CREATE TABLE IF NOT EXISTS imports(hash TEXT PRIMARY KEY, session INTEGER NOT NULL,"
                    " file TEXT NOT NULL, imported_utc TEXT NOT NULL)");
        // A repeat import returns the earlier session with Readings 0 and no lines, and writes
        // nothing.
        if ((Outcome.Session = ImportedBefore(*Db, Hash)) != 0) {
            Outcome.AlreadyKept = true;
            return Outcome;
        }
    }
    const std::string Name = QFileInfo(FileName).absoluteFilePath().toStdString();
    {
        TJournalOptions Options;
        Options.FileName = JournalFile;
        Options.AppVersion = "import";
        std::vector<std::string> Said;
        // The writer's messages are gathered in Said and appended to Outcome.Lines only after the
        // flush.
        TJournalWriter Writer(Options, [&Said](const std::string& Line) { Said.push_back(Line); });
        // The writer is the recorder's only sink. BeginImport makes each reading's received time
        // StartedUtcMs plus its elapsed time, so the wall clock is never read.
        TSessionRecorder Recorder({&Writer});
        Recorder.BeginImport(Name, StartedUtcMs);
        if (Csv) {
            FeedCsv(Text, FileName, Recorder, Outcome);
        } else {
            TSeriesStore Store;
            // The consumer needs a series store; this one is told not to keep points, since only
            // the recorder and the counter use the records.
            Store.KeepPoints(false);
            TReadingConsumer Consumer(Store);
            TCounter Counter(Outcome.Readings);
            Consumer.AddObserver(Recorder);
            Consumer.AddObserver(Counter);
            std::vector<std::string> Failures;
            // Text is moved into the replay; it is not needed afterwards because the hash is
            // already computed.
            ReplayCaptureThrough(std::move(Text), Consumer, Failures);
            // A capture that yields no reading and has failures raises the first failure.
            // Otherwise the failures are passed on as lines.
            if (Outcome.Readings == 0 && !Failures.empty())
                throw EPackMonException(QFileInfo(FileName).fileName().toStdString() + ": " + Failures.front());
            Outcome.Lines.insert(Outcome.Lines.end(), Failures.begin(), Failures.end());
        }
        // The session is ended and the writer flushed before the journal is reopened, so the
        // session row can be looked up by its start time.
        Recorder.End("imported");
        Writer.Flush();
        Outcome.Lines.insert(Outcome.Lines.end(), Said.begin(), Said.end());
    }
    const auto Db = OpenJournal(JournalFile, JournalReaderBusyMs);
    // Finds the newest session with this start time, which is the one just written.
    Outcome.Session = SessionStartedAt(*Db, StartedUtcMs);
    // OR REPLACE covers a hash left over from a deleted session (the case where ImportedBefore
    // returned 0), pointing it at the new session.
    TSqliteStatement(*Db, "INSERT OR REPLACE INTO imports VALUES(?, ?, ?, ?)")
        .Bind(1, std::string_view(Hash))
        .Bind(2, Outcome.Session)
        .Bind(3, std::string_view(Name))
        .Bind(4, std::string_view(IsoUtc(UtcNowMs())))
        .Run();
    SayOverlaps(*Db, Outcome.Session, Outcome);
    return Outcome;
}
