// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "JournalWriterUnit.h"
#include "PackHistoryStoreUnit.h"
#include "PackLifeJournal.h"
#include "SessionCsvUnit.h"
#include "SessionImportUnit.h"
#include "SessionsUnit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using PackLife::Nov3;
using PackLife::WeekMs;

// Fixture giving each test its own temporary directory with a journal path inside it; Dir is
// declared before File because File's initializer reads Dir, so swapping the two would call
// filePath on an unconstructed directory.
class PackHistory : public testing::Test {
  protected:
    QTemporaryDir Dir;
    std::string File = Dir.filePath("PackMonSessions.sqlite").toStdString();

    // Passes SIZE_MAX when a test wants no clock step; the second test passes 600 to put one at
    // that reading of the session.
    void Write(const PackLife::TSessions& Sessions, std::size_t ClockStepAt = SIZE_MAX) {
        PackLife::Keep(File, Sessions, ClockStepAt);
    }
    // Opens the journal afresh on each call and loads with default settings, so every call sees
    // all sessions kept so far, including those from earlier Write calls.
    TPackHistory History() {
        const auto Db = OpenJournal(File, 1000);
        return LoadPackHistory(*Db, THistorySettings{}, {});
    }
};

} // namespace

TEST_F(PackHistory, DriftRunnerLagAndSpreadFromSessionsTheWriterKept) {
    PackLife::TSessions Sessions;
    std::vector<PackLife::TCycle> Truth;
    // Half runs 0 to 10, giving 11 sessions half a week apart; each cycle is made for Half / 2.0
    // weeks, so Half = 3 gives a cycle for 1.5 weeks started 1.5 weeks after Nov3.
    for (int Half = 0; Half <= 10; ++Half) {
        Truth.push_back(PackLife::MakeCycle(Half / 2.0));
        Sessions.emplace_back(Nov3 + Half * WeekMs / 2, Truth.back().Readings);
    }
    Write(Sessions);
    const TPackHistory H = History();
    ASSERT_EQ(H.Charges.size(), Truth.size());
    ASSERT_EQ(H.Discharges.size(), Truth.size());
    // Every kept cycle is expected to yield one charge, one discharge and three rests.
    ASSERT_EQ(H.Rests.size(), 3 * Truth.size());
    // Each rest's offsets are the cells' own, up to the noise and the rounding,
    // even where a charge's first reading jumps.
    for (std::size_t I = 0; I < H.Rests.size(); ++I) {
        // Integer division maps three rests to each cycle, and halving turns that back into the
        // weeks MakeCycle got: I = 7 gives 7 / 3 = 2, then 1.0 week.
        const auto Offsets = PackLife::Offsets(double(I / 3) / 2.0);
        for (int C = 0; C < PackLife::Cells; ++C)
            EXPECT_NEAR(*H.Rests[I].OffsetsMv[std::size_t(C)], Offsets[std::size_t(C)], 2.5) << I << " " << C;
    }
    EXPECT_TRUE(H.Findings.empty());
    for (std::size_t I = 0; I < Truth.size(); ++I) {
        EXPECT_EQ(H.Charges[I].RunnerCell, Truth[I].Runner) << I;
        ASSERT_TRUE(H.Charges[I].KneeLagS) << I;
        // KneeLagS is in seconds, so it is scaled to milliseconds and allowed to be off by up to
        // two reading intervals.
        EXPECT_NEAR(*H.Charges[I].KneeLagS * 1000, double(Truth[I].KneeLagMs), 2.0 * PackLife::IntervalMs) << I;
        EXPECT_NEAR(H.Charges[I].TopSpreadMv, Truth[I].TopSpreadMv, 3) << I;
        EXPECT_EQ(H.Discharges[I].SaggingCell, Truth[I].Sagging) << I;
    }
    ASSERT_TRUE(H.Cells[4].MvPerWeek);
    EXPECT_NEAR(*H.Cells[4].MvPerWeek, PackLife::DriftMvPerWeek, 0.19);
    // Cell 5 sits at index 4 (the JSON check confirms this), so these indices cover the remaining
    // seven cells, each of which must show no drift worth reporting.
    for (int Cell : {0, 1, 2, 3, 5, 6, 7})
        EXPECT_LT(std::abs(*H.Cells[std::size_t(Cell)].MvPerWeek), DriftWorthSaying) << Cell;
    // The regex takes drifts of 1.7, 1.8, 1.9 or 2 mV, which fits the ±0.19 band around the drift
    // checked above.
    EXPECT_TRUE(QString::fromStdString(H.Verdict).contains(
        QRegularExpression("^Cell 5 falls (1\\.[789]|2) mV a week behind the others \\(11 "
                           "charges since 3 Nov\\); the top spread grew from \\d+ to \\d+ mV: "
                           "balancing is not keeping up\\.$")))
        << H.Verdict;

    const QJsonObject Json = QJsonDocument::fromJson(QByteArray::fromStdString(PackHistoryJson(H))).object();
    EXPECT_EQ(Json["cells"].toArray()[4].toObject()["cell"].toInt(), 5);
    EXPECT_NEAR(Json["cells"].toArray()[4].toObject()["drift_mV_per_week"].toDouble(), -1.9, 0.19);
    EXPECT_EQ(Json["charges"].toArray()[0].toObject()["runner_cell"].toInt(), 2);
    EXPECT_EQ(Json["charges"].toArray()[0].toObject()["started_utc"].toString().left(10), "2026-11-03");
    EXPECT_EQ(Json["rests"].toArray()[0].toObject()["offsets_mV"].toArray().size(), 8);
    // The second time, from the figures kept.
    EXPECT_EQ(TSqliteDatabase(File, false, 1000).QueryInteger("SELECT count(*) FROM history_sessions"), 11);
    EXPECT_EQ(PackHistoryJson(History()), PackHistoryJson(H));
}

TEST_F(PackHistory, TooShortOrOnlyNoiseGivesNoPhaseAndAClockStepChangesNothing) {
    const std::vector<PackLife::TReading> Cycle = PackLife::MakeCycle(1).Readings;
    std::vector<PackLife::TReading> Noise(720, Cycle[0]); // two hours at rest
    for (std::size_t I = 0; I < Noise.size(); ++I) {
        Noise[I].ElapsedMs = std::int64_t(I) * PackLife::IntervalMs;
        // 1 + I % 8 cycles through indices 1 to 8 and leaves Mv[0] alone; readings alternate the
        // sign, so I = 0 lowers Mv[1] by 1 mV and I = 1 raises Mv[2] by 1 mV.
        Noise[I].Mv[1 + I % 8] += I % 2 ? 1 : -1;
    }
    // The first session keeps only 30 readings of a cycle, too few to yield a charge or a
    // discharge.
    Write({{Nov3, {Cycle.begin(), Cycle.begin() + 30}}, {Nov3 + WeekMs, Noise}});
    TPackHistory H = History();
    EXPECT_TRUE(H.Charges.empty() && H.Discharges.empty() && H.Findings.empty());
    EXPECT_EQ(H.Rests.size(), 1u);
    EXPECT_EQ(H.Verdict, "Too few rests to tell a drift yet (1 of 3 needed); no charge has reached the top knee yet.");

    Write({{Nov3 + 2 * WeekMs, Cycle}});
    Write({{Nov3 + 3 * WeekMs, Cycle}}, 600);
    H = History();
    ASSERT_EQ(H.Charges.size(), 2u);
    // With a clock step at reading 600, the charges must still start exactly one week apart and
    // show the same knee lag.
    EXPECT_EQ(H.Charges[1].StartedUtcMs - H.Charges[0].StartedUtcMs, WeekMs);
    EXPECT_EQ(H.Charges[1].KneeLagS, H.Charges[0].KneeLagS);
    // One rest from the noise session plus three from each full cycle gives 7, so Rests[4..6]
    // belong to the week-3 cycle and are compared with Rests[1..3].
    ASSERT_EQ(H.Rests.size(), 7u);
    for (std::size_t I = 1; I <= 3; ++I)
        EXPECT_EQ(H.Rests[I + 3].OffsetsMv, H.Rests[I].OffsetsMv) << I;

    // Ended three minutes into a discharge: the rest before it ends where the discharge began.
    const std::int64_t Started = Nov3 + 4 * WeekMs;
    Write({{Started, {Cycle.begin(), Cycle.begin() + 1218}}});
    H = History();
    // The cut cycle adds two rests to the earlier seven.
    ASSERT_EQ(H.Rests.size(), 9u);
    EXPECT_LT(H.Rests.back().AtUtcMs - Started, (2400 + 9600 + 90) * 1000);
}

namespace {

// A capture of cycles as the monitor sends them, one record every 10 s.
std::string CaptureOf(const std::vector<PackLife::TReading>& Readings) {
    // The header comes first, then one "$1" record per reading: its index, a 0, cells 1 to Cells,
    // and Mv[0] last.
    std::string Text = "$TIMEVALUE;10000\r\n";
    for (std::size_t I = 0; I < Readings.size(); ++I) {
        Text += "$1;" + std::to_string(I) + ";0";
        for (int C = 1; C <= PackLife::Cells; ++C)
            Text += ";" + std::to_string(Readings[I].Mv[C]);
        Text += ";" + std::to_string(Readings[I].Mv[0]) + "\r\n";
    }
    return Text;
}

} // namespace

// Old runs count: captures taken in with their start give the same history
// as if they had been logged; the same file twice is one session; a cut
// record is skipped and said; what is not a capture names its first line.
TEST_F(PackHistory, ImportedCapturesAndACsvCountOnceEachWithTheirOwnStart) {
    std::vector<QString> Files;
    for (int Week = 0; Week < 3; ++Week) {
        std::string Text = CaptureOf(PackLife::MakeCycle(Week).Readings);
        if (Week == 1)
            Text.insert(Text.find("$1;700;"), "$1;699;0;3300;33"); // cut off mid-record
        Files.push_back(Dir.filePath(QString("week%1.PackMonComms").arg(Week)));
        ReplaceFileContents(Files.back(), Text);
    }
    std::vector<TImportOutcome> Done;
    for (int Week = 0; Week < 3; ++Week)
        Done.push_back(ImportIntoJournal(File, Files[std::size_t(Week)], Nov3 + Week * WeekMs));
    EXPECT_EQ(Done[0].Readings, 2040);
    EXPECT_TRUE(Done[0].Lines.empty());
    ASSERT_EQ(Done[1].Lines.size(), 1u) << "the cut record, said once";
    EXPECT_NE(Done[1].Lines[0].find("cut short by the next \"$\" (line 702)"), std::string::npos) << Done[1].Lines[0];
    // Importing the same file again under a different start must be recognised as kept and return
    // the original session.
    const TImportOutcome Again = ImportIntoJournal(File, Files[0], Nov3 + 5 * WeekMs);
    EXPECT_TRUE(Again.AlreadyKept);
    EXPECT_EQ(Again.Session, Done[0].Session);

    TPackHistory H = History();
    ASSERT_EQ(H.Charges.size(), 3u);
    // The charges follow the start times given at import, two weeks apart, and not any time read
    // from the file.
    EXPECT_EQ(H.Charges[2].StartedUtcMs - H.Charges[0].StartedUtcMs, 2 * WeekMs);
    EXPECT_EQ(H.Charges[1].RunnerCell, PackLife::Runner);

    // The session as CSV, taken in as a session of its own an hour later:
    // the same readings, and an overlap with its original said.
    const QString Csv = Dir.filePath("week2.csv");
    {
        const auto Db = OpenJournal(File, 1000);
        std::string Text;
        WriteSessionCsv(*Db, Done[2].Session, [&Text](const std::string& Piece) { Text += Piece; });
        ReplaceFileContents(Csv, Text);
    }
    // This start is one hour after the week-2 session's own start, so the CSV copy overlaps it.
    const TImportOutcome FromCsv = ImportIntoJournal(File, Csv, Nov3 + 2 * WeekMs + 3600000);
    EXPECT_EQ(FromCsv.Readings, 2040);
    ASSERT_EQ(FromCsv.Lines.size(), 1u);
    // rfind with position 0 checks only whether the line begins with this text.
    EXPECT_EQ(FromCsv.Lines[0].rfind("The imported session overlaps session " + std::to_string(Done[2].Session), 0),
              0u);
    H = History();
    ASSERT_EQ(H.Charges.size(), 4u);
    // Identical readings must give an identical top spread.
    EXPECT_EQ(H.Charges[3].TopSpreadMv, H.Charges[2].TopSpreadMv);

    const QString NotOne = Dir.filePath("notes.txt");
    ReplaceFileContents(NotOne, "shopping list\r\n");
    // The import must throw; reaching the next line means the text file was accepted.
    try {
        ImportIntoJournal(File, NotOne, Nov3);
        ADD_FAILURE() << "a file that is not a capture was taken";
    } catch (const EPackMonException& Failure) {
        EXPECT_EQ(Failure.Message(),
                  "notes.txt line 1 is neither a monitor record nor a session CSV row: shopping list");
    }
}
