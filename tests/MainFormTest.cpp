// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BalancePageUnit.h"
#include "ChartUnit.h"
#include "ComponentNamesUnit.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"
#include "JournalWriterUnit.h"
#include "LiveSessionUnit.h"
#include "MRUUnit.h"
#include "MainFormUnit.h"
#include "MemoPaneUnit.h"
#include "PackMonClockUnit.h"
#include "ProfileFileUnit.h"
#include "ReviewToolsUnit.h"
#include "SessionsDialogUnit.h"
#include "SystemNetworkUnit.h"
#include "TestSupport.h"
#include "ValueGridUnit.h"
#include "WebDashboardDialogUnit.h"
#include "WindowGraphHostUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The window with its readings and beeps recorded instead of plotted and
// sounded.
class TTestForm : public TPackMonMainForm {
  public:
    using TPackMonMainForm::TPackMonMainForm;
    // Each reading that would have gone to the chart is collected here for the tests to inspect.
    std::vector<TReadingRecord> Readings;
    int Beeps = 0;
    // nullopt stands for a cancelled dialog.
    std::optional<QString> NextDialogAnswer;
    // Points at the dialog most recently handed to the hook, so a test can check which dialog a
    // command used; it is only valid while the form exists.
    QFileDialog* LastDialog = nullptr;

    void HandleReading(const TReadingRecord& Reading) override { Readings.push_back(Reading); }
    void Beep() override { ++Beeps; }
    // Replaces the form's file-dialog hook so that every later dialog returns Answer without being
    // shown, and the dialog is remembered in LastDialog.
    void AnswerDialogsWith(std::optional<QString> Answer) {
        NextDialogAnswer = std::move(Answer);
        ExecuteFileDialog = [this](QFileDialog& Dialog) {
            LastDialog = &Dialog;
            return NextDialogAnswer;
        };
    }
};

class MainForm : public testing::Test {
  protected:
    QTemporaryDir Dir;
    std::unique_ptr<TTestForm> Form;

    void SetUp() override { Form = std::make_unique<TTestForm>(Locations()); }
    // Destroying the form writes its exit files into Dir, so it is reset here, before the
    // fixture's members go away.
    void TearDown() override { Form.reset(); }

    TPackMonFileLocations Locations() const { return LocateFiles(Dir.filePath("PackMon"), true, {}, {}); }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }

    // Looks a child up by object name; a missing one records a test failure but still returns null
    // to the caller.
    template <typename T> T* Child(const char* Name) const {
        T* Found = Form->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    TMemoPane* Comms() const { return Child<TMemoPane>("CommsMemo"); }
    TMemoPane* Errors() const { return Child<TMemoPane>("ErrorsMemo"); }
    // The status text is read from a QLabel named StatusLine, not from the status bar's temporary
    // message.
    QString Status() const { return Child<QLabel>("StatusLine")->text(); }
    void Trigger(const char* MenuItem) const { Child<QAction>(MenuItem)->trigger(); }

    void WriteFile(const QString& Name, const std::string& Bytes) const { ReplaceFileContents(Name, Bytes); }
    std::string ReadFile(const QString& Name) const { return ReadWholeFile(Name); }
};

// A stamp is "YYYY-MM-DD hh:mm:ss.mmm " followed by a space, 24 characters in all, which is why
// the tests strip it with substr(24).
const QRegularExpression TimeStamped(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));

bool IsTimeStamped(std::string_view Line) {
    // The view is converted with its explicit size because a string_view need not end in a null
    // character.
    return TimeStamped.match(QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size()))).hasMatch();
}

// Lists the captions of a menu in order, writing "-" for a separator, so a whole menu can be
// compared in one line.
std::vector<std::string> MenuCaptions(QMenu* Menu) {
    std::vector<std::string> Captions;
    for (QAction* Action : Menu->actions())
        Captions.push_back(Action->isSeparator() ? "-" : Action->text().toStdString());
    return Captions;
}

// --- The window after FormCreate ----------------------------------------------

TEST_F(MainForm, StartsOnTheGraphsPageWithNoPortNoThreadAndNoProgressBar) {
    EXPECT_EQ(Form->windowTitle(), "PackMon");
    auto* Pages = Child<QTabWidget>("PageControl1");
    ASSERT_EQ(Pages->count(), 5);
    EXPECT_EQ(Pages->tabText(0), "Graphs");
    EXPECT_EQ(Pages->tabText(1), "Comms");
    EXPECT_EQ(Pages->tabText(2), "Errors");
    EXPECT_EQ(Pages->tabText(3), "Balance");
    EXPECT_EQ(Pages->tabText(4), "History");
    EXPECT_EQ(Pages->currentIndex(), 0);
    EXPECT_EQ(Pages->widget(0)->objectName(), "GraphsTabSheet");
    EXPECT_EQ(Pages->widget(1)->objectName(), "CommsTabSheet");
    EXPECT_EQ(Pages->widget(2)->objectName(), "ErrorsTabSheet");
    EXPECT_EQ(Pages->widget(3)->objectName(), "BalanceTabSheet");
    EXPECT_EQ(Pages->widget(4)->objectName(), "HistoryPage");

    EXPECT_TRUE(Child<QProgressBar>("ProgressBar1")->isHidden());
    // A fresh window has opened no port and started no reading thread.
    EXPECT_EQ(Form->Session().LinkState().Port(), nullptr);
    EXPECT_EQ(Form->Session().Thread(), nullptr);
    EXPECT_EQ(Comms()->LineCount(), 0u);
    // Record lines line up only when every glyph takes the same width.
    const QFontMetrics Glyphs(Comms()->font());
    EXPECT_EQ(Glyphs.horizontalAdvance(QStringLiteral("iiii")), Glyphs.horizontalAdvance(QStringLiteral("WWWW")));
    EXPECT_EQ(Glyphs.horizontalAdvance(QStringLiteral(";;;;")), Glyphs.horizontalAdvance(QStringLiteral("$888")));

    // The value grid starts with a single row of ten columns, and their widths and row height are
    // pinned in pixels.
    auto* Grid = Child<QTableWidget>("StringGrid1");
    ASSERT_EQ(Grid->rowCount(), 1);
    ASSERT_EQ(Grid->columnCount(), 10);
    EXPECT_EQ(Grid->columnWidth(0), 62);
    EXPECT_EQ(Grid->columnWidth(1), 50);
    EXPECT_EQ(Grid->columnWidth(9), 40);
    EXPECT_EQ(Grid->rowHeight(0), 18);
}

TEST_F(MainForm, APageNamedAtStartIsShownAndAnUnknownOneIsSaid) {
    auto* Pages = Child<QTabWidget>("PageControl1");
    // "balance" selects the page whose tab reads Balance, so the page name is matched without
    // regard to case.
    Form->ShowPage("balance");
    EXPECT_EQ(Pages->currentWidget()->objectName(), "BalanceTabSheet");
    // An unknown name leaves the current page shown and only reports the problem in the Errors
    // pane.
    Form->ShowPage("Chart");
    EXPECT_EQ(Pages->currentWidget()->objectName(), "BalanceTabSheet");
    EXPECT_NE(Errors()->Text().find("No such page: Chart (Graphs, Comms, Errors or Balance)"), std::string::npos);
}

TEST_F(MainForm, MenusHoldTheirItemsInOrder) {
    auto* Bar = Child<QMenuBar>("MainMenu1");
    std::vector<std::string> Titles;
    for (QAction* Action : Bar->actions())
        Titles.push_back(Action->text().toStdString());
    EXPECT_EQ(Titles, (std::vector<std::string>{"File", "Comms", "Graphs", "View", "Help"}));

    using Captions = std::vector<std::string>;
    EXPECT_EQ(
        MenuCaptions(Child<QMenu>("Comms1")),
        (Captions{"COMPort", "-", "Clear", "Open File", "Open for Review...", "Save File", "-", "", "", "", "", ""}));
    EXPECT_EQ(MenuCaptions(Child<QMenu>("COMPort")), (Captions{"COM0"}));
    EXPECT_EQ(MenuCaptions(Child<QMenu>("Graphs1")),
              (Captions{"Clear", "Open", "Save", "Export", "-", "", "", "", "", ""}));
    // Comms recent-file items sit at positions 7 to 11 and Graphs ones at 5 to 9; none is visible
    // while the list is empty.
    for (int I = 0; I < 5; ++I) {
        EXPECT_EQ(Child<QMenu>("Comms1")->actions()[7 + I]->objectName(), "CommsMRUMenuItem" + QString::number(I));
        EXPECT_EQ(Child<QMenu>("Graphs1")->actions()[5 + I]->objectName(), "GraphsMRUMenuItem" + QString::number(I));
        EXPECT_FALSE(Child<QAction>(("CommsMRUMenuItem" + std::to_string(I)).c_str())->isVisible());
    }
    EXPECT_EQ(MenuCaptions(Child<QMenu>("Help1")), (Captions{"About"}));
    EXPECT_EQ(MenuCaptions(Child<QMenu>("View1")),
              (Captions{"Whole Run", "Follow Newest", "Time of Day", "-", "Add Note..."}));
    EXPECT_EQ(Child<QAction>("AddNoteAction")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_EQ(MenuCaptions(Child<QMenu>("File1")),
              (Captions{"Sessions...", "Import into Journal...", "Report...", "Web Dashboard..."}));

    // Child records a failure for any name it cannot find, so these calls alone check that each
    // action exists.
    for (const char* Name : {"COM01", "N1", "sClear1", "Load1", "Review1", "Save1", "N2", "GraphsClearAction1",
                             "GraphsOpenAction1", "GraphsSaveAction1", "Export1", "N3", "About1"})
        Child<QAction>(Name);
    // The named actions belong to the action list rather than to the menus that show them.
    for (const char* Name :
         {"CommsClearAction", "CommsOpenAction", "CommsReviewAction", "CommsSaveAction", "GraphsClearAction",
          "GraphsOpenAction", "GraphsSaveAction", "GraphsExportAction", "HelpAboutAction"})
        EXPECT_EQ(Child<QAction>(Name)->parent()->objectName(), "ActionList1");
}

TEST_F(MainForm, FileDialogsFilterTheirOwnFiles) {
    const struct {
        const char* Name;
        const char* Filter;
        const char* Suffix;
        QFileDialog::AcceptMode Mode;
    } Dialogs[] = {
        {"CommsOpenDialog", "PackMon Comms Files (*.PackMonComms)", "PackMonComms", QFileDialog::AcceptOpen},
        {"CommsSaveDialog", "PackMon Comms Files (*.PackMonComms)", "PackMonComms", QFileDialog::AcceptSave},
        {"GraphsOpenDialog", "PackMon Graph Files (*.PackMonGraphs)", "PackMonGraphs", QFileDialog::AcceptOpen},
        {"GraphsSaveDialog", "Pack Mon Graph Files (*.PackMonGraphs)", "PackMonGraphs", QFileDialog::AcceptSave},
        {"ExportSaveDialog", "Comma Separated Values (*.CSV)", "CSV", QFileDialog::AcceptSave},
    };
    // Each file dialog exists as a named child carrying its own filter, default suffix and mode.
    for (const auto& Expected : Dialogs) {
        auto* Dialog = Child<QFileDialog>(Expected.Name);
        ASSERT_NE(Dialog, nullptr);
        EXPECT_EQ(Dialog->nameFilters(), QStringList{QString::fromLatin1(Expected.Filter)}) << Expected.Name;
        EXPECT_EQ(Dialog->defaultSuffix(), Expected.Suffix);
        EXPECT_EQ(Dialog->acceptMode(), Expected.Mode);
    }
}

// --- Logs ----------------------------------------------------------------------

TEST_F(MainForm, EchoLineIsShownAsReceivedWithoutStampOrBeep) {
    // With a time of 0 and the error flag false, the line is stored exactly as given, mirrored to
    // the status line, and does not beep.
    Form->LogLine(Comms(), "$1;0;0;3700", 0, false);
    ASSERT_EQ(Comms()->LineCount(), 1u);
    EXPECT_EQ(Comms()->Line(0), "$1;0;0;3700");
    EXPECT_EQ(Status(), "$1;0;0;3700");
    EXPECT_EQ(Form->Beeps, 0);

    Form->LogLine(Comms(), "$2", -1.0, false);
    EXPECT_EQ(Comms()->Line(1), "$2") << "a negative time asks for no stamp";
    // The view, not only the text behind it, shows the lines once their batch is due.
    ASSERT_TRUE(ServeUntil([&] { return Comms()->ShownLineCount() == 2; }));
}

TEST_F(MainForm, LogPaneFollowsItsEndUnlessScrolledAwayAndCopiesWhatIsSelected) {
    TMemoPane Pane;
    Pane.resize(400, 300);
    Pane.show();
    for (int I = 0; I < 5000; ++I)
        Pane.AddLine("$" + std::to_string(I));
    ASSERT_TRUE(ServeUntil([&] { return Pane.ShownLineCount() == 5000; }));
    // InView is the number of whole lines the viewport can show, using integer division of its
    // height by the line height.
    const auto InView = static_cast<std::size_t>(Pane.viewport()->height() / Pane.LineHeight());
    ASSERT_GT(InView, 2u);
    // While following the end, the first visible line is the total minus InView.
    EXPECT_EQ(Pane.FirstLineInView(), 5000 - InView) << "the end is in view";

    Pane.verticalScrollBar()->setValue(100);
    Pane.AddLine("$new");
    ASSERT_TRUE(ServeUntil([&] { return Pane.ShownLineCount() == 5001; }));
    // Adding a line does not move a reader who scrolled away from the end.
    EXPECT_EQ(Pane.FirstLineInView(), 100u) << "a reader scrolled back is left where he is";

    const auto Click = [&](std::size_t Line, Qt::KeyboardModifiers Modifiers) {
        const QPointF At(10, static_cast<double>(Line - 100) * Pane.LineHeight() + 2);
        QMouseEvent Press(QEvent::MouseButtonPress, At, Pane.viewport()->mapToGlobal(At), Qt::LeftButton,
                          Qt::LeftButton, Modifiers);
        QApplication::sendEvent(Pane.viewport(), &Press);
    };
    const auto Key = [&](int Code, Qt::KeyboardModifiers Modifiers) {
        QKeyEvent Press(QEvent::KeyPress, Code, Modifiers);
        QApplication::sendEvent(&Pane, &Press);
    };
    Click(101, Qt::NoModifier);
    Click(103, Qt::ShiftModifier);
    EXPECT_EQ(Pane.SelectedText(), "$101\n$102\n$103");
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "$101\n$102\n$103\n$104");
    // End selects the last line and brings the end back into view, so following resumes.
    Key(Qt::Key_End, Qt::NoModifier);
    EXPECT_EQ(Pane.SelectedText(), "$new");
    EXPECT_EQ(Pane.FirstLineInView(), 5001 - InView);
}

TEST_F(MainForm, MovingOverThePlotShowsTheReadoutInTheTitle) {
    Form->resize(800, 600);
    Form->show();
    // Waits until layout has given the plot a real width, so that its centre lies inside the plot
    // area.
    ASSERT_TRUE(ServeUntil([&] { return Form->Chart1->PlotRect().width() > 100; }));
    const QPoint Inside = Form->Chart1->PlotRect().center();
    QMouseEvent Move(QEvent::MouseMove, QPointF(Inside), QPointF(Form->Chart1->mapToGlobal(Inside)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Form->Chart1, &Move);
    // Hovering the plot replaces the title with one readout line giving the time and the CellVolts
    // value.
    ASSERT_EQ(Form->Chart1->TitleLines().size(), 1);
    EXPECT_TRUE(Form->Chart1->TitleLines()[0].startsWith("Time ")) << Form->Chart1->TitleLines()[0].toStdString();
    EXPECT_TRUE(Form->Chart1->TitleLines()[0].contains("CellVolts "));
}

TEST_F(MainForm, ErrorLineIsTimeStampedMirroredAndBeeps) {
    // The error flag makes the line stamped and beeping; the stamp uses the day-count time given
    // by the caller, not the current clock.
    Form->LogLine(Errors(), "'x' is not a valid integer value", 45000.0, true);
    ASSERT_EQ(Errors()->LineCount(), 1u);
    const std::string Line(Errors()->Line(0));
    EXPECT_TRUE(IsTimeStamped(Line)) << Line;
    // After the 24-character stamp, the message follows unchanged.
    EXPECT_EQ(Line.substr(24), "'x' is not a valid integer value");
    EXPECT_EQ(Line.substr(0, 24), "2023-03-15 00:00:00.000 ") << "the time the caller gave";
    EXPECT_EQ(Status().toStdString(), Line);
    EXPECT_EQ(Form->Beeps, 1);
    // What a menu item's empty status tip sends as the pointer passes over it.
    QStatusTipEvent Hover{QString()};
    QApplication::sendEvent(Form.get(), &Hover);
    // An empty status tip must not clear the status line.
    EXPECT_EQ(Status().toStdString(), Line) << "the status line keeps the last line logged";
    EXPECT_TRUE(Child<QStatusBar>("StatusBar1")->currentMessage().isEmpty()) << "no temporary message to lose";
}

TEST_F(MainForm, LogLineWithoutAPaneOnlyBeeps) {
    Form->LogLine(Comms(), "$kept", 0, false);
    // With no pane, the line is written nowhere and the status line keeps "$kept", but the error
    // flag still causes one beep.
    Form->LogLine(nullptr, "lost", 1.0, true);
    EXPECT_EQ(Status(), "$kept");
    EXPECT_EQ(Form->Beeps, 1);
    EXPECT_EQ(Errors()->LineCount(), 0u);
}

TEST_F(MainForm, FailedMenuCommandLandsInTheErrorsPaneOnly) {
    const QString Vanished = Path("vanished.PackMonComms");
    Form->AnswerDialogsWith(Vanished);
    // Loading a file that does not exist makes the command fail after the open dialog was used.
    Trigger("Load1");

    EXPECT_EQ(Form->LastDialog, Child<QFileDialog>("CommsOpenDialog"));
    ASSERT_EQ(Errors()->LineCount(), 1u);
    const std::string Line(Errors()->Line(0));
    EXPECT_TRUE(IsTimeStamped(Line));
    // The path in the message is in DisplayPath form, followed by the system's reason.
    EXPECT_EQ(Line.substr(24), "Cannot open file \"" + DisplayPath(Vanished) + "\". No such file or directory");
    EXPECT_EQ(Form->Beeps, 1);
    // The busy cursor and any modal dialog must be gone after the failure, or the window would
    // stay blocked.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor put back after the failure";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainForm, FailureEscapingAnEventHandlerReachesTheErrorsPane) {
    // The exception is thrown from inside the event loop; the window catches it there and logs it
    // as an error line.
    QTimer::singleShot(0, Form.get(), [] { throw EPackMonException("escaped the handler"); });
    ASSERT_TRUE(ServeUntil([&] { return Errors()->LineCount() == 1; }));
    EXPECT_EQ(std::string(Errors()->Line(0)).substr(24), "escaped the handler");
}

// --- Comms captures ---------------------------------------------------------------

TEST_F(MainForm, CaptureWithLfOrCrLineEndsReplaysLikeCrLf) {
    // A TIMEVALUE line plus 20 records gives the 21 readings checked below.
    const std::string CrLf = "$TIMEVALUE;1000\r\n" + NumberedRecords(1, 20);
    std::vector<TReadingRecord> Reference;
    for (const char* Ending : {"\r\n", "\n", "\r"}) {
        std::string Text = CrLf;
        // Every CRLF is replaced with the chosen ending; continuing the search from At + 1 steps
        // past the ending just written.
        for (std::size_t At = Text.find("\r\n"); At != std::string::npos; At = Text.find("\r\n", At + 1))
            Text.replace(At, 2, Ending);
        const QString Name = Path("capture.PackMonComms");
        WriteFile(Name, Text);

        Form->Readings.clear();
        Form->LoadCommsFile(Name);
        // Whatever the file's line ending, the pane holds the text with CRLF endings.
        EXPECT_EQ(Comms()->Text(), CrLf) << "ending " << int(Ending[0]);
        ASSERT_TRUE(ServeUntil([&] { return Form->Readings.size() == 21; }));
        // The readings from the first load become the reference that the later endings must
        // reproduce exactly.
        if (Reference.empty())
            Reference = Form->Readings;
        for (std::size_t I = 0; I < 21; ++I) {
            EXPECT_EQ(Form->Readings[I].Kind, Reference[I].Kind);
            EXPECT_EQ(Form->Readings[I].Time, Reference[I].Time);
            EXPECT_EQ(Form->Readings[I].CellVolts[0], Reference[I].CellVolts[0]);
        }
    }
    // Each load replaces the pane's contents, and replayed readings are not written back into it,
    // so 21 lines remain.
    EXPECT_EQ(Comms()->LineCount(), 21u) << "replayed lines are not echoed a second time";
}

TEST_F(MainForm, LoadingWhileAReplayRunsStopsItFirst) {
    WriteFile(Path("long.PackMonComms"), NumberedRecords(1, 3000));
    WriteFile(Path("short.PackMonComms"), NumberedRecords(5001, 50));
    Form->LoadCommsFile(Path("long.PackMonComms"));
    ASSERT_TRUE(ServeUntil([&] { return !Form->Readings.empty(); }));

    // The second load has to stop the long replay first; Readings is cleared afterwards so that
    // any stray reading from the long file would show up.
    Form->LoadCommsFile(Path("short.PackMonComms"));
    Form->Readings.clear();
    ASSERT_TRUE(ServeUntil([&] { return Form->Readings.size() >= 50; }));
    // The extra wait catches late readings from the first replay, which would push the count past
    // 50 or break the 5001-based index order.
    ServeFor(300ms);
    ASSERT_EQ(Form->Readings.size(), 50u);
    for (int I = 0; I < 50; ++I)
        EXPECT_EQ(RecordIndex(Form->Readings[I]), 5001 + I);
    EXPECT_EQ(Comms()->LineCount(), 50u);
}

TEST_F(MainForm, EmptyCaptureStartsAnIdleReplay) {
    WriteFile(Path("empty.PackMonComms"), "");
    Form->LogLine(Comms(), "$old", 0, false);
    // Loading an empty capture empties the pane, dropping "$old", but still starts a replay thread
    // that has nothing to send.
    Form->LoadCommsFile(Path("empty.PackMonComms"));
    EXPECT_EQ(Comms()->LineCount(), 0u);
    EXPECT_NE(Form->Session().Thread(), nullptr);
}

TEST_F(MainForm, Com0StopsAReplay) {
    WriteFile(Path("long.PackMonComms"), NumberedRecords(1, 3000));
    Form->LoadCommsFile(Path("long.PackMonComms"));
    // COM01 is the COM0 port item; choosing it ends the replay thread, and no readings arrive
    // after that.
    Trigger("COM01");
    EXPECT_EQ(Form->Session().Thread(), nullptr);
    const std::size_t AtStop = Form->Readings.size();
    ServeFor(100ms);
    EXPECT_EQ(Form->Readings.size(), AtStop);
}

TEST_F(MainForm, SavedCaptureHoldsEachLineWithCrLfAndForcesItsExtension) {
    Form->AnswerDialogsWith(Path("empty.PackMonComms"));
    Trigger("Save1");
    // Saving an empty pane still creates the file, with zero bytes.
    EXPECT_EQ(QFile(Path("empty.PackMonComms")).size(), 0);

    Form->LogLine(Comms(), "$TIMEVALUE;1000", 0, false);
    Form->LogLine(Comms(), "$1;0", 0, false);
    // A name with another extension is saved under the PackMonComms extension instead, so run1.txt
    // is never created.
    Form->AnswerDialogsWith(Path("run1.txt"));
    Trigger("Save1");
    EXPECT_EQ(Form->LastDialog, Child<QFileDialog>("CommsSaveDialog"));
    EXPECT_FALSE(QFile::exists(Path("run1.txt")));
    EXPECT_EQ(ReadFile(Path("run1.PackMonComms")), "$TIMEVALUE;1000\r\n$1;0\r\n");
    EXPECT_EQ(Errors()->LineCount(), 0u);

    WriteFile(Path("old.packmoncomms"), "x");
    // An existing file whose extension differs only in case is written as chosen, with no second
    // file alongside it.
    Form->AnswerDialogsWith(Path("old.packmoncomms"));
    Trigger("Save1");
    EXPECT_EQ(ReadFile(Path("old.packmoncomms")), "$TIMEVALUE;1000\r\n$1;0\r\n") << "the file the user confirmed";
    EXPECT_FALSE(QFile::exists(Path("old.PackMonComms")));
}

TEST_F(MainForm, FailedSaveReportsAndLeavesThePanesAlone) {
    Form->LogLine(Comms(), "$1;0", 0, false);
    const QString Missing = Path("missing/run1.PackMonComms");
    Form->AnswerDialogsWith(Missing);
    Trigger("Save1");
    ASSERT_EQ(Errors()->LineCount(), 1u);
    EXPECT_EQ(std::string(Errors()->Line(0)).substr(24),
              "Cannot create file \"" + DisplayPath(Missing) + "\". No such file or directory");
    EXPECT_EQ(Comms()->Text(), "$1;0\r\n");

    // Writing to /dev/full fails with the device full; called directly, SaveCommsFile throws
    // instead of logging, and the pane keeps its text.
    if (QFile::exists("/dev/full")) {
        try {
            Form->SaveCommsFile("/dev/full");
            ADD_FAILURE() << "a full device must fail";
        } catch (const EPackMonException& E) {
            EXPECT_EQ(E.Message(), "Stream write error");
        }
        EXPECT_EQ(Comms()->Text(), "$1;0\r\n");
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainForm, CancelledDialogDoesNothing) {
    // A cancelled dialog makes both Load and Save do nothing: no error line and no replay.
    Form->AnswerDialogsWith(std::nullopt);
    Trigger("Load1");
    Trigger("Save1");
    EXPECT_EQ(Errors()->LineCount(), 0u);
    EXPECT_EQ(Form->Session().Thread(), nullptr);
}

TEST_F(MainForm, ClearEmptiesOnlyTheCommsPane) {
    WriteFile(Path("c.PackMonComms"), NumberedRecords(1, 5));
    Form->LoadCommsFile(Path("c.PackMonComms"));
    // Clear empties the pane but leaves the running replay thread in place.
    Trigger("sClear1");
    EXPECT_EQ(Comms()->LineCount(), 0u);
    EXPECT_NE(Form->Session().Thread(), nullptr);
}

// --- Recent files ------------------------------------------------------------------

TEST_F(MainForm, OpenedCapturesJoinTheRecentListAndVanishedOnesLeaveIt) {
    for (const char* Name : {"a.PackMonComms", "b.PackMonComms", "c.PackMonComms"})
        WriteFile(Path(Name), NumberedRecords(1, 3));
    Form->LoadCommsFile(Path("a.PackMonComms"));
    Form->LoadCommsFile(Path("b.PackMonComms"));
    Form->LoadCommsFile(Path("c.PackMonComms"));
    Form->AnswerDialogsWith(Path("saved.PackMonComms"));
    Trigger("Save1");
    // The save is not expected to join the recent list, and b is removed so that the next refresh
    // drops it.
    QFile::remove(Path("b.PackMonComms"));

    // Opening the Comms menu refreshes the recent list: newest first, with files that no longer
    // exist left out.
    Form->Comms1Click();
    EXPECT_EQ(Child<QAction>("CommsMRUMenuItem0")->text(), Path("c.PackMonComms"));
    EXPECT_EQ(Child<QAction>("CommsMRUMenuItem1")->text(), Path("a.PackMonComms")) << "b has gone, saved never came";
    EXPECT_TRUE(Child<QAction>("CommsMRUMenuItem1")->isVisible());
    EXPECT_FALSE(Child<QAction>("CommsMRUMenuItem2")->isVisible());
    // The refreshed list is also written to the settings file, with a at slot MRU1.
    const std::string Ini = ReadFile(Form->IniFileName());
    EXPECT_NE(Ini.find("MRU1=" + Path("a.PackMonComms").toStdString()), std::string::npos) << Ini;

    // Opening a recent file moves it to the front of the list and restores the cursor afterwards.
    Child<QAction>("CommsMRUMenuItem1")->trigger();
    EXPECT_EQ(Form->CommsMRU()->GetFileName(0), Path("a.PackMonComms").toStdString());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QFile::remove(Path("c.PackMonComms"));
    // Slot 1 now holds c, which was deleted after the menu was built; triggering it is silently
    // ignored.
    Child<QAction>("CommsMRUMenuItem1")->trigger();
    EXPECT_EQ(Errors()->LineCount(), 0u) << "a file gone since the menu opened does nothing";

    // Deleting a recent-file item makes the refresh throw when called directly; through
    // aboutToShow the window catches the failure and logs it instead.
    delete Child<QAction>("GraphsMRUMenuItem3");
    EXPECT_THROW(Form->Graphs1Click(), EPackMonException) << "called directly, the failure is the caller's";
    Child<QMenu>("Graphs1")->aboutToShow();
    ASSERT_EQ(Errors()->LineCount(), 1u);
    EXPECT_EQ(std::string(Errors()->Line(0)).substr(24), "Not found GraphsMRUMenuItem3");
}

TEST_F(MainForm, UnwritableSettingsKeepRecentFilesInMemoryAndSaySoOnce) {
    Form.reset();
    TPackMonFileLocations Files = Locations();
    // The settings file lies in a folder that does not exist, so every write of the recent list
    // fails.
    Files.IniFileName = Path("gone/PackMon.Ini");
    Form = std::make_unique<TTestForm>(Files);
    WriteFile(Path("a.PackMonComms"), NumberedRecords(1, 3));
    WriteFile(Path("b.PackMonComms"), NumberedRecords(4, 3));
    Form->LoadCommsFile(Path("a.PackMonComms"));
    Form->LoadCommsFile(Path("b.PackMonComms"));
    ASSERT_TRUE(ServeUntil([&] { return Form->Readings.size() == 3; })) << "the replay still runs";
    Child<QMenu>("Comms1")->aboutToShow();
    EXPECT_EQ(Child<QAction>("CommsMRUMenuItem1")->text(), Path("a.PackMonComms")) << "kept in memory";
    const std::string Said(Errors()->Text());
    ASSERT_NE(Said.find("Unable to write to"), std::string::npos) << Said;
    // find and rfind give the same position only when the message appears exactly once.
    EXPECT_EQ(Said.find("Unable to write to"), Said.rfind("Unable to write to")) << "said once: " << Said;
}

// --- Closing ---------------------------------------------------------------------

TEST_F(MainForm, ClosingIsNeverRefusedAndWritesTheExitFiles) {
    Form->LogLine(Comms(), "$1;0", 0, false);
    Form->LogLine(Errors(), "boom", 1.0, true);
    WriteFile(Path("c.PackMonComms"), NumberedRecords(1, 3000));
    Form->LoadCommsFile(Path("c.PackMonComms"));
    // Closing is accepted even while a replay runs.
    EXPECT_TRUE(Form->close());
    const TPackMonFileLocations Files = Form->FileLocations();
    Form.reset();

    // The comms exit file holds the pane's final text, which is the loaded capture; loading it
    // replaced "$1;0".
    EXPECT_EQ(ReadFile(Files.CommsExitFileName), NumberedRecords(1, 3000));
    const std::string ErrorsFile = ReadFile(Files.ErrorsExitFileName);
    EXPECT_TRUE(IsTimeStamped(ErrorsFile));
    // The errors exit file keeps the stamp and ends each line with CRLF.
    EXPECT_TRUE(ErrorsFile.ends_with(" boom\r\n"));
}

TEST_F(MainForm, ExitFilesAreWrittenEvenWhenTheyAreEmpty) {
    const TPackMonFileLocations Files = Form->FileLocations();
    // Destroying the form writes both exit files even when both panes are empty.
    Form.reset();
    EXPECT_EQ(QFile(Files.CommsExitFileName).size(), 0);
    EXPECT_TRUE(QFile::exists(Files.ErrorsExitFileName));
    EXPECT_EQ(QFile(Files.ErrorsExitFileName).size(), 0);
}

TEST_F(MainForm, FailedExitStepIsLoggedInTheErrorsFileAndLaterStepsStillRun) {
    TPackMonFileLocations Files = Locations();
    Files.CommsExitFileName = Path("gone/PackMon.PackMonComms");
    Form = std::make_unique<TTestForm>(Files);
    // The comms exit file cannot be created, yet the errors file that is written afterwards
    // records that failure as its last line.
    Form.reset();
    const std::string ErrorsFile = ReadFile(Files.ErrorsExitFileName);
    EXPECT_TRUE(ErrorsFile.ends_with(" Cannot create file \"" + DisplayPath(Files.CommsExitFileName) +
                                     "\". No such file or directory\r\n"))
        << ErrorsFile;
}

} // namespace

// --- Session journal -------------------------------------------------------------

TEST(SessionsBrowser, AReplayIsKeptListedOpenedIntoTheChartAndTheRecordingOneIsNeverDeleted) {
    QTemporaryDir Dir;
    TPackMonMainForm Window(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    ReplaceFileContents(Dir.filePath("a.PackMonComms"), NumberedRecords(1, 5));
    Window.LoadCommsFile(Dir.filePath("a.PackMonComms"));
    // Series(1) reaching 5 points means every record of the capture has been replayed.
    ASSERT_TRUE(ServeUntil([&] { return Window.Chart1->Series(1).Count() == 5; }));
    auto* Errors = Window.findChild<TMemoPane*>("ErrorsMemo");
    // The journal is flushed so that the dialog's query sees the session that is being recorded.
    Window.Session().Journal()->Flush();
    Window.ExecuteSessionsDialog = [&](TSessionsDialog& Dialog) {
        ASSERT_EQ(Dialog.Sessions().size(), 1u);
        // The single session is the one in progress, so its state column reads "recording".
        EXPECT_EQ(SessionRowTexts(Dialog.Sessions()[0], 1)[6], "recording");
        Dialog.Confirm = [](const QString&) { return true; };
        Dialog.SelectSession(1);
        // Confirm is answered yes in advance, so only the recording rule can refuse the deletion.
        Dialog.DeleteSelected();
        EXPECT_TRUE(Dialog.NoticeText().startsWith("The session being recorded cannot be deleted"))
            << "said in the dialog, where the user is looking";
    };
    Window.SessionsActionExecute();
    // The refusal also reaches the Errors pane, as its only line.
    ASSERT_EQ(Errors->LineCount(), 1u);
    EXPECT_NE(std::string(Errors->Line(0)).find("The session being recorded cannot be deleted"), std::string::npos);

    // After the port is switched to none, the listed session reads "closed" and can be opened.
    Window.COMPortItemClick(nullptr);
    Window.GraphsClearActionExecute();
    TAlarmLimits Limits;
    Limits.CellLow = 3.0; // every kept reading is below it
    Window.Session().SetAlarmLimits(Limits);
    // The line count before opening, so that any alarm raised by the opened session would add to
    // it.
    const std::size_t Said = Errors->LineCount();
    Window.ExecuteSessionsDialog = [&](TSessionsDialog& Dialog) {
        // Column 2 holds the source path, column 3 the reading count and column 6 the state.
        const std::vector<QString> Row = SessionRowTexts(Dialog.Sessions()[0], 0);
        EXPECT_EQ(Row[2].toStdString(), DisplayPath(Dir.filePath("a.PackMonComms")));
        EXPECT_EQ(Row[3], "5");
        EXPECT_EQ(Row[6], "closed");
        Dialog.SelectSession(1);
        Dialog.OpenSelected();
    };
    Window.SessionsActionExecute();
    // Opening the session refills the chart cleared above with its 5 readings.
    EXPECT_EQ(Window.Chart1->Series(1).Count(), 5u);
    EXPECT_DOUBLE_EQ(Window.Chart1->Series(1).YValue(4), 0.005);
    EXPECT_EQ(Errors->LineCount(), Said) << "a session of the past raises no alarm now";
}

TEST(SessionsBrowser, FileReportWritesThePageOfTheSessionBeingRecorded) {
    QTemporaryDir Dir;
    TPackMonMainForm Window(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    ReplaceFileContents(Dir.filePath("a.PackMonComms"), NumberedRecords(1, 5));
    Window.LoadCommsFile(Dir.filePath("a.PackMonComms"));
    ASSERT_TRUE(ServeUntil([&] { return Window.Chart1->Series(1).Count() == 5; }));
    Window.ExecuteFileDialog = [&](QFileDialog& Dialog) -> std::optional<QString> {
        EXPECT_EQ(Dialog.objectName(), "ReportSaveDialog");
        // The name is given without an extension; the report is written as run.html.
        return Dir.filePath("run");
    };
    Window.ReportActionExecute();
    const std::string Page = ReadWholeFile(Dir.filePath("run.html"));
    EXPECT_NE(Page.find(DisplayPath(Dir.filePath("a.PackMonComms"))), std::string::npos);
    EXPECT_NE(Page.find("<tr><th>Readings</th><td>5</td></tr>"), std::string::npos);
    EXPECT_NE(Page.find("data:image/png;base64,"), std::string::npos);
}

TEST(ReviewTools, ReadingAtThePointerRangeFiguresAndANoteKeptInTheJournal) {
    QTemporaryDir Dir;
    TPackMonMainForm Window(LocateFiles(Dir.filePath("PackMon"), true, {}, {}));
    // A TIMEVALUE line plus 60 records, one minute apart, whose latest reading the grid shows as
    // 00:59:00.
    ReplaceFileContents(Dir.filePath("a.PackMonComms"), "$TIMEVALUE;60000\r\n" + NumberedRecords(1, 60));
    Window.LoadCommsFile(Dir.filePath("a.PackMonComms"));
    ASSERT_TRUE(ServeUntil([&] { return Window.Chart1->Series(1).Count() == 60; }));
    Window.resize(900, 600);
    Window.show();
    ASSERT_TRUE(ServeUntil([&] { return Window.Chart1->PlotRect().width() > 100; }));
    Window.Chart1->Repaint();
    TPackMonChart& Chart = *Window.Chart1;
    auto* Grid = Window.findChild<TValueGrid*>("StringGrid1");
    const auto Send = [&](QEvent::Type Type, double Minutes, Qt::MouseButton Button) {
        // The x axis is in days, so minutes are divided by 1440 before being converted to a pixel.
        const QPoint At(static_cast<int>(Chart.xAxis->coordToPixel(Minutes / 1440)), Chart.PlotRect().center().y());
        QMouseEvent Event(Type, QPointF(At), QPointF(Chart.mapToGlobal(At)),
                          Type == QEvent::MouseMove ? Qt::NoButton : Button,
                          Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button), Qt::NoModifier);
        QApplication::sendEvent(&Chart, &Event);
    };

    // At 10.2 minutes, the grid shows the reading at 00:10:00.
    Send(QEvent::MouseMove, 10.2, Qt::NoButton);
    EXPECT_EQ(Grid->Text(0), "00:10:00");
    EXPECT_EQ(Grid->Text(1), "25.911");
    EXPECT_EQ(Grid->Text(2), "0.011");
    EXPECT_EQ(Grid->Text(9), "3.7");
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(&Chart, &Leave);
    // Once the pointer leaves, the grid goes back to the newest reading.
    EXPECT_EQ(Grid->Text(0), "00:59:00") << "the latest values again";

    Send(QEvent::MouseButtonPress, 19.5, Qt::RightButton);
    Send(QEvent::MouseMove, 30.5, Qt::RightButton);
    // A right-drag from 19.5 to 30.5 minutes covers the readings at minutes 20 to 30, which are
    // the 11 readings named in the text.
    Send(QEvent::MouseButtonRelease, 30.5, Qt::RightButton);
    TBalancePage& Page = *Window.findChild<TBalancePage*>("BalanceTabSheet");
    // Finishing the drag switches to the Balance page, where the range figures are shown.
    EXPECT_EQ(Window.findChild<QTabWidget*>("PageControl1")->currentWidget(), &Page);
    EXPECT_TRUE(Page.RangeText().contains(": 11 readings; largest spread ")) << Page.RangeText().toStdString();
    EXPECT_EQ(Page.RangeTable().item(0, 0)->text(), "0.021");
    EXPECT_EQ(Page.RangeTable().item(0, 1)->text(), "0.031");

    // The prompt is replaced by a hook, so the note is added without a dialog being shown.
    Window.ReviewTools().AskNoteText = [] { return std::optional<std::string>("cell 3 warm"); };
    Window.findChild<QAction*>("AddNoteAction")->trigger();
    ASSERT_EQ(Chart.Markers().size(), 1u);
    EXPECT_EQ(Chart.Markers()[0].Label, "cell 3 warm");
    // The note is placed at the newest reading, at 59 minutes, which is 59/1440 of a day.
    EXPECT_DOUBLE_EQ(Chart.Markers()[0].X, 59 / 1440.0) << "at the newest reading";
    Window.ExecuteFileDialog = [&](QFileDialog&) -> std::optional<QString> { return Dir.filePath("run"); };
    Window.ReportActionExecute();
    // The report lists the note as an item.
    EXPECT_NE(ReadWholeFile(Dir.filePath("run.html")).find(": cell 3 warm</li>"), std::string::npos);

    // The kept run, opened again from the journal, brings its note and its clock.
    Window.GraphsClearActionExecute();
    ASSERT_TRUE(Chart.Markers().empty());
    EXPECT_FALSE(Chart.ClockStartTime().has_value()) << "a replay's times say nothing of the clock";
    // The note must be flushed to the journal before the session is read back from it.
    Window.Session().Journal()->Flush();
    Window.ExecuteSessionsDialog = [&](TSessionsDialog& Dialog) {
        Dialog.SelectSession(1);
        Dialog.OpenSelected();
    };
    Window.SessionsActionExecute();
    ASSERT_EQ(Chart.Markers().size(), 1u);
    EXPECT_EQ(Chart.Markers()[0].Label, "cell 3 warm");
    EXPECT_NEAR(Chart.Markers()[0].X, 59 / 1440.0, 1 / 1440.0);
    ASSERT_TRUE(Chart.ClockStartTime().has_value());
    // The clock start is now, in local day units, minus the 59 minutes that the run spans, with a
    // tolerance of one minute.
    EXPECT_NEAR(*Chart.ClockStartTime(), LocalDateTimeOfUtc(QDateTime::currentMSecsSinceEpoch()) - 59 / 1440.0,
                1 / 1440.0);
    Window.GraphsClearActionExecute();
    EXPECT_FALSE(Chart.ClockStartTime().has_value()) << "forgotten with the run";
}

TEST_F(MainForm, EveryNameTheWindowWritesInAGraphFileIsOnTheFrozenList) {
    // With the form carrying the component name, the file's owner field can be compared with that
    // name.
    Form->setObjectName(QString::fromLatin1(MainFormComponentName));
    const QString File = Dir.filePath("names.PackMonGraphs");
    Form->SaveGraphsFile(File);
    const std::string Bytes = ReadWholeFile(File);
    ASSERT_GT(Bytes.size(), 2u);
    // The file begins with a length byte followed by the owner name, then another length byte and
    // the component name; with an owner of length n, the component starts at byte n + 2.
    const std::size_t OwnerLength = static_cast<unsigned char>(Bytes[0]);
    const std::string Owner = Bytes.substr(1, OwnerLength);
    const std::string Component = Bytes.substr(OwnerLength + 2, static_cast<unsigned char>(Bytes[OwnerLength + 1]));
    TProgramSeriesStore Chart;
    // A host built from the component-name list alone must resolve the component that the window
    // wrote as the chart.
    TWindowGraphHost Host(MainFormComponentName, Chart);
    EXPECT_EQ(Owner, MainFormComponentName);
    EXPECT_EQ(Host.FindComponent(Component).Kind, TGraphComponent::Chart) << Component;
}

// --- Web dashboard ------------------------------------------------------------------

TEST(WebDashboard, TheWindowServesAsTheSettingsAskAndTheDialogSwitchesItAndKeepsTheChoice) {
    QTemporaryDir Dir;
    // What a QR decoder (Debian's zbarimg) reads from the dialog as shown.
    const auto ReadCode = [&Dir](TWebDashboardDialog& Dialog) {
        Dialog.show();
        const QString Picture = Dir.filePath("dialog.png");
        Dialog.grab().save(Picture);
        QProcess Decoder;
        Decoder.start("zbarimg", {"-q", "--raw", Picture});
        Decoder.waitForFinished(20000);
        return Decoder.readAllStandardOutput().trimmed();
    };
    const TPackMonFileLocations Files = LocateFiles(Dir.filePath("PackMon"), true, {}, {});
    // Port 0 lets the system pick a free port, so the test does not collide with a fixed one.
    ReplaceFileContents(Files.IniFileName, "[Web]\nListen=127.0.0.1:0\n");
    TPackMonMainForm Window(Files);
    ASSERT_NE(Window.Session().Web(), nullptr);
    Window.ExecuteWebDashboardDialog = [&](TWebDashboardDialog& Dialog) {
        const QString Link = Dialog.LinkText().text();
        EXPECT_TRUE(Dialog.ServeBox().isChecked());
        // The link carries an access token in its query.
        EXPECT_TRUE(Link.contains("?token=")) << Link.toStdString();
        EXPECT_TRUE(Dialog.HasCode());
        EXPECT_EQ(ReadCode(Dialog), Link.toUtf8()) << "a phone reads the code from the dialog as it opens";
        // A loopback address is unreachable from another device, which the dialog warns about.
        EXPECT_TRUE(Dialog.WarningText().contains("a phone cannot open")) << Dialog.WarningText().toStdString();
        QProcess Curl;
        // curl prints only the HTTP status code, so a working link reads "303".
        Curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", Link});
        ASSERT_TRUE(Curl.waitForFinished(10000));
        EXPECT_EQ(Curl.readAllStandardOutput().toStdString(), "303");
        // Unticking Serve hides the link; when the dialog returns, the server is stopped and "off"
        // is stored in the settings.
        Dialog.ServeBox().setChecked(false);
        EXPECT_FALSE(Dialog.LinkText().isVisible());
    };
    Window.WebDashboardActionExecute();
    EXPECT_EQ(Window.Session().Web(), nullptr);
    EXPECT_EQ(TProfileFile(Files.IniFileName).ReadString("Web", "Listen", {}), "off");
    Window.ExecuteWebDashboardDialog = [&](TWebDashboardDialog& Dialog) {
        Dialog.show();
        // Events are processed after show so that the dialog is laid out before the code appears
        // and has to grow.
        QCoreApplication::processEvents();
        Dialog.ServeBox().setChecked(true);
        EXPECT_EQ(ReadCode(Dialog), Dialog.LinkText().text().toUtf8()) << "the dialog grows to the code";
    };
    Window.WebDashboardActionExecute();
    EXPECT_NE(Window.Session().Web(), nullptr);
    // Serving again stores a concrete listen address rather than ":0".
    EXPECT_EQ(TProfileFile(Files.IniFileName).ReadString("Web", "Listen", {}), "127.0.0.1:8750");

    // Served to the network, the code names this machine's address, not the loopback.
    TProfileFile(Files.IniFileName).WriteString("Web", "Listen", "0.0.0.0:0");
    // Restarts serving so that the new Listen value is used.
    Window.Session().ServeWeb({});
    const std::vector<std::string> Own = OwnNetworkAddresses();
    Window.ExecuteWebDashboardDialog = [&](TWebDashboardDialog& Dialog) {
        const QString Host = QUrl(Dialog.LinkText().text()).host();
        // The link names this machine's first own address, or loopback if it has none, and no
        // warning is shown then.
        EXPECT_EQ(Host.toStdString(), Own.empty() ? "127.0.0.1" : Own.front());
        EXPECT_TRUE(Dialog.WarningText().isEmpty());
    };
    Window.WebDashboardActionExecute();
}
