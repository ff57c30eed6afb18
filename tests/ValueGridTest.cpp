// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartUnit.h"
#include "EventLoopSupport.h"
#include "FormSupport.h"
#include "KWBMessageDlgUnit.h"
#include "LiveSessionUnit.h"
#include "MainFormUnit.h"
#include "MemoPaneUnit.h"
#include "ValueGridUnit.h"

#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh temporary folder, a shown 700 by 400 form and one data reading in row 0.
// Members initialise in declaration order, so Dir must stay above Form (Form uses Dir's path) and
// Form above Grid.
class ValueGrid : public testing::Test {
  protected:
    QTemporaryDir Dir;
    std::unique_ptr<TQuietForm> Form = std::make_unique<TQuietForm>(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    // Looked up by object name, so Grid is null if no child carries that name.
    QTableWidget* Grid = Form->findChild<QTableWidget*>("StringGrid1");
    int DialogCalls = 0;
    // Starts at 99, which is neither 0 nor 0x008000, so a check on it fails if the dialog never
    // opened.
    std::uint32_t DialogOpenedWith = 99;

    // The form is shown and sized so visualRect returns real geometry. Time is in days: 61 / 86400
    // is 61 seconds. The 100 ms wait lets the form take in the reading before any test reads the
    // grid.
    void SetUp() override {
        Form->resize(700, 400);
        Form->show();
        TReadingRecord R;
        R.Kind = rkData;
        R.Time = 61 / 86400.0;
        R.BatteryVolts = 26.4;
        for (double& V : R.CellVolts)
            V = 3.3;
        Form->Session().Consume(R);
        ServeFor(100ms);
    }
    // Viewport coordinates of the middle of row 0's cell in Column.
    QPoint CellCentre(int Column) const { return Grid->visualRect(Grid->model()->index(0, Column)).center(); }
    // Calls the form's mouse-up handler directly at the cell's centre, with no real mouse event,
    // so the tests do not depend on the platform's input.
    void Click(Qt::MouseButton Button, int Column, Qt::KeyboardModifiers Shift = Qt::NoModifier) {
        const QPoint At = CellCentre(Column);
        Form->StringGrid1MouseUp(Button, Shift, Qt::NoButton, At.x(), At.y());
    }
    // Replaces the colour dialog with a stub that counts calls, records the colour it was opened
    // with and returns Answer; nullopt stands for a cancel.
    void AnswerColour(std::optional<std::uint32_t> Answer) {
        Form->ExecuteColorDialog = [this, Answer](std::uint32_t Initial) {
            ++DialogCalls;
            DialogOpenedWith = Initial;
            return Answer;
        };
    }
    // Counts exact matches only, so anti-aliased edges of the glyphs are not counted; the tests
    // ask for more than 10 pixels. QRect's right() and bottom() are the last pixels inside the
    // rect, hence the inclusive bounds.
    int PixelsOf(const QImage& Image, int Column, const QColor& Colour) const {
        const QRect Cell = Grid->visualRect(Grid->model()->index(0, Column));
        int Count = 0;
        for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
            for (int X = Cell.left(); X <= Cell.right(); ++X)
                Count += Image.pixelColor(X, Y) == Colour ? 1 : 0;
        return Count;
    }
};

// Column n+1 draws series n, so series 3 is column 4. Setting colour 255 must give pure red there,
// so the low byte of a colour value is red. Column 3 keeps its green, and the time column uses the
// palette's window text colour.
TEST_F(ValueGrid, ValuesAreDrawnInTheirSeriesColours) {
    Form->Chart1->Series(3).SetColor(255);
    Grid->viewport()->update();
    const QImage Image = Grid->viewport()->grab().toImage();
    EXPECT_GT(PixelsOf(Image, 4, QColor(255, 0, 0)), 10) << "Cell3Volts in red";
    EXPECT_EQ(PixelsOf(Image, 3, QColor(255, 0, 0)), 0);
    EXPECT_GT(PixelsOf(Image, 3, QColor(0, 128, 0)), 10) << "Cell2Volts in green";
    EXPECT_GT(PixelsOf(Image, 0, Grid->palette().color(QPalette::WindowText)), 10) << "the time in window text";
}

// Only the first two cells are set. Column 2 holds CellVolts[0], and the width check uses a bold
// font, so each column must be wide enough for its bold text.
TEST_F(ValueGrid, NegativeValuesAreShownWhole) {
    TReadingRecord R;
    R.Kind = rkData;
    R.CellVolts[0] = -10.123;
    R.CellVolts[1] = -0.004;
    Form->Session().Consume(R);
    static_cast<TValueGrid*>(Grid)->Refresh();
    QFont Bold = Grid->font();
    Bold.setBold(true);
    for (const auto& [Column, Text] : {std::pair{2, "-10.123"}, std::pair{3, "-0.004"}}) {
        EXPECT_EQ(Grid->item(0, Column)->text(), Text);
        EXPECT_GE(Grid->columnWidth(Column), QFontMetrics(Bold).horizontalAdvance(Text)) << Text << " fits its column";
    }
}

// Tooltips are set on the grid as the mouse moves. Column 6 is Cell5Volts because names count
// cells from 1. A point right of the last column keeps that column's name.
TEST_F(ValueGrid, TooltipsNameTheColumnAndStayOffTheCells) {
    const QPoint Time = CellCentre(0);
    Form->StringGrid1MouseMove(Time.x(), Time.y());
    EXPECT_EQ(Grid->toolTip(), "Time");
    const QPoint Cell5 = CellCentre(6);
    Form->StringGrid1MouseMove(Cell5.x(), Cell5.y());
    EXPECT_EQ(Grid->toolTip(), "Cell5Volts");
    Form->StringGrid1MouseMove(Grid->viewport()->width() - 2, Cell5.y());
    EXPECT_EQ(Grid->toolTip(), "Cell5Volts") << "right of the last column";
}

// Column 1 is series 0, which is left at width 0; column 5 gives series 4 width 3. A Ctrl-click or
// a click on the time column leaves the width as it was.
TEST_F(ValueGrid, LeftClicksMoveTheHighlight) {
    Click(Qt::LeftButton, 1);
    EXPECT_EQ(Form->Chart1->Series(0).PenWidth(), 0);
    Click(Qt::LeftButton, 5);
    EXPECT_EQ(Form->Chart1->Series(4).PenWidth(), 3);
    Click(Qt::LeftButton, 5, Qt::ControlModifier);
    EXPECT_EQ(Form->Chart1->Series(4).PenWidth(), 3) << "a modifier does nothing";
    Click(Qt::LeftButton, 0);
    EXPECT_EQ(Form->Chart1->Series(4).PenWidth(), 3) << "the time column does nothing";
}

// The first dialog opens with 0 because nothing has been confirmed yet. After 0x008000 is
// confirmed, the next dialog, even for another series, opens with it. A cancel leaves series 2 at
// 32768, which is 0x008000.
TEST_F(ValueGrid, RightClickRecoloursFromTheLastConfirmedColour) {
    AnswerColour(0x008000u);
    Click(Qt::RightButton, 1);
    EXPECT_EQ(DialogOpenedWith, 0u) << "black before the first confirmation";
    EXPECT_EQ(Form->Chart1->Series(0).Color(), 0x008000u);
    EXPECT_EQ(Form->Chart1->yAxis2->tickLabelColor(), QColor(0, 128, 0)) << "the right axis follows series 0";

    AnswerColour(std::nullopt);
    Click(Qt::RightButton, 3);
    EXPECT_EQ(DialogOpenedWith, 0x008000u);
    EXPECT_EQ(Form->Chart1->Series(2).Color(), 32768u) << "cancelled: unchanged";

    Click(Qt::RightButton, 3, Qt::ShiftModifier);
    Click(Qt::RightButton, 0);
    // The two dialogs are those from the clicks above, so the Shift click and the time-column
    // click opened none.
    EXPECT_EQ(DialogCalls, 2) << "no dialog with a modifier or on the time column";
}

// Lines of the about text are separated by CR alone, with a blank line (CR CR) between some of
// them.
TEST(AboutBox, TextAndPlacement) {
    QTemporaryDir Dir;
    TQuietForm Form(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    const QString Text = Form.AboutText();
    EXPECT_TRUE(Text.startsWith("Version ")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("\r\r"));
    EXPECT_FALSE(Text.contains("\r\n"));

    const QSize Screen(1920, 1080);
    // Centred on the owner: 100 + (400 - 200) / 2 = 200 and 100 + (300 - 100) / 2 = 200.
    EXPECT_EQ(PlaceMessageDialog(QRect(100, 100, 400, 300), QSize(200, 100), Screen), QRect(200, 200, 200, 100));
    // Centring would put the left edge at 1900, and 1900 + 200 overruns 1920, so the dialog is
    // moved to 1920 - 200 = 1720.
    EXPECT_EQ(PlaceMessageDialog(QRect(1800, 500, 400, 300), QSize(200, 100), Screen).left(), 1720)
        << "moved back onto the right edge";
    EXPECT_EQ(PlaceMessageDialog(QRect(100, -250, 400, 300), QSize(200, 100), Screen).top(), 0)
        << "never above the top";
    // A dialog larger than the screen is cut to the screen and placed at its origin.
    EXPECT_EQ(PlaceMessageDialog(QRect(0, 0, 100, 100), QSize(3000, 2000), Screen), QRect(0, 0, 1920, 1080));
}

} // namespace
