// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackHistoryStoreUnit.h"

#include "HistoryTablesUnit.h"
#include "JournalSchemaUnit.h"
#include "MinuteSummaryUnit.h"
#include "SessionsUnit.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

// Kept beside each session's figures with the settings: a change to how
// they are worked out makes them worked out again.
constexpr const char* AnalysisVersion = "2";

// One field per cell, with an empty field for a missing offset: offsets 12, none and -3 give
// "12,,-3".
std::string OffsetsText(const TPhaseFigures& F) {
    QStringList Parts;
    for (const auto& Offset : F.OffsetsMv)
        Parts << (Offset ? QString::number(*Offset) : QString());
    return Parts.join(',').toStdString();
}

// Reverses OffsetsText. Extra fields are ignored, and cells with no field or an empty one keep
// their unset offset.
void ReadOffsets(const std::string& Text, TPhaseFigures& F) {
    const QStringList Parts = QString::fromStdString(Text).split(',');
    for (int Cell = 0; Cell < CellCount && Cell < Parts.size(); ++Cell)
        if (!Parts[Cell].isEmpty())
            F.OffsetsMv[std::size_t(Cell)] = Parts[Cell].toInt();
}

// Any name other than charge or discharge reads back as Rest.
TPhaseKind KindNamed(const std::string& Name) {
    return Name == "charge" ? TPhaseKind::Charge : Name == "discharge" ? TPhaseKind::Discharge : TPhaseKind::Rest;
}

// Returns one of the three literals rather than Name's own buffer, so the pointer stays valid
// after Name is gone. An unknown name reads as "step".
const char* FindingKindNamed(const std::string& Name) {
    for (const char* Kind : {"stuck", "step", "spike"})
        if (Name == Kind)
            return Kind;
    return "step";
}

// The session's old figures are forgotten and the new ones written in one transaction. The
// history_sessions row that KeptFresh checks is written last.
void Keep(TSqliteDatabase& Db, std::int64_t Session, const std::string& SettingsKey, const TSessionHistory& H) {
    TSqliteTransaction Transaction(Db);
    ForgetSessionHistory(Db, Session);
    TSqliteStatement Phase(Db, "INSERT INTO history_phases VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const TKeptPhase& P : H.Phases) {
        const TPhaseFigures& F = P.Figures;
        Phase.Bind(1, Session).Bind(2, std::string_view(PhaseKindName(F.Kind))).Bind(3, F.StartMs).Bind(4, F.EndMs);
        Phase.Bind(5, F.AtMs).Bind(6, F.AtSeq).Bind(7, std::int64_t(F.SpreadMv));
        // A negative cell is stored as NULL, and Kept reads NULL back as -1.
        Phase.Bind(8, F.Cell >= 0 ? std::optional<std::int64_t>(F.Cell) : std::nullopt).Bind(9, F.KneeLagMs);
        Phase.Bind(10, std::string_view(OffsetsText(F))).Bind(11, P.StartUtcMs).Bind(12, P.AtUtcMs).Run();
    }
    TSqliteStatement Finding(Db, "INSERT INTO history_findings VALUES(?, ?, ?, ?, ?, ?, ?)");
    for (const TKeptFinding& K : H.Findings) {
        const TWiringFinding& F = K.Finding;
        Finding.Bind(1, Session).Bind(2, F.Seq).Bind(3, std::int64_t(F.Cell)).Bind(4, std::string_view(F.Kind));
        Finding.Bind(5, F.RunMs).Bind(6, std::int64_t(F.Mv)).Bind(7, K.AtUtcMs).Run();
    }
    TSqliteStatement(Db, "INSERT INTO history_sessions VALUES(?, ?)")
        .Bind(1, Session)
        .Bind(2, std::string_view(SettingsKey))
        .Run();
    Transaction.Commit();
}

TSessionHistory Kept(TSqliteDatabase& Db, std::int64_t Session) {
    TSessionHistory H;
    // coalesce turns a NULL offsets column into empty text, which ReadOffsets leaves as all unset.
    TSqliteStatement Phases(Db, "SELECT kind, start_ms, end_ms, at_ms, at_seq, spread_mv, cell, knee_lag_ms,"
                                " coalesce(offsets_mv, ''), start_utc_ms, at_utc_ms FROM history_phases"
                                " WHERE session = ? ORDER BY start_ms");
    Phases.Bind(1, Session);
    while (Phases.Step()) {
        TKeptPhase P;
        TPhaseFigures& F = P.Figures;
        F.Kind = KindNamed(Phases.Text(0));
        F.StartMs = Phases.Integer(1);
        F.EndMs = Phases.Integer(2);
        F.AtMs = Phases.Integer(3);
        F.AtSeq = Phases.Integer(4);
        F.SpreadMv = int(Phases.Integer(5));
        F.Cell = Phases.IsNull(6) ? -1 : int(Phases.Integer(6));
        if (!Phases.IsNull(7))
            F.KneeLagMs = Phases.Integer(7);
        ReadOffsets(Phases.Text(8), F);
        P.StartUtcMs = Phases.Integer(9);
        P.AtUtcMs = Phases.Integer(10);
        H.Phases.push_back(P);
    }
    TSqliteStatement Findings(Db, "SELECT seq, cell, kind, run_ms, mv, at_utc_ms FROM history_findings"
                                  " WHERE session = ? ORDER BY seq");
    Findings.Bind(1, Session);
    while (Findings.Step()) {
        TKeptFinding K;
        K.Finding.Seq = Findings.Integer(0);
        K.Finding.Cell = int(Findings.Integer(1));
        K.Finding.Kind = FindingKindNamed(Findings.Text(2));
        K.Finding.RunMs = Findings.Integer(3);
        K.Finding.Mv = int(Findings.Integer(4));
        K.AtUtcMs = Findings.Integer(5);
        H.Findings.push_back(K);
    }
    return H;
}

// Sorts kept phases into charges, discharges and rests, treating any other kind as a rest. A
// charge's knee lag is turned from ms into seconds, so 90500 becomes 90.5.
void AddTo(TPackHistory& History, std::int64_t Session, const TSessionHistory& H) {
    for (const TKeptPhase& P : H.Phases) {
        const TPhaseFigures& F = P.Figures;
        if (F.Kind == TPhaseKind::Charge)
            History.Charges.push_back(
                {Session, P.StartUtcMs, P.AtUtcMs, F.AtSeq, F.AtMs, F.SpreadMv, F.Cell,
                 F.KneeLagMs ? std::optional<double>(double(*F.KneeLagMs) / 1000.0) : std::nullopt});
        else if (F.Kind == TPhaseKind::Discharge)
            History.Discharges.push_back({Session, P.StartUtcMs, F.SpreadMv, F.Cell});
        else
            History.Rests.push_back({Session, P.AtUtcMs, F.OffsetsMv});
    }
    for (const TKeptFinding& K : H.Findings)
        History.Findings.push_back({Session, K.Finding.Seq, K.AtUtcMs, K.Finding.Cell, K.Finding.Kind});
}

// Figures kept with these settings are fresh; so are any kept for a session
// whose readings are folded into minutes, which cannot be worked out again.
bool KeptFresh(TSqliteDatabase& Db, std::int64_t Session, const std::string& Key) {
    TSqliteStatement Done(Db, "SELECT settings FROM history_sessions WHERE session = ?");
    Done.Bind(1, Session);
    // Needs a history_sessions row. Once minute rows exist for the session, any kept figures count
    // as fresh whatever their settings key.
    return Done.Step() && (Done.Text(0) == Key || SessionSummarised(Db, Session));
}

std::string SettingsKeyOf(const THistorySettings& Settings) {
    // AnalysisVersion leads the key, so changing it makes every key differ and the figures are
    // worked out again.
    return std::string(AnalysisVersion) + ":" + HistorySettingsKey(Settings);
}

} // namespace

void KeepSessionHistory(TSqliteDatabase& Db, std::int64_t Session, const THistorySettings& Settings) {
    CreateHistoryTables(Db);
    const std::string Key = SettingsKeyOf(Settings);
    // Figures are only analysed and written when no fresh ones are kept; KeptFresh reads
    // history_sessions, which CreateHistoryTables has just ensured.
    if (!KeptFresh(Db, Session, Key))
        Keep(Db, Session, Key, AnalyseSession(Db, Session, Settings));
}

TSessionHistory AnalyseSession(TSqliteDatabase& Db, std::int64_t Session, const THistorySettings& Settings) {
    TSessionHistory H;
    TPhaseFinder Phases(Settings);
    TWiringChecks Wiring(Settings);
    TRunLine Line;
    std::optional<std::int64_t> FirstUtcMs;
    std::vector<TPhaseFigures> Ended;
    std::vector<TWiringFinding> Found;
    // Dates are the first live reading's origin plus run time. Until a live reading is seen, the
    // origin is 0.
    auto Date = [&](std::int64_t RunMs) { return FirstUtcMs.value_or(0) + RunMs; };
    auto Collect = [&] {
        for (const TPhaseFigures& F : Ended)
            H.Phases.push_back({F, Date(F.StartMs), Date(F.AtMs)});
        for (const TWiringFinding& F : Found)
            H.Findings.push_back({F, Date(F.RunMs)});
        Ended.clear();
        Found.clear();
    };
    ForEachKeptReading(Db, Session, [&](const TSessionReading& R, std::int64_t Seq) {
        // Stored readings are skipped; only the live run feeds the phase finder and the wiring
        // checks.
        if (R.Stored)
            return;
        THistoryReading Reading;
        Reading.RunMs = Line.Place(R.ReceivedUtcMs, R.ElapsedMs);
        if (!FirstUtcMs)
            FirstUtcMs = R.ReceivedUtcMs - Reading.RunMs;
        Reading.Seq = Seq;
        std::copy(std::begin(R.Millivolts), std::end(R.Millivolts), Reading.Mv);
        Phases.Add(Reading, Ended);
        Wiring.Add(Reading, Found);
        // Each ended phase and finding is dated and moved into H as soon as it appears, and the
        // buffers are cleared so none is added twice.
        if (!Ended.empty() || !Found.empty())
            Collect();
    });
    // Finish closes any phase still open at the end, and the last Collect dates it.
    Phases.Finish(Ended);
    Collect();
    return H;
}

namespace {

void WorkOut(TSqliteDatabase& Db, const std::vector<std::pair<std::int64_t, bool>>& Found,
             const std::vector<std::size_t>& ToWork, const THistorySettings& Settings,
             std::vector<std::optional<TSessionHistory>>& Histories) {
    // An empty or missing file name leaves no file for other connections to open, so the work is
    // done serially on Db.
    const char* File = sqlite3_db_filename(Db.Handle(), "main");
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    if (ToWork.size() < 2 || Cores < 2 || File == nullptr || *File == '\0') {
        for (std::size_t I : ToWork)
            Histories[I] = AnalyseSession(Db, Found[I].first, Settings);
        return;
    }
    // Workers take indexes from Next. Each index goes to one worker, so each Histories slot is
    // written by one thread only.
    std::atomic<std::size_t> Next{0};
    std::mutex Lock;
    std::exception_ptr Failure;
    std::vector<std::jthread> Workers;
    for (unsigned W = 0; W < std::min<std::size_t>(Cores, ToWork.size()); ++W)
        Workers.emplace_back([&] {
            try {
                // Each worker reads through its own connection to the same file, opened with a
                // busy timeout of JournalReaderBusyMs.
                const auto Reader = OpenJournalReader(File, JournalReaderBusyMs);
                for (std::size_t N; (N = Next++) < ToWork.size();)
                    Histories[ToWork[N]] = AnalyseSession(*Reader, Found[ToWork[N]].first, Settings);
            } catch (...) {
                std::lock_guard Guard(Lock);
                Failure = std::current_exception();
                // Setting Next to the end stops every worker from taking new sessions. If several
                // fail, the exception stored last is the one rethrown.
                Next = ToWork.size();
            }
        });
    // Destroying the jthreads joins them all, so Histories and Failure are read only after every
    // worker has finished.
    Workers.clear();
    if (Failure)
        std::rethrow_exception(Failure);
}

} // namespace

TPackHistory LoadPackHistory(TSqliteDatabase& Db, const THistorySettings& Settings, const THistoryRange& Range) {
    bool CanKeep = true;
    try {
        CreateHistoryTables(Db);
    } catch (const std::exception&) {
        // CanKeep stays true only if the history tables already exist. Otherwise nothing is read
        // from them or written to them.
        CanKeep = HasHistoryTables(Db); // a journal this program may only read
    }
    const std::string Key = SettingsKeyOf(Settings);
    TSqliteStatement Sessions(Db, "SELECT id, ended_utc IS NOT NULL FROM sessions WHERE started_utc_ms >= ?"
                                  " AND started_utc_ms < ? ORDER BY started_utc_ms, id");
    // An open end becomes the int64 limit. The upper bound is exclusive.
    Sessions.Bind(1, Range.FromUtcMs.value_or(std::numeric_limits<std::int64_t>::min()));
    Sessions.Bind(2, Range.ToUtcMs.value_or(std::numeric_limits<std::int64_t>::max()));
    std::vector<std::pair<std::int64_t, bool>> Found;
    while (Sessions.Step())
        Found.emplace_back(Sessions.Integer(0), Sessions.Integer(1) != 0);
    Sessions.Reset();
    // Figures kept with these settings are read; the others are worked out
    // from the readings, a session a core at a time, each on a connection
    // of its own, then kept in order here.
    std::vector<std::optional<TSessionHistory>> Histories(Found.size());
    std::vector<std::size_t> ToWork;
    for (std::size_t I = 0; I < Found.size(); ++I) {
        const auto& [Session, Ended] = Found[I];
        // Sessions still open are always worked out, as are all sessions when nothing can be kept.
        if (CanKeep && Ended && KeptFresh(Db, Session, Key))
            Histories[I] = Kept(Db, Session);
        else
            ToWork.push_back(I);
    }
    WorkOut(Db, Found, ToWork, Settings, Histories);
    TPackHistory History;
    History.ChargeCurrentA = Settings.ChargeCurrentA;
    for (std::size_t I = 0; I < Found.size(); ++I) {
        const auto& [Session, Ended] = Found[I];
        // Only ended sessions worked out in this call are written back. The others came from the
        // tables or are still open.
        if (CanKeep && Ended && std::find(ToWork.begin(), ToWork.end(), I) != ToWork.end())
            Keep(Db, Session, Key, *Histories[I]);
        // Every slot is filled by then: either from Kept or by WorkOut, which rethrows if any
        // analysis failed.
        AddTo(History, Session, *Histories[I]);
    }
    SummarisePackHistory(History);
    return History;
}
