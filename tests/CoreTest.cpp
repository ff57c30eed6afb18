// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmsUnit.h"
#include "AxisFitUnit.h"
#include "CaptureReplayUnit.h"
#include "ChartViewUnit.h"
#include "DrawnExtentUnit.h"
#include "FileStreamUnit.h"
#include "PackMonCommsThreadUnit.h"
#include "ReadingConsumerUnit.h"
#include "RunReportUnit.h"
#include "RunStartUnit.h"
#include "SeriesStoreUnit.h"
#include "StaleReadingsUnit.h"
#include "StoredReadingsUnit.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Builds a record of the given kind and time. Only data records get voltages: every cell is set to
// Cell and the battery to eight times it, so the default 3.3 gives a 26.4 V battery.
TReadingRecord Record(TReadingKind Kind, double Time, double Cell = 3.3) {
    TReadingRecord R;
    R.Kind = Kind;
    R.Time = Time;
    if (Kind == rkData) {
        R.BatteryVolts = 8 * Cell;
        for (double& V : R.CellVolts)
            V = Cell;
    }
    return R;
}

// Tallies the consumer's callbacks so a test can check how often the series were cleared and
// records passed on, and which progress value was reported last.
class TCountingObserver : public TReadingObserver {
  public:
    int Cleared = 0, Consumed = 0, LastProgress = -1;
    void SeriesCleared() override { ++Cleared; }
    void ProgressChanged(int Value, int) override { LastProgress = Value; }
    void ReadingConsumed(const TReadingRecord&) override { ++Consumed; }
};

// Points on series 1 arrive out of order. X is kept sorted, and equal X keeps arrival order, so
// the 1.0 points (10, 11) come before the 2.0 points (20, 21).
TEST(SeriesStore, EqualXGoesAfterEarlierPointsAndTheEnvelopeKeepsEveryExtreme) {
    TProgramSeriesStore Store;
    Store.AddXY(1, 2.0, 20);
    Store.AddXY(1, 1.0, 10);
    Store.AddXY(1, 2.0, 21);
    Store.AddXY(1, 1.0, 11);
    const std::vector<double> Y = {Store.YValue(1, 0), Store.YValue(1, 1), Store.YValue(1, 2), Store.YValue(1, 3)};
    EXPECT_EQ(Y, (std::vector<double>{10, 11, 20, 21})) << "equal X keeps the order of arrival";

    TSeriesData Long;
    for (int I = 0; I < 100000; ++I)
        Long.Add(I, I == 54321 ? 99.0 : (I == 7777 ? -5.0 : 3.3));
    std::vector<TSeriesPoint> Drawn;
    // A single spike (99 at 54321) and a single dip (-5 at 7777) among 100000 flat points must
    // both survive being folded into 100 columns.
    Long.Envelope(0, 100000, 100, Drawn);
    EXPECT_LE(Drawn.size(), 400u);
    const auto [Low, High] = std::minmax_element(
        Drawn.begin(), Drawn.end(), [](const TSeriesPoint& A, const TSeriesPoint& B) { return A.Y < B.Y; });
    EXPECT_EQ(Low->Y, -5.0);
    EXPECT_EQ(High->Y, 99.0);
}

TEST(SeriesStore, GivesBackExactlyWhatWasAddedHoweverCompactlyItHoldsIt) {
    TProgramSeriesStore Store;
    // Added is a plain sorted reference for each series; the store must give back exactly these
    // points, in this order.
    std::vector<std::vector<TSeriesPoint>> Added(ProgramSeriesCount);
    const auto Add = [&](int Series, double X, double Y) {
        Store.AddXY(Series, X, Y);
        auto& Points = Added[static_cast<std::size_t>(Series)];
        // upper_bound puts a point after any with equal X, the same arrival-order rule the store
        // keeps.
        const auto At = std::upper_bound(Points.begin(), Points.end(), X,
                                         [](double Key, const TSeriesPoint& P) { return Key < P.X; });
        Points.insert(At, {X, Y});
    };
    for (int I = 0; I < 20000; ++I) {
        // Times are in days, a quarter second apart and offset by 0.1 s: I = 4 gives 1.1 s.
        const double Time = (I * 0.25 + 0.1) / SecondsPerDay;
        for (int S = 0; S < ProgramSeriesCount; ++S) {
            if (S == 3 && I % 7 == 0)
                continue; // a cell that drops out now and then keeps its own times
            // Whole millivolts: the battery runs 29.000 to 29.996 V and the cells 3.000 to 4.199
            // V, since (I * 31 + S) % 1200 peaks at 1199.
            const int Millivolts = S == 0 ? 29000 + I % 997 : 3000 + (I * 31 + S) % 1200;
            // One value that is not whole millivolts, 3.14159, must still come back bit for bit.
            Add(S, Time, S == 5 && I == 15000 ? 3.14159 : Millivolts / 1000.0);
        }
    }
    // 1 s falls between the 0.85 s and 1.1 s readings, so this point is inserted into the middle
    // of series 2.
    Add(2, 1.0 / SecondsPerDay, 4.2);
    // Negative zero must keep its sign; the bit comparison below tells it apart from +0.0, which
    // == would not.
    Add(6, 2000.0 / SecondsPerDay, -0.0);
    std::size_t Mismatches = 0;
    for (int S = 0; S < ProgramSeriesCount; ++S)
        for (std::size_t I = 0; I < Added[static_cast<std::size_t>(S)].size(); ++I) {
            const TSeriesPoint Want = Added[static_cast<std::size_t>(S)][I];
            // Comparing bit patterns counts any rounding or sign change as a mismatch.
            Mismatches += std::bit_cast<std::uint64_t>(Store.XValue(S, I)) != std::bit_cast<std::uint64_t>(Want.X) ||
                          std::bit_cast<std::uint64_t>(Store.YValue(S, I)) != std::bit_cast<std::uint64_t>(Want.Y);
        }
    EXPECT_EQ(Mismatches, 0u);
    // 4.199 is the largest whole-millivolt cell value, and it is above the one odd value 3.14159.
    EXPECT_EQ(Store.Data(5).MaxY(), 4.199);

    // All nine series share each time and hold whole-millivolt values.
    TProgramSeriesStore Readings;
    for (int I = 0; I < 100000; ++I)
        for (int S = 0; S < ProgramSeriesCount; ++S)
            Readings.AddXY(S, I / SecondsPerDay, (S == 0 ? 29000 + I % 5000 : 3000 + I % 1000) / 1000.0);
    // 32 bytes per reading across nine series is under four bytes a value.
    EXPECT_LE(Readings.BytesHeld() / 100000, 32u) << "nine whole-millivolt series at one time a reading";
}

// A randomised check that each drawn column carries exactly the minimum and maximum of the points
// it covers.
TEST(SeriesStore, EnvelopeOfAnyRangeKeepsEachColumnsExtremes) {
    TSeriesData Series;
    std::uint32_t Seed = 12345;
    // A fixed-seed linear congruential generator, so every run repeats the same trials.
    const auto Next = [&Seed] { return Seed = Seed * 1664525u + 1013904223u; };
    constexpr std::size_t Count = 300000;
    for (std::size_t I = 0; I < Count; ++I)
        Series.Add(static_cast<double>(I), I == 100 ? 0.0 : I == 4000 ? 65.0 : 1 + (Next() >> 8) % 59000 / 1000.0);
    std::vector<TSeriesPoint> Drawn;
    std::size_t ColumnsChecked = 0;
    for (int Trial = 0; Trial < 40; ++Trial) {
        // The first trials span the whole series, so the top summaries count.
        const double Low = Trial < 2 ? -0.5 : Next() % 290000 + 0.5;
        const double High =
            Trial < 2 ? Count : Low + 1 + static_cast<double>(Next() % (Count - static_cast<std::size_t>(Low)));
        const int Columns = Trial < 2 ? Trial + 1 : 50 + static_cast<int>(Next() % 1500);
        Series.Envelope(Low, High, Columns, Drawn);
        // First is the point just before the range (the index Low truncates to), or 0 when Low is
        // -0.5.
        const std::size_t First = Low < 0 ? 0 : static_cast<std::size_t>(Low);
        // Last is the first point past High, clamped to the final index.
        const std::size_t Last = std::min(static_cast<std::size_t>(High) + 1, Count - 1);
        ASSERT_FALSE(Drawn.empty());
        EXPECT_EQ(Drawn.front().X, static_cast<double>(First)) << "the point before the range leads in";
        // LeadOut holds when High stops short of the final point, so a point beyond the range
        // exists.
        const bool LeadOut = High < static_cast<double>(Count - 1);
        if (Drawn.size() == Last - First + 1)
            continue; // few enough to be drawn as they are
        EXPECT_EQ(Drawn.back().X, static_cast<double>(LeadOut ? Last : Count - 1)) << "the line leads out";
        // At most two points per column, plus one leading in and one leading out.
        ASSERT_LE(Drawn.size(), 2u * static_cast<std::size_t>(Columns) + 2u);
        // A column is one or two points at the middle of its first and last
        // point's X, which here is their index: so each column's points
        // follow from the one before.
        std::size_t Begin = Low < 0 ? 0 : First + 1; // with no point before, the first column has the first
        const std::size_t End = LeadOut ? Last : Count;
        // Q starts at 1, past the lead-in point, and stops before the final drawn point.
        for (std::size_t Q = 1; Q + 1 < Drawn.size();) {
            const double Middle = Drawn[Q].X;
            const std::size_t Points = Q + 1 < Drawn.size() && Drawn[Q + 1].X == Middle ? 2 : 1;
            // A column's X is the middle of its first and last index, so Finish = 2 * Middle + 1 -
            // Begin; for example Begin 10 and Middle 14.5 give Finish 20, covering indices 10 to
            // 19.
            const auto Finish = static_cast<std::size_t>(2 * Middle) + 1 - Begin;
            ASSERT_GT(Finish, Begin);
            double Min = Series.Y(Begin), Max = Min;
            for (std::size_t I = Begin; I < Finish; ++I) {
                Min = std::min(Min, Series.Y(I));
                Max = std::max(Max, Series.Y(I));
            }
            // The order of a column's two points is not fixed, so the pair's min and max are
            // compared.
            ASSERT_EQ(std::min(Drawn[Q].Y, Drawn[Q + Points - 1].Y), Min) << "column from " << Begin;
            ASSERT_EQ(std::max(Drawn[Q].Y, Drawn[Q + Points - 1].Y), Max) << "column from " << Begin;
            ++ColumnsChecked;
            Begin = Finish;
            Q += Points;
        }
        // The columns must cover the points end to end, with no gap or overlap.
        EXPECT_EQ(Begin, End) << "every point is in a column";
    }
    // This guards against most trials taking the few-points shortcut and checking nothing.
    EXPECT_GT(ColumnsChecked, 10000u);
}

TEST(ReadingConsumer, EveryRuleAppliesWithoutAScreen) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    TCountingObserver Observer;
    Consumer.AddObserver(Observer);

    Consumer.Consume(Record(rkTimeValue, 0));
    // 61 s in days shows as 00:01:01. Cell index 4 reads zero and cell index 6 reads negative.
    TReadingRecord Odd = Record(rkData, 61 / SecondsPerDay, 3.712);
    Odd.CellVolts[4] = 0;
    Odd.CellVolts[6] = -0.005;
    for (int I = 0; I < 4; ++I)
        Consumer.Consume(Odd);
    EXPECT_EQ(Consumer.LatestText(0), "00:01:01");
    // Text column 8 is cell index 6: column 0 is the time, so each store series sits one column
    // further along.
    EXPECT_EQ(Consumer.LatestText(8), "-0.005") << "negative values are shown";
    EXPECT_EQ(Store.PointCount(5), 0u) << "zero is never plotted";
    EXPECT_EQ(Store.PointCount(7), 0u) << "negative is never plotted";
    // Four identical readings put four points on each plotted series.
    EXPECT_TRUE(Store.Active(1)) << "shown past three points";
    EXPECT_FALSE(Store.Active(5));

    // For a bulk start, the Time field carries the announced record count; here it is 2, so the
    // five records overrun it.
    Consumer.Consume(Record(rkBulkStart, 2));
    EXPECT_EQ(Store.PointCount(1), 0u) << "a bulk start empties the series";
    for (int I = 0; I < 5; ++I)
        Consumer.Consume(Record(rkData, I / SecondsPerDay));
    EXPECT_EQ(Observer.LastProgress, 2) << "records past the announced count leave the progress full";
    EXPECT_FALSE(Store.Active(1)) << "nothing is shown until the transfer ends";
    Consumer.Consume(Record(rkBulkEnd, 0));
    EXPECT_FALSE(Consumer.Bulk().InProgress);
    EXPECT_TRUE(Store.Active(1));

    // An announced count of zero ends the bulk at once.
    Consumer.Consume(Record(rkBulkStart, 0));
    EXPECT_FALSE(Consumer.Bulk().InProgress) << "a bulk of no records ends at once";

    // A negative count is refused with EPackMonException.
    EXPECT_THROW(Consumer.Consume(Record(rkBulkStart, -1)), EPackMonException);
    EXPECT_EQ(Store.PointCount(1), 0u) << "the series are emptied before the count is refused";
    EXPECT_FALSE(Consumer.Bulk().InProgress);
    EXPECT_EQ(Observer.Cleared, 4);
    // Thirteen records are counted: time value, four odd readings, bulk start, five data records,
    // bulk end, and the empty bulk start. The refused bulk start is not counted.
    EXPECT_EQ(Observer.Consumed, 1 + 4 + 1 + 5 + 1 + 1);
}

// A time-value record that carries the reading interval in seconds.
TReadingRecord IntervalOf(double Seconds) {
    TReadingRecord R = Record(rkTimeValue, 0);
    R.Interval = Seconds;
    return R;
}

// A NaN Y marks a break in the drawn line.
std::ptrdiff_t Breaks(const std::vector<TSeriesPoint>& Drawn) {
    return std::count_if(Drawn.begin(), Drawn.end(), [](const TSeriesPoint& P) { return std::isnan(P.Y); });
}

TEST(ReadingConsumer, ReadingsAfterAGapBreakTheLineWhereverTheChartDraws) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    Consumer.Consume(IntervalOf(1.0));
    for (const double Second : {0.0, 1.0, 2.0, 4.9, 5.0, 20.0, 21.0}) // 4.9 s late is no gap; 15 s is
        Consumer.Consume(Record(rkData, Second / SecondsPerDay));
    std::vector<TSeriesPoint> Drawn;
    // With a 1 s interval, the envelope of the whole first day in 800 columns draws all seven
    // readings plus one NaN point, so eight points, and the NaN sits at index 5, right after the 5
    // s reading.
    Store.Data(1).Envelope(0, 1, 800, Drawn);
    ASSERT_EQ(Drawn.size(), 8u);
    EXPECT_TRUE(std::isnan(Drawn[5].Y)) << "the break stands between 5 s and 20 s";
    EXPECT_EQ(Breaks(Drawn), 1);
    // The break is drawn but is not stored as a point.
    EXPECT_EQ(Store.PointCount(1), 7u) << "graph files and exports keep only the readings";

    TSeriesData Long;
    for (int I = 0; I < 100000; ++I) {
        if (I == 60000)
            Long.BreakBefore(I);
        Long.Add(I, 3.3);
    }
    Long.Envelope(0, 100000, 100, Drawn);
    EXPECT_EQ(Breaks(Drawn), 1) << "a drawing of many points keeps the break too";
}

TEST(RunReport, ACaptureThatStartsANewRunListsOnlyTheNewRunsGaps) {
    // Each kind of record that starts a new run is tried. The first run's 1 s to 30 s gap must not
    // be reported; only the new run's 2 s to 12 s gap is.
    for (const TReadingKind NewRun : {rkTimeValue, rkBulkStart}) {
        TProgramSeriesStore Store;
        TReadingConsumer Consumer(Store);
        TRunReportBuilder Builder;
        Consumer.AddObserver(Builder);
        Consumer.Consume(IntervalOf(1.0));
        for (const double Second : {0.0, 1.0, 30.0})
            Consumer.Consume(Record(rkData, Second / SecondsPerDay));
        const TReadingRecord Start = NewRun == rkTimeValue ? IntervalOf(1.0) : Record(rkBulkStart, 0);
        Consumer.Consume(Start);
        for (const double Second : {0.0, 1.0, 2.0, 12.0})
            Consumer.Consume(Record(rkData, Second / SecondsPerDay));
        TRunReport Report;
        Builder.Fill(Report);
        // A time-value start fills Live, while a bulk start fills one stored log.
        ASSERT_EQ(Report.Live.Gaps.size() + Report.StoredLogs.size(), 1u) << "new run by kind " << NewRun;
        const TRunFigures& Run = NewRun == rkTimeValue ? Report.Live : Report.StoredLogs[0];
        ASSERT_EQ(Run.Gaps.size(), 1u);
        // The gap is placed in seconds from its run's start and measured as 10.0 s.
        EXPECT_DOUBLE_EQ(Run.Gaps[0].At, 2.0);
        EXPECT_EQ(Run.Gaps[0].Text, "10.0");
    }
    // Subtracting days and scaling back to seconds may not give exactly 22; the text must still
    // read 22 seconds.
    const double Day = 1.3 + 22 / SecondsPerDay;
    EXPECT_EQ(ElapsedText((Day - 1.3) * SecondsPerDay), "0:00:22") << "seconds worked out in days";
}

TEST(ChartView, AZoomHoldsTheViewUntilHomeAndEndFollowsTheNewestWithItsSpan) {
    TChartView View;
    View.Fit(TViewAxis::Time, {0, 10});
    View.Fit(TViewAxis::Left, {3, 4});
    // Halving the 0 to 10 span around 8 gives a 5 s span with 8 still 80 % of the way across: 4 to
    // 9.
    View.ZoomAt(TViewAxis::Time, 8, 0.5);
    EXPECT_EQ(View.Mode(), TViewMode::Held);
    EXPECT_EQ(View.Shown(TViewAxis::Time), (TAxisSpan{4, 9})) << "the centre stays where it was";
    View.Fit(TViewAxis::Time, {0, 20});
    View.Fit(TViewAxis::Left, {2, 5});
    EXPECT_EQ(View.Shown(TViewAxis::Time), (TAxisSpan{4, 9})) << "new readings move nothing while held";
    EXPECT_EQ(View.Shown(TViewAxis::Left), (TAxisSpan{3, 4}));

    // End keeps the 5 s span shown and puts it at the newest reading, 15 to 20. Meanwhile the left
    // axis, untouched by the user, takes the latest fit, 2 to 5.
    View.End();
    EXPECT_EQ(View.Mode(), TViewMode::LiveEnd);
    EXPECT_EQ(View.Shown(TViewAxis::Time), (TAxisSpan{15, 20})) << "the span shown, at the newest reading";
    EXPECT_EQ(View.Shown(TViewAxis::Left), (TAxisSpan{2, 5})) << "values untouched by the user keep fitting";
    View.Fit(TViewAxis::Time, {0, 30});
    EXPECT_EQ(View.Shown(TViewAxis::Time), (TAxisSpan{25, 30}));

    // Panning the left axis by 1 moves 2..5 to 3..6 and holds the view.
    View.PanBy(TViewAxis::Left, 1);
    EXPECT_EQ(View.Mode(), TViewMode::Held);
    EXPECT_EQ(View.Shown(TViewAxis::Left), (TAxisSpan{3, 6}));
    // Looking along the time afterwards lets go of nothing the user set.
    View.ZoomAt(TViewAxis::Time, 27, 0.5);
    View.PanBy(TViewAxis::Time, 1);
    View.End();
    View.Fit(TViewAxis::Left, {0, 9});
    EXPECT_EQ(View.Shown(TViewAxis::Left), (TAxisSpan{3, 6})) << "a value axis the user moved stays put";

    // A near-zero zoom factor is clamped, so the span stays above zero.
    View.ZoomAt(TViewAxis::Time, 27, 1e-12);
    EXPECT_GT(View.Shown(TViewAxis::Time).Size(), 0) << "never narrower than a millisecond";
    // Home returns to the whole run and lets the left axis fit again, 0 to 9.
    View.Home();
    EXPECT_EQ(View.Mode(), TViewMode::Whole);
    EXPECT_EQ(View.Shown(TViewAxis::Left), (TAxisSpan{0, 9}));
    View.End();
    EXPECT_EQ(View.Mode(), TViewMode::Whole) << "the whole run already follows the newest";
}

TEST(AxisFit, TimeSpansThePointsValuesGetAMarginAndHiddenOrEmptySeriesCountForNothing) {
    const auto Series = [](bool Right, double FirstX, double LastX, double MinY, double MaxY) {
        // Each extent is visible, has points, and sits on the right axis when Right is set; its
        // time and value ranges follow.
        return TSeriesExtent{true, true, Right, 2, FirstX, LastX, MinY, MaxY};
    };
    TAxisFit Fit = FitAxes({Series(false, 1, 3, 3.0, 3.4), Series(true, 0.5, 2, 26.0, 27.0),
                            TSeriesExtent{false, false, false, 5, -9, 99, -9, 99}});
    EXPECT_TRUE(Fit.DateTimeBottom);
    EXPECT_EQ(Fit.Time, (TAxisSpan{0.5, 3})) << "no margin in time";
    // Values get 5 % of their range either side: 3.0 to 3.4 gives 2.98 to 3.42, and 26 to 27 gives
    // 25.95 to 27.05.
    EXPECT_NEAR(Fit.Left.Low, 2.98, 1e-12);
    EXPECT_NEAR(Fit.Left.High, 3.42, 1e-12);
    EXPECT_NEAR(Fit.Right.Low, 25.95, 1e-12);
    EXPECT_NEAR(Fit.Right.High, 27.05, 1e-12);
    // Newest is the latest X among the visible series.
    EXPECT_EQ(Fit.Newest, 3);

    Fit = FitAxes({Series(false, 2, 2, 3.3, 3.3)});
    EXPECT_NEAR(Fit.Left.Low, 3.3 - 0.033, 1e-12) << "one value: 1 % of it either side";
    EXPECT_FALSE(Fit.FitRight) << "an axis with no series keeps what it showed";
    Fit = FitAxes({Series(false, 2, 2, 0, 0)});
    // A range of zero with a value of zero still gets a 1 mV margin.
    EXPECT_NEAR(Fit.Left.High, 0.001, 1e-12) << "at least a millivolt";

    // With no points at all, every axis falls back to 0 to 1.
    Fit = FitAxes({TSeriesExtent{true, false, false, 0, 0, 0, 0, 0}});
    EXPECT_FALSE(Fit.AnyPoints);
    EXPECT_EQ(Fit.Time, (TAxisSpan{0, 1}));
    EXPECT_EQ(Fit.Left, (TAxisSpan{0, 1}));
    EXPECT_EQ(Fit.Right, (TAxisSpan{0, 1}));
}

TEST(DrawnExtent, OnlyAPointThatMovesThePictureIsDrawnAtOnce) {
    TDrawnExtent Extent;
    EXPECT_TRUE(Extent.ChangesPicture(5, 3.3, false)) << "nothing drawn yet";
    TDrawnExtent::TDrawn Drawn;
    Drawn.Time = {0, 100};
    // 100 columns over 0 to 100 s make each column one unit wide, so 100 to 101 is the newest
    // column.
    Drawn.Columns = 100; // a column is 1
    Drawn.AnyPoints = true;
    Drawn.Newest = 100;
    Drawn.AnyLeft = true;
    Drawn.Left = {3.0, 4.0};
    Extent.Drawn(Drawn);
    EXPECT_FALSE(Extent.ChangesPicture(100.5, 3.5, false)) << "in the newest column, among the values";
    EXPECT_TRUE(Extent.ChangesPicture(101, 3.5, false)) << "a column on";
    EXPECT_TRUE(Extent.ChangesPicture(100.5, 4.1, false)) << "above the fitted values";
    EXPECT_TRUE(Extent.ChangesPicture(100.5, 2.9, false)) << "below them";
    // The right axis had nothing drawn, so its first value always redraws.
    EXPECT_TRUE(Extent.ChangesPicture(100.5, 30, true)) << "the first on the other axis";
    // A point earlier than the newest lands among columns already drawn.
    EXPECT_TRUE(Extent.ChangesPicture(50, 3.5, false)) << "among the points drawn";

    // A held view showing 10 to 20 leaves any point past 20 out of sight, whatever its value.
    Drawn.Mode = TViewMode::Held;
    Drawn.Time = {10, 20};
    Extent.Drawn(Drawn);
    EXPECT_FALSE(Extent.ChangesPicture(500, 9, false)) << "beyond a held view's end";
}

TEST(StoredReadings, NearestReadingAndRangeFiguresComeBackAsTheConsumerPutThem) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    constexpr double Second = 1.0 / 86400;
    EXPECT_FALSE(ReadingNear(Store, 0).has_value());
    // Ten readings one second apart: cell index 2 rises from 3.00 to 3.09, and cell index 6 reads
    // zero at 4 s.
    for (int I = 0; I < 10; ++I) {
        TReadingRecord R = Record(rkData, I * Second, 3.3);
        R.CellVolts[2] = 3.0 + I * 0.01;
        R.CellVolts[6] = I == 4 ? 0 : 3.5;
        Consumer.Consume(R);
    }
    // 4.4 s is nearest the 4 s reading, 4.6 s the 5 s one, and any time past the end the last
    // reading.
    const std::optional<TReadingRecord> Near = ReadingNear(Store, 4.4 * Second);
    ASSERT_TRUE(Near.has_value());
    EXPECT_EQ(Near->Time, 4 * Second);
    EXPECT_DOUBLE_EQ(Near->CellVolts[2], 3.04);
    EXPECT_EQ(Near->CellVolts[6], 0) << "a value never plotted reads as not fitted";
    EXPECT_EQ(ReadingNear(Store, 4.6 * Second)->Time, 5 * Second);
    EXPECT_EQ(ReadingNear(Store, 99 * Second)->Time, 9 * Second);
    EXPECT_EQ(PointerReadingText(*Near, 0, std::nullopt), "00:00:04");
    // An offset of half a day adds a clock time, 12:00:04.
    EXPECT_EQ(PointerReadingText(*Near, 0, 0.5), "00:00:04 (12:00:04)");
    // Column 8 is cell index 6, which was zero here and never plotted, so it has no text.
    EXPECT_EQ(PointerReadingText(*Near, 8, std::nullopt), "");
    // Columns are cell index plus two. The lowest cell is index 2 at 3.04 (column 4). The highest
    // is the first of the 3.3 ties, index 0 (column 2), because the zero cell is left out.
    EXPECT_EQ(CellExtremeColumns(*Near).Lowest, 4);
    EXPECT_EQ(CellExtremeColumns(*Near).Highest, 2);

    // The range 2 to 5 s holds four readings. Cell index 6 has three values, its zero excluded.
    // The largest spread is at 2 s: 3.5 - 3.02 = 0.48.
    const TCellBalance Range = BalanceBetween(Store, 2 * Second, 5 * Second);
    EXPECT_EQ(Range.Readings(), 4u) << "both ends are in the range";
    EXPECT_DOUBLE_EQ(Range.Cell(2).Lowest, 3.02);
    EXPECT_DOUBLE_EQ(Range.Cell(2).Highest, 3.05);
    EXPECT_EQ(Range.Cell(6).Count, 3u);
    EXPECT_NEAR(Range.LargestSpread(), 0.48, 1e-9);
    EXPECT_EQ(Range.LargestSpreadTime(), 2 * Second);
}

TEST(RunStart, OnlyALiveReadingTellsTheStartAndClearingForgetsIt) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    // The clock gives day 45000.5, so a live reading at 0.25 day puts the start at 45000.5 - 0.25
    // = 45000.25.
    TRunStart Start([] { return 45000.5; });
    Consumer.AddObserver(Start);
    Consumer.Consume(Record(rkData, 0.25));
    EXPECT_FALSE(Start.Start()) << "a replay's times say nothing of the clock";
    Start.SetLive(true);
    Consumer.Consume(Record(rkBulkStart, 5));
    Consumer.Consume(Record(rkData, 0.1));
    EXPECT_FALSE(Start.Start()) << "nor does a transfer of the past";
    Consumer.Consume(Record(rkBulkEnd, 0));
    Consumer.Consume(Record(rkData, 0.25));
    EXPECT_EQ(Start.Start(), 45000.25);
    Consumer.ClearSeries();
    EXPECT_FALSE(Start.Start());
}

TEST(StaleReadings, OldOnceThreeIntervalsAndAtLeastFiveSecondsHavePassed) {
    TFakeClock Clock;
    TStaleReadings Stale(Clock);
    // With a 2 s interval, three intervals is 6 s, which already exceeds the 5 s minimum.
    Stale.ReadingConsumed(IntervalOf(2.0));
    EXPECT_FALSE(Stale.StaleSeconds()) << "nothing is awaited before a link opens";
    Stale.Expect();
    Clock.AdvanceSeconds(5.9);
    EXPECT_FALSE(Stale.StaleSeconds()) << "three 2 s intervals have not passed";
    // 5.9 + 6.6 = 12.5 s waiting, reported as 12 whole seconds.
    Clock.AdvanceSeconds(6.6);
    EXPECT_EQ(Stale.StaleSeconds().value_or(0), 12);
    EXPECT_EQ(NoDataText(12), "No data for 12 s");
    Stale.ReadingConsumed(Record(rkData, 0));
    EXPECT_FALSE(Stale.StaleSeconds());
    // Forget stops expecting readings, so no amount of time makes them stale.
    Stale.Forget();
    Clock.AdvanceSeconds(60.0);
    EXPECT_FALSE(Stale.StaleSeconds());
}

// Builds a data record at a time given in seconds, with the eight cell voltages and the battery
// voltage set separately.
TReadingRecord Cells(double Seconds, std::array<double, CellCount> Volts, double Battery) {
    TReadingRecord R;
    R.Kind = rkData;
    R.Time = Seconds / SecondsPerDay;
    std::copy(Volts.begin(), Volts.end(), R.CellVolts);
    R.BatteryVolts = Battery;
    return R;
}

TEST(CellBalance, FiguresOfAShortRunWorkedOutByHand) {
    TCellBalance B;
    // Cell 8 is not fitted. Sums of cells 1-7: 23.1, 22.92, 23.05.
    B.Take(Cells(1, {3.3, 3.3, 3.3, 3.3, 3.3, 3.3, 3.3, 0}, 23.1));
    B.Take(Cells(2, {3.4, 3.3, 3.3, 3.3, 3.12, 3.3, 3.2, 0}, 23.0));
    B.Take(Cells(3, {3.35, 3.3, 3.3, 3.3, 3.25, 3.3, 3.25, 0}, 23.3));
    EXPECT_EQ(B.Readings(), 3u);
    EXPECT_FALSE(B.Cell(7).Fitted()) << "a cell reading zero is left out";
    EXPECT_DOUBLE_EQ(B.Cell(0).Highest, 3.4);
    EXPECT_DOUBLE_EQ(B.Cell(4).Lowest, 3.12);
    EXPECT_NEAR(B.Cell(4).Average(), (3.3 + 3.12 + 3.25) / 3, 1e-12);
    EXPECT_EQ(B.LowestCell(), 4) << "3.25 ties with cell 7; the first lowest counts";
    // Across the three readings, the last spread is 3.35 - 3.25 = 0.10 and the largest is 3.4 -
    // 3.12 = 0.28 at 2 s. Cell index 4 was lowest in readings two and three, giving the 2/3 share.
    // The sum differences are 0, 0.08 and 0.25.
    EXPECT_EQ(B.HighestCell(), 0);
    EXPECT_NEAR(B.Spread(), 0.10, 1e-12);
    EXPECT_NEAR(B.LargestSpread(), 0.28, 1e-12);
    EXPECT_DOUBLE_EQ(B.LargestSpreadTime() * SecondsPerDay, 2);
    EXPECT_NEAR(B.LowestShare(4), 2.0 / 3.0, 1e-12) << "the first reading's lowest is cell 1 (all equal)";
    EXPECT_NEAR(B.SumDifference(), 23.3 - 23.05, 1e-9);
    EXPECT_NEAR(B.LargestSumDifference(), 23.3 - 23.05, 1e-9);
}

TEST(Alarms, AWobbleAtALimitGivesOneAlarmAndOneClear) {
    TCellBalance Balance;
    TAlarmMonitor Monitor(Balance);
    TAlarmLimits Limits;
    Limits.CellLow = 3.2;
    Monitor.SetLimits(Limits);
    std::vector<TAlarmEvent> Events;
    Monitor.OnAlarm = [&](const TAlarmEvent& E) { Events.push_back(E); };
    const auto Feed = [&](double Cell5, double Battery) {
        const TReadingRecord R = Cells(0, {3.3, 3.3, 3.3, 3.3, Cell5, 3.3, 3.3, 0}, Battery);
        Balance.Take(R);
        Monitor.ReadingConsumed(R);
    };
    // The limit is 3.2 V, and the alarm clears only above 3.22 V. Each battery value equals the
    // sum of the seven fitted cells, so the sum check stays quiet.
    for (const double V : {3.25, 3.199, 3.201, 3.198, 3.215, 3.19, 3.219})
        Feed(V, 19.8 + V);
    ASSERT_EQ(Events.size(), 1u) << "back above the limit but within the hysteresis stays raised";
    EXPECT_EQ(Events[0].Text, "Alarm: Cell 5 at 3.199 V is below the low limit of 3.200 V");
    EXPECT_EQ(Events[0].Cell, 4);
    EXPECT_TRUE(Monitor.CellInAlarm(4));
    Feed(3.221, 19.8 + 3.221);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_FALSE(Events[1].Raised);
    EXPECT_EQ(Events[1].Text, "Alarm cleared: Cell 5 at 3.221 V is back above the low limit of 3.200 V");
    EXPECT_FALSE(Monitor.CellInAlarm(7)) << "cell 8 reads zero: not fitted, never low";

    // 23.4 against a cell sum of 23.1 is 0.3 V apart, over the 0.2 V the default limits apply.
    Feed(3.3, 23.4);
    ASSERT_EQ(Events.size(), 3u) << "the default sum check: 0.3 V apart";
    EXPECT_EQ(Events[2].Text, "Alarm: battery 23.400 V differs from the sum of the cells 23.100 V by 0.300 V, "
                              "above the limit of 0.200 V");
}

TEST(Alarms, AStoredLogRaisesNoneAndANewRunClearsWhatTheLastRaised) {
    TProgramSeriesStore Store;
    TReadingConsumer Consumer(Store);
    TCellBalance Balance;
    TAlarmMonitor Monitor(Balance);
    Consumer.AddObserver(Balance);
    Consumer.AddObserver(Monitor);
    TAlarmLimits Limits;
    Limits.CellLow = 3.2;
    Monitor.SetLimits(Limits);
    std::vector<std::string> Lines;
    Monitor.OnAlarm = [&](const TAlarmEvent& E) { Lines.push_back(E.Text); };
    // Cell 1 at 3.0 V is below the limit, and 26.1 V equals the cells' sum.
    const TReadingRecord Low = Cells(0, {3.0, 3.3, 3.3, 3.3, 3.3, 3.3, 3.3, 3.3}, 26.1);
    Consumer.Consume(Record(rkBulkStart, 2));
    Consumer.Consume(Low);
    Consumer.Consume(Record(rkBulkEnd, 0));
    EXPECT_TRUE(Lines.empty()) << "the past raises nothing now";
    // This interval record starts a live run, so the low reading raises an alarm; the next
    // interval record starts a new run, which clears it.
    Consumer.Consume(IntervalOf(1.0));
    Consumer.Consume(Low);
    Consumer.Consume(IntervalOf(1.0));
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].rfind("Alarm: Cell 1 at 3.000 V", 0), 0u);
    EXPECT_EQ(Lines[1], "Alarm cleared: Cell 1 below the low limit of 3.200 V ended with the run");
    EXPECT_FALSE(Monitor.CellInAlarm(0));
}

TEST(Alarms, BadSettingsGiveOneLineEachAndLeaveThatAlarmOff) {
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("PackMon.Ini");
    ReplaceFileContents(Ini, "[Alarms]\nCellLow=3.6\nCellHigh=3.4\nSpreadHigh=abc\nSumMismatch=-1\n"
                             "Hysteresis=x\n");
    std::vector<std::string> Problems;
    const TAlarmLimits Limits = ReadAlarmLimits(Ini, Problems);
    // Each unreadable value is reported in file order; the check of CellLow against CellHigh comes
    // after them.
    EXPECT_EQ(Problems, (std::vector<std::string>{
                            "Alarms: SpreadHigh=abc is not a number; that alarm is off",
                            "Alarms: SumMismatch=-1 is negative; that alarm is off",
                            "Alarms: Hysteresis=x is not a number; it stays at 0.020 V",
                            "Alarms: CellLow=3.6 is above CellHigh=3.4; both cell alarms are off",
                        }));
    EXPECT_FALSE(Limits.CellLow || Limits.CellHigh || Limits.SpreadHigh || Limits.SumMismatch);
    EXPECT_DOUBLE_EQ(Limits.Hysteresis, 0.02);

    // The fields in order are CellLow, CellHigh, SpreadHigh, SumMismatch and Hysteresis.
    WriteAlarmLimits(Ini, TAlarmLimits{3.0, std::nullopt, 0.05, 0.2, 0.01});
    Problems.clear();
    const TAlarmLimits Again = ReadAlarmLimits(Ini, Problems);
    EXPECT_TRUE(Problems.empty());
    EXPECT_EQ(Again.CellLow, 3.0);
    EXPECT_FALSE(Again.CellHigh) << "off round-trips as off";
    EXPECT_EQ(Again.SpreadHigh, 0.05);
    EXPECT_DOUBLE_EQ(Again.Hysteresis, 0.01);
}

} // namespace

// A capture is whole in memory: one past the live receive buffer's limit is
// read to its end, not dropped (an import, a review, packmon-convert).
TEST(CaptureReplay, ACaptureLargerThanTheReceiveBufferIsReadToItsEnd) {
    std::string Text = NumberedRecords(1, 10);
    // Newlines pad the text so the second ten records start past the receive buffer's limit.
    Text.resize(MaxRxedStringLength + 2, '\n');
    Text += NumberedRecords(11, 10);
    TSeriesStore Store;
    Store.KeepPoints(false);
    TReadingConsumer Consumer(Store);
    std::int64_t Readings = 0;
    struct TCount : TReadingObserver {
        std::int64_t& N;
        explicit TCount(std::int64_t& AN) : N(AN) {}
        // Only data records are counted; 20 means both batches arrived.
        void ReadingConsumed(const TReadingRecord& R) override { N += R.Kind == rkData; }
    } Count(Readings);
    Consumer.AddObserver(Count);
    std::vector<std::string> Failures;
    ReplayCaptureThrough(std::move(Text), Consumer, Failures);
    EXPECT_EQ(Readings, 20);
    EXPECT_TRUE(Failures.empty()) << Failures.front();
}
