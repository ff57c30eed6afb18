// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartUnit.h"
#include "EventLoopSupport.h"
#include "FormSupport.h"
#include "HistoryPageUnit.h"
#include "JournalSchemaUnit.h"
#include "PackLifeJournal.h"
#include "PackMonFileNamesUnit.h"

#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace std::chrono_literals;

TEST(HistoryPage, ShowsTheWeakCellInItsColourAndADoubleClickedChargeOpensAtItsTop) {
    QTemporaryDir Dir;
    const TPackMonFileLocations Files = LocateFiles(Dir.filePath("PackMon"), true, {}, {});
    PackLife::TSessions Sessions;
    for (int Half = 0; Half < 6; ++Half)
        Sessions.emplace_back(PackLife::Nov3 + Half * PackLife::WeekMs / 2, PackLife::MakeCycle(Half / 2.0).Readings);
    PackLife::Keep(JournalPathBeside(Files.IniFileName), Sessions);

    TQuietForm Window(Files);
    auto* Pages = Window.findChild<QTabWidget*>("PageControl1");
    auto* Page = Window.findChild<TPackHistoryPage*>("HistoryPage");
    ASSERT_TRUE(Pages && Page);
    Pages->setCurrentWidget(Page);
    ASSERT_TRUE(ServeUntil([&] { return Page->Charges().rowCount() == 6; }, 30s));
    EXPECT_TRUE(Page->Verdict().text().startsWith("Cell 5 falls")) << Page->Verdict().text().toStdString();
    ASSERT_EQ(Page->Plot().graphCount(), 8);
    EXPECT_EQ(Page->Plot().graph(4)->pen().color(), QColor(128, 128, 128)) << "cell 5 in its series' grey";
    EXPECT_EQ(Page->Charges().item(0, 2)->text(), "Cell 2");

    // The newest charge: its session in the chart, around its top.
    emit Page->Charges().cellDoubleClicked(0, 1);
    EXPECT_EQ(Pages->currentWidget()->objectName(), "GraphsTabSheet");
    EXPECT_EQ(Window.Chart1->Series(1).Count(), Sessions.back().second.size());
    const TAxisSpan Shown = Window.Chart1->View().Shown(TViewAxis::Time);
    EXPECT_NEAR(Shown.Size(), 1.0 / 24, 1e-9);
    // The top: past the knee (2:26:40 into the run), by the charge's end (2:40:00).
    const double Centre = (Shown.Low + Shown.High) / 2 * 86400;
    EXPECT_GT(Centre, 8800.0);
    EXPECT_LE(Centre, 9600.0);
}
