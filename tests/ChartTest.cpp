// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartOperationsUnit.h"
#include "ChartOverlaysUnit.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh temporary directory, so the settings file at Ini belongs to that test
// alone and goes away with the fixture; Plot is rebuilt for every test as well.
class Chart : public testing::Test {
  protected:
    QTemporaryDir Dir;
    // Ini is initialised from Dir, which works only because members are constructed in declaration
    // order; putting Ini above Dir would call filePath on a directory not yet made.
    QString Ini = Dir.filePath("PackMon.Ini");
    TPackMonChart Plot;

    // The order matters: the series must exist before their colours load, and the right axis takes
    // its colour from series 0 only once those colours are in. The closing highlight of series 0
    // is what gives BatteryVolts the width 3 the next test expects.
    void SetUp() override {
        Plot.resize(800, 500);
        Plot.SetAxisTitle(TChartAxis::Left, "CellVolts");
        Plot.SetAxisTitle(TChartAxis::Right, "BatteryVolts");
        BuildSeriesSet(Plot);
        LoadSeriesColors(Plot, Ini);
        SyncRightAxisColor(Plot);
        ToggleSeriesHighlight(&Plot, 0);
    }
    // Pen widths in series order, so a test can compare the whole highlight state with one vector.
    std::vector<int> Widths() const {
        std::vector<int> Result;
        for (int I = 0; I < Plot.SeriesCount(); ++I)
            Result.push_back(Plot.Series(I).PenWidth());
        return Result;
    }
};

TEST_F(Chart, NineSeriesInOrderWithTheirAxesColoursAndWidths) {
    ASSERT_EQ(Plot.SeriesCount(), 9);
    const char* Titles[] = {"BatteryVolts", "Cell1Volts", "Cell2Volts", "Cell3Volts", "Cell4Volts",
                            "Cell5Volts",   "Cell6Volts", "Cell7Volts", "Cell8Volts"};
    // Colours are in the 0x00BBGGRR form that the settings file and the problem message below use.
    const TColor Colors[] = {0, 255, 32768, 65535, 16711680, 8421504, 16711935, 8421376, 8388608};
    for (int I = 0; I < 9; ++I) {
        EXPECT_EQ(Plot.Series(I).Title(), Titles[I]);
        EXPECT_EQ(Plot.Series(I).Color(), Colors[I]);
        EXPECT_EQ(Plot.Series(I).VerticalAxis(), I == 0 ? TChartAxis::Right : TChartAxis::Left);
        EXPECT_FALSE(Plot.Series(I).Active());
        EXPECT_TRUE(Plot.Series(I).XIsDateTime());
    }
    // Only series 0 is wide, because SetUp highlighted it; every other series keeps width 1.
    EXPECT_EQ(Widths(), (std::vector<int>{3, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ToQColor(255), QColor(Qt::red));
    // Byte order check: pure blue becomes 16711680, which is 0xFF0000, so blue sits in the high
    // byte and red in the low one (ToQColor(255) is red).
    EXPECT_EQ(FromQColor(QColor(0, 0, 255)), 16711680u);
}

TEST_F(Chart, ColoursRoundTripThroughTheSettingsFile) {
    SaveSeriesColors(Plot, Ini);
    const std::string Saved = ReadWholeFile(Ini);
    for (const char* Line :
         {"[Chart1]", "BatteryVolts=0", "Cell1Volts=255", "Cell2Volts=32768", "Cell3Volts=65535", "Cell4Volts=16711680",
          "Cell5Volts=8421504", "Cell6Volts=16711935", "Cell7Volts=8421376", "Cell8Volts=8388608"})
        EXPECT_NE(Saved.find(Line), std::string::npos) << Line;

    // Each line is one case: a plain decimal (255), the same value in hex (0x0000FF), a
    // non-number, a value wider than 32 bits, and a negative number.
    ReplaceFileContents(Ini, "[Chart1]\nBatteryVolts=255\nCell2Volts=0x0000FF\nCell3Volts=abc\nCell4Volts=0x1000000FF\n"
                             "Cell5Volts=-16777216\n");
    std::vector<std::string> Problems;
    LoadSeriesColors(Plot, Ini, &Problems);
    // 8421504 is the colour series 5 got in SetUp, so the negative value changed nothing rather
    // than being masked to its low bits.
    EXPECT_EQ(Plot.Series(5).Color(), 8421504u) << "high bits are refused, not cut off";
    // Only the negative value is reported here; the message names the section, the line as written
    // and the expected form.
    EXPECT_EQ(Problems, std::vector<std::string>{"Chart1: Cell5Volts=-16777216 is not a colour (0x00BBGGRR); the "
                                                 "series keeps its colour"});
    // The right axis follows series 0 only when synced, so this call comes after the load that
    // turned BatteryVolts to 255.
    SyncRightAxisColor(Plot);
    EXPECT_EQ(Plot.Series(0).Color(), 255u);
    // The hex form 0x0000FF loads as the same 255 as the decimal form.
    EXPECT_EQ(Plot.Series(2).Color(), 255u);
    EXPECT_EQ(Plot.Series(3).Color(), 65535u) << "a bad value leaves the colour alone";
    EXPECT_EQ(Plot.yAxis2->tickLabelColor(), QColor(Qt::red));
    EXPECT_EQ(Plot.yAxis2->labelColor(), QColor(Qt::red));
    EXPECT_EQ(Plot.yAxis2->grid()->pen().color(), QColor(Qt::red));
}

// SetUp already highlighted series 0, so toggling it again turns it off to width 0; highlighting 4
// puts 0 back to 1 and widens 4 to 3; toggling 4 again gives it 0, not 1.
TEST_F(Chart, HighlightMovesBetweenSeriesAndTogglesOff) {
    ToggleSeriesHighlight(&Plot, 0);
    EXPECT_EQ(Widths(), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1}));
    ToggleSeriesHighlight(&Plot, 4);
    EXPECT_EQ(Widths(), (std::vector<int>{1, 1, 1, 1, 3, 1, 1, 1, 1}));
    ToggleSeriesHighlight(&Plot, 4);
    EXPECT_EQ(Widths(), (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
    // Index 9 is one past the last series and the second call passes no chart; the widths check
    // after them shows neither changes anything.
    ToggleSeriesHighlight(&Plot, 9);
    ToggleSeriesHighlight(nullptr, 1);
    EXPECT_EQ(Widths(), (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
}

// AddXY inserts by X and places a point after any already at the same X. Traced: 1/10, 3/30, 1/11
// give (1,10)(1,11)(3,30); 0.5 goes to the front; 1/12 lands after 1/11; 3/31 after 3/30.
TEST_F(Chart, PointsStayInXOrderAndEqualXKeepsArrivalOrder) {
    TChartSeries& S = Plot.Series(1);
    S.AddXY(1.0, 10);
    S.AddXY(3.0, 30);
    S.AddXY(1.0, 11);
    S.AddXY(0.5, 5);
    S.AddXY(1.0, 12);
    S.AddXY(3.0, 31);
    const std::vector<std::pair<double, double>> Expected = {{0.5, 5}, {1, 10}, {1, 11}, {1, 12}, {3, 30}, {3, 31}};
    ASSERT_EQ(S.Count(), Expected.size());
    for (std::size_t I = 0; I < Expected.size(); ++I) {
        EXPECT_EQ(S.XValue(I), Expected[I].first) << I;
        EXPECT_EQ(S.YValue(I), Expected[I].second) << I;
    }
    EXPECT_EQ(S.MaxYValue(), 31);
}

TEST_F(Chart, ClearAndActivation) {
    for (int I = 0; I < 4; ++I)
        Plot.Series(2).AddXY(I, 3.3);
    for (int I = 0; I < 3; ++I)
        Plot.Series(3).AddXY(I, 3.3);
    // Series 2 has four points and series 3 only three; with 3 as the last argument the first
    // becomes active and the second does not.
    ActivateSeriesWithData(&Plot, true, 3);
    EXPECT_TRUE(Plot.Series(2).Active());
    EXPECT_FALSE(Plot.Series(3).Active());
    ActivateSeriesWithData(&Plot, false, 3);
    EXPECT_FALSE(Plot.Series(2).Active());

    for (int I = 0; I < 4; ++I)
        Plot.Series(2).AddXY(I / 86400000.0, 3.3 + I / 1e5); // four milliseconds
    ActivateSeriesWithData(&Plot, true, 3);
    Plot.Repaint();
    ClearGraphs(&Plot);
    EXPECT_FALSE(Plot.Series(2).Active());
    EXPECT_EQ(Plot.Series(2).Count(), 0u);
    // After ClearGraphs each axis must show distinct labels, checked by comparing the set size
    // with the label count.
    for (QCPAxis* Axis : {Plot.xAxis, Plot.yAxis}) {
        const QVector<QString> Labels = Axis->tickVectorLabels();
        EXPECT_EQ(std::set<QString>(Labels.begin(), Labels.end()).size(), static_cast<std::size_t>(Labels.size()))
            << "an empty chart repeats no label: " << QStringList(Labels.begin(), Labels.end()).join(' ').toStdString();
    }
    // A null chart is accepted and does nothing.
    ClearGraphs(nullptr);
}

// X is in days: 25/24 is one day and one hour, and this readout shows only the 01:00:00 part; a
// negative time gives an empty label.
TEST_F(Chart, BottomAxisShowsElapsedTimeWithoutATimeZone) {
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Bottom, 1.5), "1.5") << "no active series: plain numbers";
    Plot.Series(1).AddXY(0.0, 3.3);
    Plot.Series(1).SetActive(true);
    Plot.Repaint();
    ASSERT_TRUE(Plot.BottomAxisIsDateTime());
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Bottom, 0.0), "00:00:00");
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Bottom, 25.0 / 24.0), "01:00:00");
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Bottom, -0.1), "");
    // Value labels use a thousands separator and round to three decimals: 1234.5678 gives
    // 1,234.568.
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Left, 1234.5678), "1,234.568");
}

// Eleven points 720 s apart span two hours, so the plot's centre is near one hour (3600 s), where
// the cell curve is at 3.0 + 5 × 0.1 = 3.5 and the battery curve at 25 + 5 × 0.5 = 27.5.
TEST_F(Chart, ReadoutNamesTimeAndBothAxesInsideThePlotOnly) {
    for (int I = 0; I <= 10; ++I) {
        Plot.Series(1).AddXY(I * 720.0 / 86400.0, 3.0 + I * 0.1);
        Plot.Series(0).AddXY(I * 720.0 / 86400.0, 25.0 + I * 0.5);
    }
    ActivateSeriesWithData(&Plot, true, 3);
    Plot.Repaint();
    const QRect Rect = Plot.PlotRect();
    const QPoint Centre = Rect.center();

    const QString Text = ReadoutText(Plot, Centre.x(), Centre.y());
    const QRegularExpression Layout(R"(^Time (\d\d):(\d\d):(\d\d)   CellVolts ([\d.]+)   BatteryVolts ([\d.]+)$)");
    const QRegularExpressionMatch Match = Layout.match(Text);
    ASSERT_TRUE(Match.hasMatch()) << Text.toStdString();
    const int Seconds = Match.captured(1).toInt() * 3600 + Match.captured(2).toInt() * 60 + Match.captured(3).toInt();
    EXPECT_NEAR(Seconds, 3600, 30);
    EXPECT_NEAR(Match.captured(4).toDouble(), 3.5, 0.01);
    EXPECT_NEAR(Match.captured(5).toDouble(), 27.5, 0.05);

    // PlotRect's left and top edges count as inside, while left + width and top + height lie one
    // pixel past it and give no readout.
    EXPECT_EQ(ReadoutText(Plot, Rect.left(), Rect.top()).left(5), "Time ") << "left and top edges are inside";
    EXPECT_EQ(ReadoutText(Plot, Rect.left() + Rect.width(), Centre.y()), "") << "right edge is outside";
    EXPECT_EQ(ReadoutText(Plot, Centre.x(), Rect.top() + Rect.height()), "") << "bottom edge is outside";
    EXPECT_EQ(ReadoutText(Plot, 2, 2), "");

    // The axes fit the curves with room to spare, so none sits on the frame.
    EXPECT_GT(Plot.PixelToValue(TChartAxis::Left, Rect.top()), 4.0 + 0.02);
    // The cell axis must run past both 3.0 and 4.0 by more than 0.02, so neither end of the curve
    // sits on the frame.
    EXPECT_LT(Plot.PixelToValue(TChartAxis::Left, Rect.bottom()), 3.0 - 0.02);
    EXPECT_GT(Plot.PixelToValue(TChartAxis::Right, Rect.top()), 30.0 + 0.1);
}

TEST_F(Chart, ChangesRepaintAtFrameRateNotPerPoint) {
    Plot.Series(1).SetActive(true);
    // Let the repaint caused by activation happen first, so the count below covers only the burst.
    ServeFor(100ms);
    const int Before = Plot.RepaintCount();
    for (int I = 0; I < 5000; ++I)
        Plot.Series(1).AddXY(I / 86400.0, 3.3);
    EXPECT_EQ(Plot.RepaintCount(), Before) << "adding points only marks the chart";
    // Three repaint intervals is enough time for the one deferred repaint and shows a second one
    // is not queued.
    ServeFor(3 * RepaintIntervalMs * 1ms);
    EXPECT_EQ(Plot.RepaintCount(), Before + 1) << "one repaint after the burst";

    // A stream of changes every few milliseconds for half a second.
    const int StreamStart = Plot.RepaintCount();
    // Points arrive about every 2 ms for half a second, far faster than RepaintIntervalMs, so
    // repaints must be paced by a timer and not postponed until the stream stops.
    const auto End = std::chrono::steady_clock::now() + 500ms;
    for (int I = 5000; std::chrono::steady_clock::now() < End; ++I) {
        Plot.Series(1).AddXY(I / 86400.0, 3.3);
        ServeFor(2ms);
    }
    ServeFor(100ms);
    const int StreamRepaints = Plot.RepaintCount() - StreamStart;
    // The lower bound asks for at least half the frames that fit in 500 ms; the upper bound allows
    // the frames of 600 ms (the stream plus the 100 ms tail) plus 2 for timer slack.
    EXPECT_GE(StreamRepaints, 500 / RepaintIntervalMs / 2) << "a stream that never pauses still shows";
    EXPECT_LE(StreamRepaints, 600 / RepaintIntervalMs + 2);

    // More readings in the newest pixel column: drawn at the slow pace.
    const int Settled = Plot.RepaintCount();
    // A point at the same X as the newest one falls in the same pixel column, which the chart
    // repaints only at its slower pace.
    Plot.Series(1).AddXY(Plot.Series(1).XValue(Plot.Series(1).Count() - 1), 3.3);
    ServeFor(3 * RepaintIntervalMs * 1ms);
    EXPECT_EQ(Plot.RepaintCount(), Settled) << "not at the frame pace";
    EXPECT_TRUE(ServeUntil([&] { return Plot.RepaintCount() == Settled + 1; })) << "but drawn all the same";
}

TEST_F(Chart, LongSeriesIsDrawnAsAnEnvelopeKeepingItsExtremes) {
    TChartSeries& S = Plot.Series(1);
    // Besides a ripple of 3.3 to 3.306, there is one spike of 4.2 and one dip of 2.5, placed at
    // indices that no simple stride would land on.
    for (int I = 0; I < 200000; ++I)
        S.AddXY(I / 86400.0, I == 123457 ? 4.2 : I == 54321 ? 2.5 : 3.3 + 0.001 * (I % 7));
    S.SetActive(true);
    Plot.Repaint();
    const QCPGraphDataContainer& Drawn = *S.Graph()->data();
    // What is drawn is thinned to at most four points per pixel of width, yet the two extremes and
    // the first and last keys must survive.
    EXPECT_LE(Drawn.size(), 4 * Plot.width());
    double Low = 10, High = 0;
    for (auto P = Drawn.constBegin(); P != Drawn.constEnd(); ++P) {
        Low = std::min(Low, P->value);
        High = std::max(High, P->value);
    }
    EXPECT_EQ(Low, 2.5);
    EXPECT_EQ(High, 4.2);
    EXPECT_EQ(Drawn.constBegin()->key, 0.0);
    EXPECT_EQ((Drawn.constEnd() - 1)->key, 199999 / 86400.0);
    EXPECT_EQ(S.Count(), 200000u) << "every point is kept";

    // X of half a second lies between index 0 (X 0) and index 1 (X 1 s), so the new point becomes
    // index 1 and the later points shift up.
    S.AddXY(0.5 / 86400.0, 9.9);
    EXPECT_EQ(S.YValue(1), 9.9);
    EXPECT_EQ(S.MaxYValue(), 9.9);
    Plot.Repaint();
    double Highest = 0;
    const QCPGraphDataContainer& Again = *S.Graph()->data();
    for (auto P = Again.constBegin(); P != Again.constEnd(); ++P)
        Highest = std::max(Highest, P->value);
    EXPECT_EQ(Highest, 9.9) << "a point inserted in the middle reaches the drawing";
}

// The top and bottom row of Colour in each pixel column of Image; -1 where
// the column has none.
std::vector<std::pair<int, int>> ColumnExtents(const QImage& Image, QRgb Colour) {
    // Every column starts as {-1, -1}; rows are scanned top down, so the first match sets Top and
    // each later match moves Bottom.
    std::vector<std::pair<int, int>> Extents(static_cast<std::size_t>(Image.width()), {-1, -1});
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixel(X, Y) == Colour) {
                auto& [Top, Bottom] = Extents[static_cast<std::size_t>(X)];
                Top = Top < 0 ? Y : Top;
                Bottom = Y;
            }
    return Extents;
}

TEST_F(Chart, DenseSeriesIsFilledAsOneUnbrokenLineWithEveryExtreme) {
    TChartSeries& S = Plot.Series(1);
    // A band of noise, a steep ramp and a lone spike: runs, columns and
    // the steps between them.
    const auto Value = [](long long I) {
        // Between indices 200000 and 230000 the value ramps up from 3.0 by 3e-5 per point
        // (reaching 3.9); index 123457 is a spike of 4.2; every other point is noise from 3.3 to
        // 3.4 in steps of 0.001, scattered by the multiply and modulo.
        return I > 200000 && I < 230000 ? 3.0 + static_cast<double>(I - 200000) * 3e-5
               : I == 123457            ? 4.2
                                        : 3.3 + 0.001 * static_cast<double>((I * 7919) % 101);
    };
    for (int I = 0; I < 300000; ++I)
        S.AddXY(I / 86400.0, Value(I));
    S.SetActive(true);
    Plot.Repaint();
    // This test is about the column-filling path, so it stops here unless the graph chose it for
    // this many points.
    ASSERT_TRUE(S.Graph()->InColumns());
    // The chart is rendered to an image, and each pixel column's topmost and bottommost pixel in
    // the series colour is found.
    const auto Filled = ColumnExtents(Plot.toPixmap().toImage(), ToQColor(S.Color()).rgb());
    const auto Column = [&](int I) { return static_cast<std::size_t>(Plot.xAxis->coordToPixel(I / 86400.0)); };
    const auto Row = [&](double V) { return static_cast<int>(Plot.yAxis->coordToPixel(V)); };
    int Painted = 0;
    // The first and last columns are skipped, since the line may start or end partway through
    // them.
    for (std::size_t X = Column(0) + 1; X + 1 < Column(299999); ++X) {
        const auto [Top, Bottom] = Filled[X];
        const auto [NextTop, NextBottom] = Filled[X + 1];
        ASSERT_GE(Top, 0) << "column " << X << " is painted";
        ++Painted;
        // Adjacent columns must overlap or touch within one row, meaning the drawn line never
        // breaks.
        EXPECT_TRUE(Top <= NextBottom + 1 && NextTop <= Bottom + 1) << "the line runs on from column " << X;
        const bool InBand = (X > Column(1000) && X < Column(199000)) || (X > Column(231000) && X < Column(299000));
        // Inside the noise band, away from the ramp, the ends and the spike's column and its
        // neighbours, each column must span the full 3.3 to 3.4 range to within a pixel.
        if (InBand && (X + 1 < Column(123457) || X > Column(123457) + 1)) {
            EXPECT_NEAR(Top, Row(3.4), 1) << "column " << X;
            EXPECT_NEAR(Bottom, Row(3.3), 1) << "column " << X;
        }
    }
    EXPECT_NEAR(Filled[Column(123457)].first, Row(4.2), 1) << "a lone spike";
    // Index 200001 is the first point of the ramp, at 3.0, so its column must reach down to that
    // row.
    EXPECT_NEAR(Filled[Column(200001)].second, Row(3.0), 1) << "the foot of the ramp";
    EXPECT_GT(Painted, Plot.PlotRect().width() * 9 / 10);
}

TEST(MarkerLabelBox, ANotesLabelStaysInsideThePlot) {
    const QRect Plot(50, 10, 500, 300);
    // The label box starts three pixels to the right of x 100.
    EXPECT_EQ(MarkerLabelBox(100, 80, 12, 12, Plot).left(), 103) << "beside its line, to the right";
    EXPECT_LE(MarkerLabelBox(540, 80, 12, 12, Plot).right(), Plot.right()) << "at the right edge, to the left";
    // Even with 900 as its second argument the box is kept inside Plot.
    const QRect Wide = MarkerLabelBox(60, 900, 12, 12, Plot);
    EXPECT_TRUE(Plot.contains(Wide)) << "never wider than the plot";
}

TEST(ColumnSpans, CoverEveryPointJoinNeighboursAndStopAtABreak) {
    // A fixed seed makes the random points the same on every run.
    std::mt19937 Random(3);
    QVector<QPointF> Points;
    for (int I = 0; I < 500; ++I)
        Points.append(QPointF(10.3 + I * 0.7, static_cast<double>(Random() % 400) + 0.5));
    Points[250].setY(std::numeric_limits<double>::quiet_NaN());
    // The last regular point is at 10.3 + 499 × 0.7 = 359.6, so a point at 900.5 is too far to
    // join by columns; it must produce the single entry in Long.
    Points.append(QPointF(900.5, 10.5)); // far on: a line of its own
    QVector<QRect> Spans;
    QVector<QLineF> Long;
    ColumnSpans(Points, Spans, Long);
    ASSERT_EQ(Long.size(), 1);
    const auto SpanAt = [&](int X) {
        for (const QRect& Span : Spans)
            if (Span.left() == X)
                return Span;
        return QRect();
    };
    for (const QPointF& P : Points.mid(0, 500)) {
        const QPoint Pixel(static_cast<int>(P.x()), static_cast<int>(P.y()));
        // Each point, truncated to its pixel, must lie inside the span that starts at its column;
        // the NaN point is exempt.
        EXPECT_TRUE(std::isnan(P.y()) || SpanAt(Pixel.x()).contains(Pixel)) << "point at column " << Pixel.x();
    }
    for (int I = 1; I < Spans.size(); ++I) {
        const QRect &A = Spans[I - 1], &B = Spans[I];
        // Spans on either side of the NaN are not required to join, because the break must leave a
        // gap.
        const bool AcrossTheBreak = A.left() < Points[250].x() && B.left() >= static_cast<int>(Points[250].x());
        if (B.left() == A.left() + 1 && !AcrossTheBreak) {
            EXPECT_TRUE(A.top() <= B.bottom() && B.top() <= A.bottom()) << "joined at column " << A.left();
        }
    }
    EXPECT_TRUE(SpanAt(static_cast<int>(Points[250].x())).isNull()) << "nothing is drawn to the break";
}

TEST(RowRuns, CoverExactlyTheColumnsPixelsWithinTheirRows) {
    std::mt19937 Random(7);
    QVector<QRect> Spans, Runs;
    for (int X = 0; X < 400; ++X) {
        if (Random() % 17 == 0)
            continue; // a gap: no run may bridge it
        // Tops run from -10 to 109 and heights from 1 to 60, so many spans cross the clip rows 0
        // to 99 that RowRuns is given.
        const int Top = static_cast<int>(Random() % 120) - 10;
        Spans.append(QRect(X, Top, 1, static_cast<int>(Random() % 60) + 1));
    }
    RowRuns(Spans, 0, 99, Runs);
    std::set<std::pair<int, int>> Wanted, Got;
    for (const QRect& Span : Spans)
        for (int Y = std::max(Span.top(), 0); Y <= std::min(Span.bottom(), 99); ++Y)
            Wanted.insert({Span.left(), Y});
    for (const QRect& Run : Runs)
        for (int X = Run.left(); X <= Run.right(); ++X)
            for (int Y = Run.top(); Y <= Run.bottom(); ++Y)
                EXPECT_TRUE(Got.insert({X, Y}).second) << "painted twice at " << X << "," << Y;
    EXPECT_EQ(Got, Wanted);
    // Neighbouring columns whose rows overlap must merge into shared rectangles; fewer than eight
    // runs per span shows they are merged rather than drawn pixel by pixel.
    EXPECT_LT(Runs.size(), Spans.size() * 8) << "rows closing together are one rectangle";
}

} // namespace

// --- Zoom, pan and the time axis -------------------------------------------------

namespace {

class ChartView : public Chart {
  protected:
    static constexpr double Hour = 1.0 / 24;
    void SetUp() override {
        Chart::SetUp();
        AddMinutes(0, 60);
        ActivateSeriesWithData(&Plot, true, 3);
        Plot.Repaint();
    }
    void AddMinutes(int From, int To) {
        for (int M = From; M < To; ++M) {
            // One point per minute for an hour: X is M / 1440 days; the cell values cycle through
            // ten steps and the battery stays at 26.
            Plot.Series(1).AddXY(M / 1440.0, 3.0 + (M % 10) * 0.01);
            Plot.Series(0).AddXY(M / 1440.0, 26.0);
        }
    }
    QCPRange Time() const { return Plot.xAxis->range(); }
    void Wheel(QPoint At, int Notches) {
        // 120 per notch is the usual size of one wheel step in Qt's angle delta.
        QWheelEvent Event(QPointF(At), QPointF(Plot.mapToGlobal(At)), QPoint(), QPoint(0, 120 * Notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Plot, &Event);
    }
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        // On release no button is held; a move reports no button of its own but keeps Button among
        // those held, as a real drag does.
        const Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
        QMouseEvent Event(Type, QPointF(At), QPointF(Plot.mapToGlobal(At)),
                          Type == QEvent::MouseMove ? Qt::NoButton : Button, Held, Keys);
        QApplication::sendEvent(&Plot, &Event);
    }
    // The midpoint move means a drag is seen as moving before it ends, not as a press followed by
    // a jump.
    void Drag(QPoint From, QPoint To, Qt::MouseButton Button, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, From, Button, Keys);
        Mouse(QEvent::MouseMove, (From + To) / 2, Button, Keys);
        Mouse(QEvent::MouseMove, To, Button, Keys);
        Mouse(QEvent::MouseButtonRelease, To, Button, Keys);
    }
    void Key(int Code) {
        QKeyEvent Event(QEvent::KeyPress, Code, Qt::NoModifier);
        QApplication::sendEvent(&Plot, &Event);
    }
};

TEST_F(ChartView, WheelDragBoxAndKeysMoveTheViewAndHomeOrADoubleClickShowTheWholeRun) {
    const QRect Rect = Plot.PlotRect();
    const QCPRange Whole = Time(), Cells = Plot.yAxis->range();
    const QPoint At(Rect.left() + Rect.width() / 4, Rect.center().y());
    const double Under = Plot.xAxis->pixelToCoord(At.x());
    // One notch up zooms time to 0.8 of its span, keeping the time under the pointer to within a
    // pixel and leaving the view held.
    Wheel(At, 1);
    EXPECT_NEAR(Time().size(), Whole.size() * 0.8, 1e-9);
    EXPECT_NEAR(Plot.xAxis->pixelToCoord(At.x()), Under, Whole.size() / Rect.width()) << "zooms about the pointer";
    EXPECT_EQ(Plot.yAxis->range(), Cells) << "the plot zooms time only";
    EXPECT_EQ(Plot.View().Mode(), TViewMode::Held);

    const QCPRange Zoomed = Time();
    // Ten pixels left of the plot is over the cells' axis, so a notch down widens that axis by 1 /
    // 0.8 and leaves time alone.
    Wheel(QPoint(Rect.left() - 10, Rect.center().y()), -1);
    EXPECT_NEAR(Plot.yAxis->range().size(), Cells.size() / 0.8, 1e-9) << "over the cells' axis, that axis";
    EXPECT_EQ(Time(), Zoomed);

    Drag(Rect.center(), Rect.center() + QPoint(100, 0), Qt::LeftButton);
    EXPECT_NEAR(Time().lower, Zoomed.lower - 100 * Zoomed.size() / Rect.width(), Zoomed.size() / Rect.width())
        << "the run moves with the pointer";

    const QRect Box(Rect.center(), QSize(80, 60));
    const double BoxLow = Plot.xAxis->pixelToCoord(Box.left()), BoxHigh = Plot.xAxis->pixelToCoord(Box.right());
    const double BoxTop = Plot.yAxis->pixelToCoord(Box.top());
    // A shift-drag box sets time to the box's left and right and the cells' top to its upper edge.
    Drag(Box.topLeft(), Box.bottomRight(), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(Time().lower, BoxLow);
    EXPECT_DOUBLE_EQ(Time().upper, BoxHigh);
    EXPECT_DOUBLE_EQ(Plot.yAxis->range().upper, BoxTop);

    const QCPRange Boxed = Time();
    Key(Qt::Key_Right);
    // The right-arrow key pans by a tenth of the span, and minus zooms out by 1 / 0.8; Home
    // restores both ranges exactly.
    EXPECT_NEAR(Time().lower, Boxed.lower + 0.1 * Boxed.size(), Boxed.size() / Rect.width());
    Key(Qt::Key_Minus);
    EXPECT_NEAR(Time().size(), Boxed.size() / 0.8, 1e-9);
    Key(Qt::Key_Home);
    EXPECT_EQ(Time(), Whole);
    EXPECT_EQ(Plot.yAxis->range(), Cells);

    Key(Qt::Key_Plus);
    // A double-click also restores the whole run, after plus had zoomed in, and sets the mode to
    // Whole.
    Mouse(QEvent::MouseButtonDblClick, Rect.center(), Qt::LeftButton);
    EXPECT_EQ(Time(), Whole);
    EXPECT_EQ(Plot.View().Mode(), TViewMode::Whole);
}

TEST_F(ChartView, ReadingsMoveAHeldViewOnlyAfterEndAndARightDragSelectsARange) {
    Key(Qt::Key_Plus);
    const QCPRange Held = Time();
    // New readings come in while zoomed in; the held view must not move.
    AddMinutes(60, 120);
    Plot.Repaint();
    EXPECT_EQ(Time(), Held) << "held while the user looks closer";
    Key(Qt::Key_End);
    Plot.Repaint();
    // End switches to following the newest reading: upper becomes minute 119 (119 / 1440) and the
    // span keeps its zoomed size.
    EXPECT_DOUBLE_EQ(Time().upper, 119 / 1440.0) << "follows the newest reading";
    EXPECT_NEAR(Time().size(), Held.size(), 1e-12);
    EXPECT_EQ(Plot.View().Mode(), TViewMode::LiveEnd);

    std::vector<std::pair<double, double>> Selected;
    QObject::connect(&Plot, &TPackMonChart::RangeSelected,
                     [&](double Low, double High) { Selected.emplace_back(Low, High); });
    const QRect Rect = Plot.PlotRect();
    const QCPRange Before = Time();
    // The drag runs from right to left, yet the signal gives the lower time first.
    Drag(Rect.center() + QPoint(60, 0), Rect.center() - QPoint(60, 0), Qt::RightButton);
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_DOUBLE_EQ(Selected[0].first, Plot.xAxis->pixelToCoord(Rect.center().x() - 60));
    EXPECT_DOUBLE_EQ(Selected[0].second, Plot.xAxis->pixelToCoord(Rect.center().x() + 60));
    EXPECT_EQ(Time(), Before) << "selecting moves nothing";
}

TEST_F(Chart, TimeAxisCountsDaysPastTheFirstAndShowsTheClockWhenAsked) {
    // Hourly points over two days, so the ticks pass the end of the first day and show a day count
    // such as "1d 12:00".
    for (int H = 0; H <= 48; ++H)
        Plot.Series(1).AddXY(H / 24.0, 3.3);
    Plot.Series(1).SetActive(true);
    Plot.Repaint();
    const auto Labels = [&] {
        const QVector<QString> Texts = Plot.xAxis->tickVectorLabels();
        return QStringList(Texts.begin(), Texts.end());
    };
    EXPECT_TRUE(Labels().contains("1d 12:00")) << Labels().join(' ').toStdString();
    EXPECT_TRUE(Labels().contains("00:00:00"));
    EXPECT_EQ(Plot.AxisLabelText(TChartAxis::Bottom, 25.0 / 24.0), "01:00:00") << "the title readout is as before";

    Plot.SetShowTimeOfDay(true);
    Plot.Repaint();
    // Asking for the time of day changes nothing until a clock start is set.
    EXPECT_TRUE(Labels().contains("1d 12:00")) << "no clock until the start is known";
    Plot.SetClockStart(45000.25);
    Plot.Repaint();
    EXPECT_FALSE(Labels().isEmpty());
    // Once a start is set, every tick falls on midnight or noon of the clock.
    for (const QString& Label : Labels())
        EXPECT_TRUE(Label == "00:00:00" || Label == "12:00:00") << "ticks fall on the clock: " << Label.toStdString();
}

} // namespace
