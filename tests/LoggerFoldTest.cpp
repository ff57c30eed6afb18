// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "LoggerSupport.h"
#include "PackHistoryStoreUnit.h"
#include "PackLifeJournal.h"
#include "SessionsUnit.h"
#include "WebApiUnit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST_F(Logger, OldSessionsAreFoldedIntoMinutesAndAKillInTheMiddleLosesNoReading) {
    // Two sessions of a hundred cycles each, ended over a month ago, and one
    // of yesterday, which keeps its readings.
    const std::vector<PackLife::TReading> Cycle = PackLife::MakeCycle(1).Readings;
    std::vector<PackLife::TReading> Long;
    for (std::int64_t Round = 0; Round < 100; ++Round)
        for (PackLife::TReading R : Cycle) {
            // Each round shifts the elapsed time by the cycle's full length, Cycle.size() ×
            // IntervalMs, so elapsed time keeps rising across the hundred copies.
            R.ElapsedMs += Round * std::int64_t(Cycle.size()) * PackLife::IntervalMs;
            Long.push_back(R);
        }
    const std::int64_t DayMs = 86400000, Now = UtcNowMs();
    // Sessions 1 and 2 are 90 and 60 days old and session 3 is one day old. With KeepRawDays=30,
    // only the first two are folded.
    PackLife::Keep(Journal, {{Now - 90 * DayMs, Long}, {Now - 60 * DayMs, Long}, {Now - DayMs, Cycle}});
    const std::string Raw = Journal + ".raw";
    // An unfolded copy of the journal is kept so its history figures can be compared later.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Journal), QString::fromStdString(Raw)));
    Settings("[Journal]\nKeepRawDays=30\n");
    TSqliteDatabase Db(Journal, false, 2000);
    // Counts returns the session's raw rows, and the readings summed over its minute rows, within
    // its key range.
    const auto Counts = [&](std::int64_t Session) {
        TSqliteStatement Query(Db, "SELECT (SELECT count(*) FROM reading_rows WHERE key BETWEEN ?1 AND ?2),"
                                   " (SELECT coalesce(sum(readings), 0) FROM minute_rows WHERE key BETWEEN ?1 AND ?2)");
        Query.Bind(1, FirstReadingKey(Session)).Bind(2, LastReadingKey(Session)).Step();
        return std::pair(Query.Integer(0), Query.Integer(1));
    };
    // RunUntil starts the logger on the journal, polls every 2 ms for up to 60 s, and then kills
    // it or terminates it.
    const auto RunUntil = [&](const std::function<bool()>& Done, bool Kill) {
        QProcess Process;
        Start(Process, {"--sim", "--journal", QString::fromStdString(Journal)});
        const auto Deadline = std::chrono::steady_clock::now() + 60s;
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(2ms);
        Kill ? Process.kill() : Process.terminate();
        Finish(Process);
    };
    // The logger is killed while session 1 is only partly folded, with both raw rows and minute
    // rows present.
    RunUntil([&] { return Counts(1).first > 0 && Counts(1).second > 0; }, true);
    TSqliteStatement Check(Db, "PRAGMA integrity_check");
    ASSERT_TRUE(Check.Step());
    EXPECT_EQ(Check.Text(0), "ok");
    Check.Reset();
    // After the kill, every reading is still either raw or counted in a minute, so the two counts
    // sum to Long.size().
    EXPECT_EQ(Counts(1).first + Counts(1).second, std::int64_t(Long.size()));
    EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM history_sessions WHERE session = 1"), 1);

    // A second run, ended by terminate, goes on until neither old session has raw rows left.
    RunUntil([&] { return Counts(1).first == 0 && Counts(2).first == 0; }, false);
    for (std::int64_t Session : {1, 2})
        EXPECT_EQ(Counts(Session), std::pair(std::int64_t{0}, std::int64_t(Long.size())));
    // Session 3 is newer than 30 days, so it keeps every raw row and has no minute rows.
    EXPECT_EQ(Counts(3), std::pair(std::int64_t(Cycle.size()), std::int64_t{0}));
    const std::vector<TSessionSummary> Listed = ListSessions(Db);
    EXPECT_TRUE(Listed.back().Summarised);
    // The entry at size − 3 is session 3, which is unfolded. The last entry is one of the folded
    // old sessions.
    EXPECT_FALSE(Listed[Listed.size() - 3].Summarised);
    const QJsonArray Served =
        QJsonDocument::fromJson(QByteArray::fromStdString(SessionsJson(Listed)))["sessions"].toArray();
    EXPECT_TRUE(Served.last()["per_minute"].toBool());
    EXPECT_FALSE(Served[Served.size() - 3]["per_minute"].toBool());

    // The chart gets a minute's means, the report each cell's extremes as measured.
    const TSessionParts Parts = LoadSessionParts(Db, 1);
    ASSERT_TRUE(Parts.Live.Minutes);
    EXPECT_EQ(Parts.Live.Minutes->Readings, std::int64_t(Long.size()));
    // The chart gets one point per minute, expected within 100 of a sixth of the readings.
    EXPECT_NEAR(double(Parts.Live.Readings.size()), double(Long.size()) / 6, 100.0);
    for (int Cell = 1; Cell <= PackLife::Cells; ++Cell) {
        const auto [Low, High] = std::minmax_element(
            Cycle.begin(), Cycle.end(), [&](const auto& A, const auto& B) { return A.Mv[Cell] < B.Mv[Cell]; });
        // Long repeats one cycle's voltages, so each cell's minute low and high must equal that
        // cycle's extremes.
        EXPECT_EQ(Parts.Live.Minutes->Low[Cell], Low->Mv[Cell]) << Cell;
        EXPECT_EQ(Parts.Live.Minutes->High[Cell], High->Mv[Cell]) << Cell;
    }
    QProcess Report;
    Report.start(QString::fromUtf8(PACKMON_REPORTER),
                 {"--session", "1", "--json", "--journal", QString::fromStdString(Journal), "--settings", Ini});
    ASSERT_TRUE(Report.waitForFinished(60000));
    const QJsonObject Json = QJsonDocument::fromJson(Report.readAllStandardOutput()).object();
    // The reporter runs as its own process, and its JSON must count the folded readings and list
    // no gaps.
    EXPECT_EQ(Json["per_minute_readings"].toInteger(), std::int64_t(Long.size()));
    EXPECT_EQ(Json["gaps"].toArray().size(), 0);

    // The figures were worked out from the readings before they were folded,
    // and the history report shows them.
    const THistoryRange Old{std::nullopt, Now - 2 * DayMs};
    TSqliteDatabase Unfolded(Raw, false, 2000);
    const TPackHistory Kept = LoadPackHistory(Db, {}, Old);
    // The history worked out from the folded journal must match the one from the unfolded copy
    // exactly.
    EXPECT_EQ(PackHistoryJson(Kept), PackHistoryJson(LoadPackHistory(Unfolded, {}, Old)));
    // 200 charges are expected, 100 for each old session.
    EXPECT_EQ(Kept.Charges.size(), 200u);
    const QString Html = Dir.filePath("history.html");
    Report.start(QString::fromUtf8(PACKMON_REPORTER),
                 {"--history", "--to", QString::fromStdString(IsoUtc(Now - 2 * DayMs).substr(0, 10)), "-o", Html,
                  "--journal", QString::fromStdString(Journal), "--settings", Ini});
    ASSERT_TRUE(Report.waitForFinished(60000));
    const std::string Page = ReadWholeFile(Html);
    // The HTML page must hold two charts, the verdict once, and one Charges heading.
    EXPECT_EQ(Occurrences(Page, "<svg"), 2u);
    EXPECT_EQ(Occurrences(Page, "<strong>" + Kept.Verdict + "</strong>"), 1u) << Kept.Verdict;
    EXPECT_EQ(Occurrences(Page, "<h2>Charges</h2>"), 1u);
}
