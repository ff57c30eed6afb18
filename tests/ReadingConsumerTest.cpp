// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartOperationsUnit.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"
#include "FormSupport.h"
#include "LiveSessionUnit.h"
#include "MainFormUnit.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Tests how the main form takes in reading records: data records fill the value grid and the
// chart, and bulk-start, bulk-end, time-value and none markers switch between the grid and the
// progress bar, clear the chart or do nothing. Each test builds a fresh form whose files live in a
// temporary directory, feeds it records through the live session's Consume, and then checks grid
// text, series point counts, which series are active, and widget visibility. Some checks need the
// event loop served because the grid only updates at its next refresh. Later tests cover the chart
// readout, replaying a capture, save, open and export through the menus, and what the form writes
// when it is destroyed.
TReadingRecord Data(double Seconds, double Cell, double Battery = 26.4) {
    TReadingRecord R;
    R.Kind = rkData;
    // Record times are fractions of a day, so 61 s becomes 61 / SecondsPerDay, which the grid then
    // shows as 00:01:01.
    R.Time = Seconds / SecondsPerDay;
    for (double& V : R.CellVolts)
        V = Cell;
    R.BatteryVolts = Battery;
    return R;
}

// Markers carry no cell values; for rkBulkStart the Time field holds the announced record count,
// as the bulk tests show.
TReadingRecord Marker(TReadingKind Kind, double Time = 0) {
    TReadingRecord R;
    R.Kind = Kind;
    R.Time = Time;
    return R;
}

class ReadingConsumer : public testing::Test {
  protected:
    // Members are initialised in declaration order: the form needs the directory and the chart
    // reference needs the form, so this order must stay.
    QTemporaryDir Dir;
    std::unique_ptr<TQuietForm> Form = std::make_unique<TQuietForm>(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    TPackMonChart& Chart = *Form->Chart1;

    QTableWidget* Grid() const { return Form->findChild<QTableWidget*>("StringGrid1"); }
    QProgressBar* Progress() const { return Form->findChild<QProgressBar*>("ProgressBar1"); }
    // Column 0 is the time, column 1 the battery, and column I + 2 shows CellVolts[I], as the
    // first test shows.
    QString Cell(int Column) const { return QString::fromStdString(Form->GridCellText(Column)); }
    int ActiveCount() const {
        int Count = 0;
        for (int I = 0; I < Chart.SeriesCount(); ++I)
            Count += Chart.Series(I).Active() ? 1 : 0;
        return Count;
    }
    // Series I + 1 carries CellVolts[I]; a value that is not positive is shown in the grid but
    // never becomes a point.
    std::size_t Points(int Series) const { return Chart.Series(Series).Count(); }
    // Gray pixels where the bulk-transfer notice stands.
    // Gray pixels where the bulk-transfer notice stands, and the box around
    // those of its first line.
    int NoticePixels(QRect* FirstLine = nullptr) {
        // Repaint first, so the grabbed image shows the form's current state and not the last
        // paint.
        Chart.Repaint();
        const QImage Image = Chart.grab().toImage();
        int Gray = 0;
        QRect Box;
        // Only rows 50 to 119 are scanned, and only exact 0x808080 pixels count; gray pixels above
        // row 85 make up the first line's bounding box.
        for (int Y = 50; Y < 120 && Y < Image.height(); ++Y)
            for (int X = 0; X < Image.width(); ++X)
                if (Image.pixelColor(X, Y) == QColor(0x80, 0x80, 0x80)) {
                    ++Gray;
                    if (Y < 85)
                        Box |= QRect(X, Y, 1, 1);
                }
        if (FirstLine != nullptr)
            *FirstLine = Box;
        return Gray;
    }
};

TEST_F(ReadingConsumer, DataFillsTheGridAndPlotsOnlyPositiveValues) {
    TReadingRecord R = Data(61, 3.712, 29.634);
    // A zero and a negative cell test the "only positive values" rule: CellVolts[4] shows in grid
    // column 6 and CellVolts[6] in column 8.
    R.CellVolts[4] = 0;
    R.CellVolts[6] = -0.005;
    Form->Session().Consume(R);
    EXPECT_EQ(Cell(0), "00:01:01");
    EXPECT_EQ(Cell(1), "29.634");
    EXPECT_EQ(Cell(2), "3.712");
    EXPECT_EQ(Cell(6), "0");
    EXPECT_EQ(Cell(8), "-0.005");
    EXPECT_EQ(Points(0), 1u);
    EXPECT_EQ(Points(1), 1u);
    EXPECT_EQ(Points(5), 0u) << "zero is shown, not plotted";
    EXPECT_EQ(Points(7), 0u) << "negative is shown, not plotted";
}

TEST_F(ReadingConsumer, FourthPointShowsASeriesAndTwentyFiveHoursWrap) {
    // Three points are not enough to make a series active; the fourth record makes it active.
    for (int I = 0; I < 3; ++I)
        Form->Session().Consume(Data(I, 3.3));
    EXPECT_EQ(ActiveCount(), 0);
    TReadingRecord Late = Data(25 * 3600, 3.3);
    // With CellVolts[2] at zero, series 3 keeps only three points and stays inactive, while the
    // other eight series get their fourth point.
    Late.CellVolts[2] = 0;
    Form->Session().Consume(Late);
    EXPECT_EQ(ActiveCount(), 8) << "every series but cell 3, which has only 3 points";
    EXPECT_FALSE(Chart.Series(3).Active());
    // The grid shows the time of day modulo 24 h, so 25 h reads 01:00:00, while the chart's X
    // value stays unwrapped at 25/24 days.
    EXPECT_EQ(Cell(0), "01:00:00");
    EXPECT_DOUBLE_EQ(Chart.Series(1).XValue(3), 25.0 / 24.0);
}

TEST_F(ReadingConsumer, GridShowsTheLatestValuesAtItsNextRefresh) {
    // The last record, I = 999, has cell 3.0 + 0.999 = 3.999 at 999 s, which is 00:16:39.
    for (int I = 0; I < 1000; ++I)
        Form->Session().Consume(Data(I, 3.0 + I * 0.001));
    // The grid is refreshed later and not on every record, so the event loop is served until the
    // newest value appears, for at most one second.
    ASSERT_TRUE(ServeUntil([&] { return Grid()->item(0, 2)->text() == "3.999"; }, 1s));
    EXPECT_EQ(Grid()->item(0, 0)->text(), "00:16:39");
}

TEST_F(ReadingConsumer, EqualTimesBothBecomePoints) {
    Form->Session().Consume(Data(5, 3.30));
    Form->Session().Consume(Data(5, 3.31));
    ASSERT_EQ(Points(1), 2u);
    EXPECT_EQ(Chart.Series(1).YValue(1), 3.31);
}

TEST_F(ReadingConsumer, BulkTransferSwapsGridForProgressAndShowsSeriesAtItsEnd) {
    Form->Session().Consume(Data(0, 3.1));
    // A bulk start clears the chart, which is why the earlier point is gone, and its Time of 200
    // sets the bar's maximum.
    Form->Session().Consume(Marker(rkBulkStart, 200));
    EXPECT_EQ(Points(1), 0u);
    EXPECT_TRUE(Form->IsBulkInProgress());
    EXPECT_FALSE(Progress()->isHidden());
    EXPECT_TRUE(Grid()->isHidden());
    EXPECT_EQ(Progress()->maximum(), 200);

    for (int I = 0; I < 200; ++I) {
        Form->Session().Consume(Data(I * 10, 3.2 + I * 0.001));
        // The bar advances by one for each data record during the transfer.
        ASSERT_EQ(Progress()->value(), I + 1);
    }
    EXPECT_EQ(ActiveCount(), 0) << "series fill hidden during the transfer";
    // The grid's cell still follows each record during the transfer: the last value is 3.2 + 199 ×
    // 0.001 = 3.399.
    EXPECT_EQ(Cell(2), "3.399");

    Form->Session().Consume(Marker(rkBulkEnd));
    EXPECT_FALSE(Form->IsBulkInProgress());
    EXPECT_TRUE(Progress()->isHidden());
    EXPECT_FALSE(Grid()->isHidden());
    EXPECT_EQ(ActiveCount(), 9);
    EXPECT_EQ(Points(1), 200u);
}

TEST_F(ReadingConsumer, SecondBulkTransferCountsFromTheStartAgain) {
    Form->Session().Consume(Marker(rkBulkStart, 3));
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I, 3.3));
    // Five records against an announced three leave the bar at its maximum of 3 and do not raise
    // an error.
    EXPECT_EQ(Progress()->value(), 3) << "more records than announced leave the bar full";
    Form->Session().Consume(Marker(rkBulkEnd));
    Form->Session().Consume(Marker(rkBulkStart, 10));
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_EQ(Progress()->maximum(), 10);
}

TEST_F(ReadingConsumer, NegativeBulkCountIsRefusedAfterClearing) {
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I, 3.3));
    try {
        Form->Session().Consume(Marker(rkBulkStart, -5));
        FAIL() << "a negative count must be refused";
    } catch (const EPackMonException& E) {
        // The refusal comes from the progress bar's range check; the chart has already been
        // cleared and the transfer is not left running.
        EXPECT_EQ(E.Message(), "QProgressBar property out of range");
    }
    EXPECT_EQ(Points(1), 0u);
    EXPECT_FALSE(Form->IsBulkInProgress());
}

TEST_F(ReadingConsumer, TimeValueClearsTheChartButNotTheGrid) {
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I, 3.3));
    Form->Session().Consume(Marker(rkBulkStart, 10));
    // A time-value marker in the middle of a transfer clears the chart and ends the transfer, but
    // the grid keeps its last values.
    Form->Session().Consume(Marker(rkTimeValue));
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(Points(1), 0u);
    EXPECT_EQ(Cell(2), "3.3");
    EXPECT_FALSE(Form->IsBulkInProgress());
}

TEST_F(ReadingConsumer, NoneChangesNothing) {
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I, 3.3));
    Form->Session().Consume(Marker(rkBulkStart, 10));
    Form->Session().Consume(Data(9, 3.4));
    // rkNone is ignored even when it carries a Time value: the bar stays at the single record
    // counted so far.
    Form->Session().Consume(Marker(rkNone, 99));
    EXPECT_EQ(Progress()->value(), 1);
    EXPECT_TRUE(Form->IsBulkInProgress());
    EXPECT_EQ(Cell(2), "3.4");
    EXPECT_EQ(Points(1), 1u);
}

TEST_F(ReadingConsumer, BulkNoticeIsDrawnOnlyDuringATransfer) {
    Form->resize(700, 500);
    Form->show();
    EXPECT_EQ(NoticePixels(), 0);
    Form->Session().Consume(Marker(rkBulkStart, 10));
    QRect FirstLine;
    // More than 100 gray pixels in the scanned band show that the notice is drawn.
    EXPECT_GT(NoticePixels(&FirstLine), 100);
    // In 20-point bold, centred on the chart.
    QFont Notice = Chart.font();
    Notice.setPointSize(20);
    Notice.setBold(true);
    // Both checks allow 4 px of slack around the text advance and the chart's horizontal centre.
    EXPECT_NEAR(FirstLine.width(), QFontMetrics(Notice).horizontalAdvance("Bulk Transfer"), 4);
    EXPECT_NEAR(FirstLine.center().x(), Chart.width() / 2, 4);
    // Five records give every series enough points to become active at the transfer's end, so the
    // last check also shows that the curves drawn then do not count as the notice.
    for (int I = 0; I < 5; ++I) {
        TReadingRecord R = Data(I, 3.3 + I * 0.01);
        R.CellVolts[4] = 0; // cell 5 is drawn in the notice's gray
        Form->Session().Consume(R);
    }
    Form->Session().Consume(Marker(rkBulkEnd));
    EXPECT_EQ(NoticePixels(), 0);
}

TEST_F(ReadingConsumer, ReadoutReplacesTheTitleOnMouseMove) {
    // Before any mouse move the chart keeps its default title.
    EXPECT_EQ(Chart.TitleLines(), QStringList{"TChart"});
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I * 60, 3.3 + I * 0.01));
    Chart.Repaint();
    const QPoint Centre = Chart.PlotRect().center();
    // The plot rectangle is only known after a paint, hence the Repaint before taking its centre.
    Form->Chart1MouseMove(&Chart, Centre.x(), Centre.y());
    ASSERT_EQ(Chart.TitleLines().size(), 1);
    EXPECT_TRUE(Chart.TitleLines()[0].startsWith("Time 00:0")) << Chart.TitleLines()[0].toStdString();
    // A move to (0, 0), outside the plot, empties the title instead of restoring the default.
    Form->Chart1MouseMove(&Chart, 0, 0);
    EXPECT_EQ(Chart.TitleLines(), QStringList{""});
    // A move reported by the form rather than the chart is ignored, so the empty title stays.
    Form->Chart1MouseMove(Form.get(), Centre.x(), Centre.y());
    EXPECT_EQ(Chart.TitleLines(), QStringList{""}) << "only a chart's own moves count";
}

TEST_F(ReadingConsumer, SampleCaptureReplaysIntoNineCurves) {
    Form->LoadCommsFile(QString::fromUtf8(PACKMON_SOURCE_DIR "/examples/Sample.PackMonComms"));
    // Loading the capture replays it through the event loop; the last record's time, 00:04:59,
    // shows that the replay has finished.
    ASSERT_TRUE(ServeUntil([&] { return Cell(0) == "00:04:59"; }));
    EXPECT_EQ(ActiveCount(), 9);
    EXPECT_EQ(Points(0), 300u) << "the charge log was cleared by the live part's interval";
    EXPECT_FALSE(Form->IsBulkInProgress());
}

TEST_F(ReadingConsumer, GraphsSaveAndOpenThroughTheMenuWithPointsAtWholeSeconds) {
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Data(I * 7.5, 3.3 + I * 0.001, 26.4));
    // The dialog is stubbed to return a .txt name; the save writes under the .PackMonGraphs
    // extension instead.
    Form->ExecuteFileDialog = [&](QFileDialog&) { return std::optional<QString>(Dir.filePath("run.txt")); };
    Form->findChild<QAction*>("GraphsSaveAction1")->trigger();
    const QString Saved = Dir.filePath("run.PackMonGraphs");
    // A 63-byte part plus 2 bytes for each point: 5 records × 9 series gives 45 points.
    EXPECT_EQ(ReadWholeFile(Saved).size(), 63u + 2 * 45);

    Form->ExecuteFileDialog = [&](QFileDialog&) { return std::optional<QString>(Saved); };
    Form->findChild<QAction*>("GraphsOpenAction1")->trigger();
    ASSERT_EQ(Points(1), 5u);
    // Series 1's X values are checked after the file is reopened, and the Y values keep the fine
    // steps 3.3 + 4 × 0.001 = 3.304.
    EXPECT_DOUBLE_EQ(Chart.Series(1).XValue(2), 3 / SecondsPerDay);
    EXPECT_NEAR(Chart.Series(1).YValue(4), 3.304, 1e-9);
    EXPECT_EQ(ActiveCount(), 9);
    // The busy cursor shown during the load must have been removed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ReadingConsumer, ExportWritesTheChartUnderTheCsvExtension) {
    Form->Session().Consume(Data(61, 3.3, 26.4));
    Form->ExecuteFileDialog = [&](QFileDialog&) { return std::optional<QString>(Dir.filePath("data.txt")); };
    Form->findChild<QAction*>("Export1")->trigger();
    const std::string Text = ReadWholeFile(Dir.filePath("data.CSV"));
    // The first line is skipped; the data line starts with the time in milliseconds, padded to 14
    // characters, and then the battery value, also padded to 14.
    EXPECT_EQ(Text.substr(Text.find("\r\n") + 2, 29), "  00:01:01.000,          26.4");
}

TEST_F(ReadingConsumer, GraphsExitFileHoldsTheChart) {
    Form->Session().Consume(Data(0, 3.3));
    const QString Exit = Form->FileLocations().GraphsExitFileName;
    // Destroying the form writes the graphs exit file: 63 bytes plus 2 × 9 for one record across
    // nine series.
    Form.reset();
    EXPECT_EQ(ReadWholeFile(Exit).size(), 63u + 2 * 9);
}

TEST_F(ReadingConsumer, ColoursAreSavedAtExitEvenWithoutAChange) {
    const QString Ini = Form->IniFileName();
    // The ini file is written when the form is destroyed, with each colour stored as a decimal
    // number.
    Form.reset();
    const std::string Saved = ReadWholeFile(Ini);
    EXPECT_NE(Saved.find("Cell5Volts=8421504"), std::string::npos) << Saved;
}

} // namespace
