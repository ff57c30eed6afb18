// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySettingsUnit.h"
#include "PackLifeSupport.h"
#include "SeriesStoreUnit.h"
#include "WiringChecksUnit.h"
#include "WiringWatchUnit.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

std::vector<TWiringFinding> Checked(const std::vector<PackLife::TReading>& Readings) {
    TWiringChecks Checks{THistorySettings{}};
    std::vector<TWiringFinding> Found;
    std::int64_t Seq = 0;
    for (const PackLife::TReading& R : Readings) {
        THistoryReading H;
        H.RunMs = R.ElapsedMs;
        H.Seq = Seq++;
        std::copy(std::begin(R.Mv), std::end(R.Mv), H.Mv);
        Checks.Add(H, Found);
    }
    return Found;
}

} // namespace

// A whole cycle's knees, and the jump of every cell when a charge stops,
// are the pack; a frozen cell, a jump that stays and one that comes back
// are wires, each said once.
TEST(WiringChecks, AStuckAStepAndASpikeAreEachFoundOnceAndAKneeIsNot) {
    std::vector<PackLife::TReading> Readings = PackLife::MakeCycle(2).Readings;
    EXPECT_TRUE(Checked(Readings).empty()) << Checked(Readings).front().Text();
    // Stuck for 220 readings while the pack rises 37 mV: coming back is no step.
    for (std::size_t I = 340; I < 560; ++I)
        Readings[I].Mv[3] = Readings[340].Mv[3];
    Readings[740].Mv[2] += 150;
    for (std::size_t I = 1240; I < Readings.size(); ++I)
        Readings[I].Mv[6] += 120;
    const std::vector<TWiringFinding> Found = Checked(Readings);
    ASSERT_EQ(Found.size(), 3u);
    EXPECT_EQ(std::string(Found[0].Kind), "stuck");
    EXPECT_EQ(Found[0].Cell, 2);
    EXPECT_EQ(std::string(Found[1].Kind), "spike");
    EXPECT_EQ(Found[1].Cell, 1);
    EXPECT_EQ(Found[1].Seq, 740);
    EXPECT_EQ(std::string(Found[2].Kind), "step");
    EXPECT_EQ(Found[2].Cell, 5);
    EXPECT_EQ(Found[2].Seq, 1240);
    EXPECT_NEAR(Found[2].Mv, 120, 4);
    EXPECT_EQ(Found[2].Text().substr(0, 22), "Cell 6 stepped by +0.1");
}

TEST(WiringChecks, AWireThatKeepsFailingIsOneLineInTenMinutes) {
    std::vector<PackLife::TReading> Readings = PackLife::MakeCycle(0).Readings;
    for (std::size_t I = 840; I < 880; I += 4)
        Readings[I].Mv[4] -= 200;
    EXPECT_EQ(Checked(Readings).size(), 1u);
}

TEST(HistorySettings, AValueOutOfRangeIsOneLineNamingTheKeyAndThePresetHolds) {
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("PackMon.Ini");
    std::ofstream(Ini.toStdString()) << "[History]\nChemistry=NMC\nStepMillivolts=5000\nRestMinutes=ten\n";
    std::vector<std::string> Problems;
    const THistorySettings S = ReadHistorySettings(Ini, Problems);
    EXPECT_EQ(S.TopKneeMv, 4100);
    EXPECT_EQ(S.StepMv, 40);
    EXPECT_EQ(S.RestMinutes, 30);
    ASSERT_EQ(Problems.size(), 2u);
    EXPECT_EQ(Problems[1], "History: StepMillivolts=5000 is not a number from 5 to 1000; 40 is used");
    std::ofstream(Ini.toStdString()) << "[History]\nChemistry=LiPo\n";
    Problems.clear();
    EXPECT_EQ(ReadHistorySettings(Ini, Problems).TopKneeMv, 3450);
    EXPECT_EQ(Problems,
              std::vector<std::string>{"History: Chemistry=LiPo is not LFP, NMC or LTO; the LFP preset is used"});
}

// Live: a spike in the run is one line with its time; the same in the
// monitor's stored log is the past, left to the history.
TEST(WiringWatch, ALiveSpikeIsOneLineWithItsTimeAndAStoredLogsIsNot) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    TWiringWatch Watch{THistorySettings{}};
    Consumer.AddObserver(Watch);
    std::vector<std::string> Lines;
    Watch.OnFinding = [&](const TWiringFinding&, const std::string& Line) { Lines.push_back(Line); };
    const std::vector<PackLife::TReading> Cycle = PackLife::MakeCycle(0).Readings;
    auto Send = [&](TReadingKind Kind, std::size_t Index, int Extra) {
        TReadingRecord R;
        R.Kind = Kind;
        R.Time = double(Cycle[Index].ElapsedMs) / 1000.0 / SecondsPerDay;
        for (int C = 0; C < CellCount; ++C)
            R.CellVolts[C] = (Cycle[Index].Mv[C + 1] + (C == 2 ? Extra : 0)) / 1000.0;
        Consumer.Consume(R);
    };
    Send(rkBulkStart, 0, 0);
    for (std::size_t I = 0; I < 60; ++I)
        Send(rkData, I, I == 30 ? 150 : 0);
    Send(rkTimeValue, 0, 0);
    for (std::size_t I = 0; I < 60; ++I)
        Send(rkData, I, I == 30 ? 150 : 0);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], "Cell 3 spiked by +0.151 V and came back: a sense wire may be loose at 0:05:00 into the run");
}
