// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartUnit.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"
#include "FormSupport.h"
#include "HistoryPageUnit.h"
#include "JournalSchemaUnit.h"
#include "MemoPaneUnit.h"
#include "PackLifeJournal.h"
#include "PackMonFileNamesUnit.h"

#include <QAction>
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
    // Half runs from 0 to 5, so the sessions start at Nov3 plus 0, 0.5, ..., 2.5 weeks, and their
    // cycles are made from 0, 0.5, ..., 2.5.
    for (int Half = 0; Half < 6; ++Half)
        Sessions.emplace_back(PackLife::Nov3 + Half * PackLife::WeekMs / 2, PackLife::MakeCycle(Half / 2.0).Readings);
    // The journal is kept beside the settings file, where the window built from Files looks for
    // it.
    PackLife::Keep(JournalPathBeside(Files.IniFileName), Sessions);

    TQuietForm Window(Files);
    auto* Pages = Window.findChild<QTabWidget*>("PageControl1");
    auto* Page = Window.findChild<TPackHistoryPage*>("HistoryPage");
    ASSERT_TRUE(Pages && Page);
    // The page fills its table only after it is shown, so the event loop is served for up to 30 s
    // until all six charges are listed.
    Pages->setCurrentWidget(Page);
    ASSERT_TRUE(ServeUntil([&] { return Page->Charges().rowCount() == 6; }, 30s));
    EXPECT_TRUE(Page->Verdict().text().startsWith("Cell 5 falls")) << Page->Verdict().text().toStdString();
    // Eight graphs are expected. Graph 4 is cell 5's, drawn in grey (128, 128, 128).
    ASSERT_EQ(Page->Plot().graphCount(), 8);
    EXPECT_EQ(Page->Plot().graph(4)->pen().color(), QColor(128, 128, 128)) << "cell 5 in its series' grey";
    // Row 0 holds the newest charge, and column 2 names its weak cell.
    EXPECT_EQ(Page->Charges().item(0, 2)->text(), "Cell 2");

    // The newest charge: its session in the chart, around its top.
    emit Page->Charges().cellDoubleClicked(0, 1);
    EXPECT_EQ(Pages->currentWidget()->objectName(), "GraphsTabSheet");
    // The double-click loads the newest session, so series 1 gets as many points as that session
    // has readings.
    EXPECT_EQ(Window.Chart1->Series(1).Count(), Sessions.back().second.size());
    const TAxisSpan Shown = Window.Chart1->View().Shown(TViewAxis::Time);
    // The time axis counts days, so a one-hour view spans 1/24.
    EXPECT_NEAR(Shown.Size(), 1.0 / 24, 1e-9);
    // The top: past the knee (2:26:40 into the run), by the charge's end (2:40:00).
    const double Centre = (Shown.Low + Shown.High) / 2 * 86400;
    EXPECT_GT(Centre, 8800.0);
    EXPECT_LE(Centre, 9600.0);
}

// File > Import into Journal: two weeks' captures taken in on a thread of
// their own, said in the Errors pane, and on the History page at once.
TEST(HistoryPage, ImportedCapturesShowOnTheHistoryPage) {
    QTemporaryDir Dir;
    TQuietForm Window(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    auto* Errors = Window.findChild<TMemoPane*>("ErrorsMemo");
    for (int Week = 0; Week < 2; ++Week) {
        const QString File = Dir.filePath(QString("week%1.PackMonComms").arg(Week));
        // Each capture opens with a time value line. Then comes one "$1;0;0" record per reading,
        // holding cells 1 to Cells followed by Mv[0].
        std::string Text = "$TIMEVALUE;10000\r\n";
        for (const PackLife::TReading& R : PackLife::MakeCycle(Week).Readings) {
            Text += "$1;0;0";
            for (int C = 1; C <= PackLife::Cells; ++C)
                Text += ";" + std::to_string(R.Mv[C]);
            Text += ";" + std::to_string(R.Mv[0]) + "\r\n";
        }
        ReplaceFileContents(File, Text);
        Window.ExecuteFileDialog = [File](QFileDialog&) { return std::optional<QString>(File); };
        // The import asks for no start time and takes Nov3 plus Week weeks, so the two captures
        // land one week apart.
        Window.AskImportStart = [Week](const QString&) { return PackLife::Nov3 + Week * PackLife::WeekMs; };
        // Said records the pane's line count before the import, so the first new line can be read
        // at index Said.
        const std::size_t Said = Errors->LineCount();
        Window.findChild<QAction*>("ImportAction")->trigger();
        ASSERT_TRUE(ServeUntil([&] { return Errors->LineCount() > Said; }, 30s));
        // Each imported week is expected to yield 2040 readings.
        EXPECT_NE(std::string(Errors->Line(Said)).find("Imported 2040 readings from"), std::string::npos)
            << Errors->Line(Said);
    }
    auto* Page = Window.findChild<TPackHistoryPage*>("HistoryPage");
    Window.findChild<QTabWidget*>("PageControl1")->setCurrentWidget(Page);
    // There is one charge per week, with the older one in row 1.
    ASSERT_TRUE(ServeUntil([&] { return Page->Charges().rowCount() == 2; }, 30s));
    EXPECT_EQ(Page->Charges().item(1, 0)->text(), "2026-11-03 19:00") << "the first charge, 40 minutes in";
}
