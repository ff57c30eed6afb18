// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartUnit.h"
#include "EventLoopSupport.h"
#include "FileDescriptorUnit.h"
#include "FileStreamUnit.h"
#include "JournalWriterUnit.h"
#include "LiveSessionUnit.h"
#include "MainFormUnit.h"
#include "MemoPaneUnit.h"
#include "SerialCommUnit.h"
#include "SqliteUnit.h"
#include "TestSupport.h"
#include "ValueGridUnit.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Records what the form reports, in order, while still running the base behaviour. Each entry
// starts with a one-letter tag: 'L' for a log line, 'E' for an error line, 'R' for a reading.
// Tests count and order these tags to see what the form did.
class TRecordingForm : public TPackMonMainForm {
  public:
    using TPackMonMainForm::TPackMonMainForm;
    // One string per call, in call order. Count depends on the first character being the tag, and
    // every push puts a tag there.
    std::vector<std::string> Events;
    void LogLine(QObject* Memo, const std::string& Text, double Time, bool IsError) override {
        Events.push_back((IsError ? "E " : "L ") + Text);
        TPackMonMainForm::LogLine(Memo, Text, Time, IsError);
    }
    // Records only the record's Kind number, so tests see how many readings came and of which
    // kind, not their values.
    void HandleReading(const TReadingRecord& Reading) override {
        Events.push_back("R " + std::to_string(Reading.Kind));
        TPackMonMainForm::HandleReading(Reading);
    }
    int Beeps = 0;
    // Counts beeps without calling the base, so tests see how many times the form asked to beep
    // and no sound is made.
    void Beep() override { ++Beeps; }
    // Counts the events whose tag letter matches Kind. For example, after a time record and five
    // data records, Count('R') is 6.
    std::size_t Count(char Kind) const {
        return static_cast<std::size_t>(
            std::count_if(Events.begin(), Events.end(), [Kind](const std::string& E) { return E[0] == Kind; }));
    }
};

// A monitor on a pseudo-terminal, pinned to COM200 in the settings file.
class PortConnection : public testing::Test {
  protected:
    // Holds the settings file, captures and symlinks for one test; all of them go when the fixture
    // is destroyed.
    QTemporaryDir Dir;
    int Monitor = -1;
    std::string DevicePath;
    std::unique_ptr<TRecordingForm> Form;

    // Opens a pty pair and closes the slave end at once, so the form has to open the device by its
    // path. The settings file maps COM200 to that path before the form is built.
    void SetUp() override {
        int Slave = -1;
        char Name[256] = {};
        ASSERT_EQ(::openpty(&Monitor, &Slave, Name, nullptr, nullptr), 0);
        ::close(Slave);
        DevicePath = Name;
        const TPackMonFileLocations Files = LocateFiles(Dir.filePath("PackMon"), true, {}, {});
        ReplaceFileContents(Files.IniFileName, "[Ports]\nCOM200=" + DevicePath + "\n");
        Form = std::make_unique<TRecordingForm>(Files);
    }
    void TearDown() override {
        Form.reset();
        if (Monitor >= 0)
            ::close(Monitor);
    }
    // Searches the COMPort menu for an exact caption and returns null if none matches. Captions
    // can carry suffixes such as "(not plugged in)", which makes them different items here.
    QAction* PortItem(const QString& Caption) const {
        for (QAction* Item : Form->findChild<QMenu*>("COMPort")->actions())
            if (Item->text() == Caption)
                return Item;
        return nullptr;
    }
    // Rebuilds the port menu, picks COM200 and requires a port object afterwards. A failed ASSERT
    // in this void helper returns only from the helper, so callers go on after a failed connect.
    void Connect() {
        Form->COMPortClick();
        QAction* Item = PortItem("COM200");
        ASSERT_NE(Item, nullptr);
        Item->trigger();
        ASSERT_NE(Form->Session().LinkState().PortObject(), nullptr);
    }
    // Bytes written to the master end reach the form as data from the device. A short write fails
    // the test rather than being retried.
    void Send(const std::string& Bytes) const {
        ASSERT_EQ(::write(Monitor, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    }
    // Counts the points in chart series 1, which the tests use as the number of data readings
    // charted.
    std::size_t Points() const { return Form->Chart1->Series(1).Count(); }
};

// Listing the ports must leave an open descriptor's terminal settings and exclusive flag
// untouched. A child process holding the device makes the port listed, with the holder's name and
// pid, as disabled. Once the holder is gone, connecting checks the item.
TEST_F(PortConnection, ListingDisturbsNoPortShowsAHeldOneWithItsHolderAndChecksTheConnectedOne) {
    // The test's own open descriptor, held through listing so its termios can be compared before
    // and after.
    const TFileDescriptor Held(::open(DevicePath.c_str(), O_RDWR | O_NOCTTY));
    termios Before{};
    ASSERT_EQ(::tcgetattr(Held.Get(), &Before), 0);
    Form->COMPortClick();
    QAction* Item = PortItem("COM200");
    ASSERT_NE(Item, nullptr) << "the test's own descriptor does not count as another program's";
    EXPECT_TRUE(Item->isEnabled());
    EXPECT_FALSE(Item->isChecked());
    EXPECT_EQ(Item->toolTip().toStdString(), DevicePath);
    EXPECT_EQ(Item->statusTip().toStdString(), DevicePath);
    termios After{};
    ASSERT_EQ(::tcgetattr(Held.Get(), &After), 0);
    EXPECT_EQ(std::memcmp(&Before, &After, sizeof Before), 0) << "listing changed the port's settings";
    int Exclusive = -1;
    // TIOCGEXCL reports whether the tty is in exclusive mode. A value of 0 shows that listing did
    // not leave the port locked.
    ASSERT_EQ(::ioctl(Held.Get(), TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0);

    // The holder must not inherit the monitor's end, or it is the far end.
    ASSERT_EQ(::fcntl(Monitor, F_SETFD, FD_CLOEXEC), 0);
    QProcess Holder;
    // The child's standard input is the device, so sleep holds it open. Sixty seconds outlasts the
    // wait below, and kill ends it sooner.
    Holder.setStandardInputFile(QString::fromStdString(DevicePath));
    Holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(Holder.waitForStarted());
    const QString Caption = QStringLiteral("COM200 (in use by sleep (process %1))").arg(Holder.processId());
    // The menu is rebuilt on each pass while events are served, because the child may not have the
    // device open the first time.
    ASSERT_TRUE(ServeUntil([&] {
        Form->COMPortClick();
        return PortItem(Caption) != nullptr;
    }));
    EXPECT_FALSE(PortItem(Caption)->isEnabled());
    Holder.kill();
    Holder.waitForFinished();

    Connect();
    Form->COMPortClick();
    ASSERT_NE(PortItem("COM200"), nullptr);
    EXPECT_TRUE(PortItem("COM200")->isChecked());
    // COM0 stays first in the menu, ahead of the listed ports.
    EXPECT_EQ(Form->findChild<QMenu*>("COMPort")->actions().first()->text(), "COM0");
}

// Readings fed in before connecting are cleared by the connect. After that, each received record
// is echoed to the log just before it is handled as a reading, so the events alternate L, R.
TEST_F(PortConnection, ConnectingClearsTheGraphsAndEchoesEachRecordBeforeItsReading) {
    TReadingRecord Old;
    Old.Kind = rkData;
    Old.CellVolts[0] = 3.3;
    for (int I = 0; I < 5; ++I)
        Form->Session().Consume(Old);
    ASSERT_EQ(Points(), 5u);
    Connect();
    EXPECT_EQ(Points(), 0u);
    // Cleared here so that only what the sent bytes cause is counted below.
    Form->Events.clear();

    Send("$TIMEVALUE;1000\r\n" + NumberedRecords(1, 5));
    // Six readings: the $TIMEVALUE record plus the five numbered records.
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('R') == 6; }));
    // Twelve events means one echo and one reading per record and nothing else logged.
    ASSERT_EQ(Form->Events.size(), 12u);
    for (std::size_t I = 0; I < 12; I += 2) {
        EXPECT_EQ(Form->Events[I][0], 'L') << I;
        EXPECT_EQ(Form->Events[I + 1][0], 'R') << I;
    }
    EXPECT_EQ(Form->Events[0], "L $TIMEVALUE;1000");
    EXPECT_EQ(Form->findChild<TMemoPane*>("CommsMemo")->LineCount(), 6u);
    // Only the five data records become points; the time record adds none, although it counted as
    // a reading.
    EXPECT_EQ(Points(), 5u);
}

// Choosing COM0 stops the reader thread and closes the port but keeps the chart. Later bytes are
// never read.
TEST_F(PortConnection, Com0StopsLoggingAndLeavesTheGraphs) {
    Connect();
    Send(NumberedRecords(1, 5));
    ASSERT_TRUE(ServeUntil([&] { return Points() == 5; }));
    Form->findChild<QAction*>("COM01")->trigger();
    EXPECT_EQ(Form->Session().Thread(), nullptr);
    EXPECT_EQ(Form->Session().LinkState().PortObject(), nullptr);
    EXPECT_EQ(Points(), 5u);
    Send(NumberedRecords(6, 5));
    // A fixed wait, because the check is that nothing happens and there is no event to wait on.
    ServeFor(300ms);
    EXPECT_EQ(Points(), 5u);
}

// A capture reviewed during a live run must not move the window or be journalled. Live records
// arriving meanwhile must still raise alarms and be journalled, and clearing the graphs returns to
// the live run.
TEST_F(PortConnection, AReviewLeavesTheLivePackWatchedAndTheLiveRunWhole) {
    const TPackMonFileLocations Files = Form->FileLocations();
    // The form is rebuilt after the settings gain a CellLow alarm of 3.0 V.
    Form.reset();
    ReplaceFileContents(Files.IniFileName, "[Ports]\nCOM200=" + DevicePath + "\n[Alarms]\nCellLow=3.0\n");
    Form = std::make_unique<TRecordingForm>(Files);
    // One data record in which every cell is 3300 mV except cell 5. The second argument is the
    // pack total, 7 × 3300 + Cell5, so it agrees with the cells.
    const auto Pack = [](int Cell5) {
        return DataRecord({3300, 3300, 3300, 3300, Cell5, 3300, 3300, 3300}, 7 * 3300 + Cell5);
    };
    Connect();
    // Three readings: the time record and two packs.
    Send("$TIMEVALUE;1000\r\n" + Pack(3300) + Pack(3300));
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('R') == 3; }));
    const QString Capture = Dir.filePath("old.PackMonComms");
    // Twenty thousand good records and a last one, "$1;x", that cannot be parsed; that last record
    // gives the single error line expected below.
    ReplaceFileContents(Capture, "$TIMEVALUE;1000\r\n" + NumberedRecords(1, 20000) + "$1;x\r\n");
    const std::size_t CommsLines = Form->findChild<TMemoPane*>("CommsMemo")->LineCount();
    // The window is shown at a fixed size so its geometry can be compared across the review.
    Form->resize(1100, 700);
    Form->show();
    ASSERT_TRUE(ServeUntil([&] { return Form->isVisible(); }));
    const QRect Placed = Form->geometry();
    Form->ReviewCommsFile(Capture);
    // Serving for a moment lets any deferred layout change land before the geometry is compared.
    ServeFor(100ms);
    EXPECT_EQ(Form->geometry(), Placed) << "a review neither moves nor widens the window";
    EXPECT_TRUE(Form->findChild<QLabel*>("SourceBanner")->isVisible());
    EXPECT_TRUE(Form->findChild<QLabel*>("SourceStatus")->text().startsWith("Review: "));
    EXPECT_EQ(Points(), 20000u) << "in one pass, not paced";
    EXPECT_NE(Form->Session().LinkState().PortObject(), nullptr) << "the live connection goes on";
    EXPECT_EQ(Form->Count('E'), 1u) << "the capture's broken record";

    // A cell of the live pack goes low while the capture is on show.
    Send(Pack(2900) + Pack(2900));
    // The review's records never reach HandleReading, so 'R' counts only live records: the three
    // earlier ones plus these two.
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('R') == 5; }));
    // Both low packs put cell 5 at 2900 mV, shown as 2.900 V, yet exactly one alarm line is
    // expected, not one per reading.
    const auto Alarms = std::count_if(Form->Events.begin(), Form->Events.end(), [](const std::string& E) {
        return E.rfind("E Alarm: Cell 5 at 2.900 V", 0) == 0;
    });
    EXPECT_EQ(Alarms, 1) << "the live pack is still watched";
    EXPECT_EQ(Points(), 20000u) << "live readings are not mixed into the review";
    // Each live record adds a comms line, and the review added none, since CommsLines was read
    // before it.
    EXPECT_EQ(Form->findChild<TMemoPane*>("CommsMemo")->LineCount(), CommsLines + 2);
    // Flushed so the separate database connection below sees every row written so far.
    Form->Session().Journal()->Flush();
    {
        TSqliteDatabase Db(Form->Session().Journal()->FileName(), false, 1000);
        EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM sessions"), 1) << "a review is no session";
        // Four rows: the two 3300 mV packs and the two 2900 mV packs. The time record is not a
        // reading row, and reviewed records add none.
        EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM readings"), 4) << "every live reading is kept, none reviewed";
        EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM events WHERE kind = 'alarm'"), 1);
        EXPECT_EQ(Db.QueryInteger("SELECT count(*) FROM events WHERE kind = 'error'"), 0)
            << "the capture's broken record is not the live session's";
    }

    // Clearing the graphs ends the review: the chart is back to the four live points, and the next
    // live pack adds the fifth.
    Form->findChild<QAction*>("GraphsClearAction")->trigger();
    EXPECT_EQ(Points(), 4u) << "back to the live run, with every reading it had";
    Send(Pack(3300));
    ASSERT_TRUE(ServeUntil([&] { return Points() == 5; }));
}

TEST_F(PortConnection, MonitorHangingUpGivesOneLineAndOneBeepAndNothingMoreWhileAway) {
    // Pinned through a link that goes with the device: a parallel test's new
    // pty may soon get the same number, and must not count as the monitor's return.
    const std::string Link = Dir.filePath("monitor").toStdString();
    ASSERT_EQ(::symlink(DevicePath.c_str(), Link.c_str()), 0);
    ReplaceFileContents(Form->IniFileName(), "[Ports]\nCOM200=" + Link + "\n");
    DevicePath = Link;
    Connect();
    // Fifty-one readings: the $STARTBULK record plus fifty numbered ones. The last record has no
    // line end, so it is not taken as a reading, and the transfer is left unfinished.
    Send("$STARTBULK;500;1000\r\n" + NumberedRecords(1, 50) + "$1;0;0;37");
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('R') == 51; }));
    ::unlink(Link.c_str());
    ::close(Monitor);
    Monitor = -1;
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('E') == 1; }));
    // Another 1.5 s of serving gives any repeated attempt the chance to log or beep again; there
    // must still be exactly one error and one beep.
    ServeFor(1500ms);
    ASSERT_EQ(Form->Count('E'), 1u);
    EXPECT_EQ(Form->Events.back(),
              "E monitor disconnected from COM200 (" + DevicePath + "); it is opened again when it is back");
    EXPECT_EQ(Form->Beeps, 1);
    EXPECT_TRUE(Form->IsBulkInProgress()) << "the transfer never ended";

    // After COM0 stops logging, the pinned link has no target, so COM200 is listed as not plugged
    // in and disabled.
    Form->findChild<QAction*>("COM01")->trigger();
    EXPECT_EQ(Form->Session().Thread(), nullptr);
    Form->COMPortClick();
    ASSERT_NE(PortItem("COM200 (not plugged in)"), nullptr) << "a pinned port that is away";
    EXPECT_FALSE(PortItem("COM200 (not plugged in)")->isEnabled());
}

// A regular file configured as a port opens, but as it is not a terminal the connect fails with
// ENOTTY. The error line joins its parts with carriage returns.
TEST_F(PortConnection, PortThatWillNotOpenSaysWhyInTheErrorsPane) {
    const std::string NotAPort = Dir.filePath("not-a-port").toStdString();
    ReplaceFileContents(QString::fromStdString(NotAPort), "");
    ReplaceFileContents(Form->IniFileName(), "[Ports]\nCOM200=" + NotAPort + "\n");
    Form->COMPortClick();
    ASSERT_NE(PortItem("COM200"), nullptr);
    PortItem("COM200")->trigger();
    EXPECT_EQ(Form->Session().LinkState().PortObject(), nullptr);
    ASSERT_EQ(Form->Count('E'), 1u);
    EXPECT_EQ(Form->Events.back(), "E SerialComm [200] ($Revision$) error: 1\rLastError " + std::to_string(ENOTTY) +
                                       "\r" + std::strerror(ENOTTY));
}

// The monitor unplugged and plugged in again: a new device node, and the
// stable name moved to it, as udev moves /dev/serial/by-id links.
class Unplugging : public PortConnection {
  protected:
    // A stable name in the temporary folder, always pointing at the current pty, as a by-id link
    // follows the device.
    std::string Link;

    // The base SetUp has already opened the first pty; the link is pointed at it.
    void SetUp() override {
        PortConnection::SetUp();
        Link = Dir.filePath("usb-PackMon_Monitor-if00").toStdString();
        ASSERT_EQ(::symlink(DevicePath.c_str(), Link.c_str()), 0);
    }
    // Pins COM200 to the link rather than to the device node. More adds lines to the [Ports]
    // section, such as AutoReconnect=0.
    void PinLink(const std::string& More = {}) const {
        ReplaceFileContents(Form->IniFileName(), "[Ports]\nCOM200=" + Link + "\n" + More);
    }
    // udev takes the stable name away with the device.
    void Unplug() {
        ::unlink(Link.c_str());
        ::close(Monitor);
        Monitor = -1;
    }
    // The new pty gets a new node name. The link is made under a temporary name and renamed onto
    // the stable one, so the stable path appears in one step, already complete.
    void PlugIn() {
        int Slave = -1;
        char Name[256] = {};
        ASSERT_EQ(::openpty(&Monitor, &Slave, Name, nullptr, nullptr), 0);
        ::close(Slave);
        const std::string Moved = Link + ".new";
        ASSERT_EQ(::symlink(Name, Moved.c_str()), 0);
        ASSERT_EQ(::rename(Moved.c_str(), Link.c_str()), 0);
    }
    // Matches a whole event line exactly, tag included.
    bool Said(const std::string& Event) const {
        return std::find(Form->Events.begin(), Form->Events.end(), Event) != Form->Events.end();
    }
    // Flushes the journal, then reads the kinds of session 1's events in the order they were
    // inserted.
    std::vector<std::string> EventKinds() const {
        Form->Session().Journal()->Flush();
        TSqliteDatabase Db(Form->Session().Journal()->FileName(), false, 1000);
        TSqliteStatement Query(Db, "SELECT kind FROM events WHERE session = 1 ORDER BY rowid");
        std::vector<std::string> Kinds;
        while (Query.Step())
            Kinds.push_back(Query.Text(0));
        return Kinds;
    }
    QString Status() const { return Form->findChild<QLabel*>("StatusLine")->text(); }
};

// After an unplug, the status line reports no data and the grid goes stale. On replug at the same
// link, the form reopens it, the chart keeps its points, and the journal keeps a single session
// with the gap recorded.
TEST_F(Unplugging, MonitorBackAtItsStablePathIsReopenedAndTheRunGoesOnInTheSameChartAndSession) {
    PinLink();
    Connect();
    Send(NumberedRecords(1, 5));
    ASSERT_TRUE(ServeUntil([&] { return Points() == 5; }));
    Unplug();
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('E') == 1; }));
    const auto* Grid = Form->findChild<TValueGrid*>("StringGrid1");
    // Only after a spell with no data does the status line say so, and the grid is marked stale at
    // that point.
    ASSERT_TRUE(ServeUntil([&] { return Status().startsWith("No data for "); }));
    EXPECT_TRUE(Grid->Stale());

    PlugIn();
    ASSERT_TRUE(ServeUntil([&] { return Said("L monitor reconnected on COM200 (" + Link + ")"); }));
    Send(NumberedRecords(6, 5));
    ASSERT_TRUE(ServeUntil([&] { return Points() == 10; })) << "the chart keeps what it had";
    const auto& Cell1 = Form->Chart1->Series(1);
    // X values are in days, so multiplying by SecondsPerDay gives seconds. Points 4 and 5 straddle
    // the unplug and lie more than 5 s apart, so the time away shows as a gap in the chart.
    EXPECT_GT((Cell1.XValue(5) - Cell1.XValue(4)) * SecondsPerDay, 5.0) << "the run goes on after the gap";
    EXPECT_FALSE(Grid->Stale());
    EXPECT_FALSE(Status().startsWith("No data for "));
    // Reconnecting adds no error line and no beep.
    EXPECT_EQ(Form->Count('E'), 1u);
    EXPECT_EQ(Form->Beeps, 1);
    // Closing with COM0 makes the journal write its close event before the event kinds are read.
    Form->findChild<QAction*>("COM01")->trigger();
    EXPECT_EQ(EventKinds(), (std::vector<std::string>{"connect", "disconnect", "reconnect", "close"}))
        << "one session, with the gap in its events";
}

// With AutoReconnect=0, the error line says how to go on and the port stays closed when the device
// comes back. The journal then has no reconnect event.
TEST_F(Unplugging, AutoReconnectOffLeavesThePortClosedAndTheSessionEndsDisconnectedOnce) {
    PinLink("AutoReconnect=0\n");
    Connect();
    Unplug();
    ASSERT_TRUE(ServeUntil([&] { return Form->Count('E') == 1; }));
    EXPECT_EQ(Form->Events.back(), "E monitor disconnected from COM200 (" + Link +
                                       "); choose the port again to go on ([Ports] AutoReconnect=0)");
    PlugIn();
    // This gives the form time to notice the link's return, had it been watching for it.
    ServeFor(1000ms);
    EXPECT_EQ(Form->Session().LinkState().PortObject(), nullptr);
    Form->findChild<QAction*>("COM01")->trigger();
    EXPECT_EQ(EventKinds(), (std::vector<std::string>{"connect", "disconnect", "close"}));
}

} // namespace
