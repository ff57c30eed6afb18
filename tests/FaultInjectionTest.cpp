// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartUnit.h"
#include "EventLoopSupport.h"
#include "FileStreamUnit.h"
#include "FormSupport.h"
#include "LiveSessionUnit.h"
#include "MainFormUnit.h"
#include "MemoPaneUnit.h"
#include "PackMonCommsThreadUnit.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class FaultInjection : public testing::Test {
  protected:
    QTemporaryDir Dir;
    // Files is built from a path inside Dir, and members are initialised in declaration order, so
    // Dir must stay declared above it.
    TPackMonFileLocations Files = LocateFiles(Dir.filePath("PackMon"), true, {}, {});
    // The form is held by pointer so that a test can destroy it, which runs its exit writes, and
    // build another from other locations.
    std::unique_ptr<TQuietForm> Form;

    void SetUp() override { Form = std::make_unique<TQuietForm>(Files); }
    TMemoPane* Errors() const { return Form->findChild<TMemoPane*>("ErrorsMemo"); }
    // LastError returns the newest Errors pane line with its first 24 characters dropped, or an
    // empty string when the pane has no lines. The tests compare only the message text that
    // follows.
    std::string LastError() const {
        return Errors()->LineCount() == 0 ? std::string()
                                          : std::string(Errors()->Line(Errors()->LineCount() - 1)).substr(24);
    }
    // Answer makes the form's file dialog return Name without showing anything, so triggering a
    // menu action acts on that file.
    void Answer(const QString& Name) {
        Form->ExecuteFileDialog = [Name](QFileDialog&) { return std::optional<QString>(Name); };
    }
    // Points counts the points in chart series 1, which the tests use to tell whether readings
    // reached the chart.
    std::size_t Points() const { return Form->Chart1->Series(1).Count(); }
};

TEST_F(FaultInjection, CaptureLargerThanTheReceiveBufferIsShownButNotReplayed) {
    std::string Text = NumberedRecords(1, 10);
    // The capture is padded to one byte more than MaxRxedStringLength. The load must then reject
    // it whole and replay none of the records inside it.
    Text.resize(MaxRxedStringLength + 1, 'x');
    ReplaceFileContents(Dir.filePath("huge.PackMonComms"), Text);
    Text.clear();
    Form->LoadCommsFile(Dir.filePath("huge.PackMonComms"));
    // The load reports its outcome later, so the event loop is served until an error line appears.
    ASSERT_TRUE(ServeUntil([&] { return Errors()->LineCount() > 0; }));
    EXPECT_EQ(LastError(), "RxedString too long");
    EXPECT_EQ(Points(), 0u);
    // The comms pane still shows the whole text, all MaxRxedStringLength + 1 characters of it.
    EXPECT_EQ(Form->findChild<TMemoPane*>("CommsMemo")->Text().size(), MaxRxedStringLength + 1);
}

TEST_F(FaultInjection, UnreadableCaptureLeavesNoThreadAndAClearedChart) {
    // A data reading is consumed first so that the chart is not empty and the failed load has
    // something to clear.
    TReadingRecord R;
    R.Kind = rkData;
    R.CellVolts[0] = 3.3;
    Form->Session().Consume(R);
    // A folder named like a capture passes the dialog but cannot be opened as a file.
    QDir(Dir.path()).mkdir("folder.PackMonComms");
    Answer(Dir.filePath("folder.PackMonComms"));
    Form->findChild<QAction*>("Load1")->trigger();
    // rfind with position 0 returns 0 only when the message starts with this prefix; the file name
    // follows the prefix.
    EXPECT_EQ(LastError().rfind("Cannot open file \"", 0), 0u) << LastError();
    EXPECT_EQ(Form->Session().Thread(), nullptr);
    EXPECT_EQ(Points(), 0u);
}

TEST_F(FaultInjection, FullDevice) {
    // /dev/full opens but fails every write for lack of space. Where the device is absent, the
    // test checks nothing.
    if (QFile::exists("/dev/full")) {
        try {
            // Saving graphs goes through the stream layer and reports its generic write message.
            // ADD_FAILURE is reached only if no exception is thrown.
            Form->SaveGraphsFile("/dev/full");
            ADD_FAILURE();
        } catch (const EPackMonException& E) {
            EXPECT_EQ(E.Message(), "Stream write error");
        }
        try {
            const std::string Huge(1, 'x');
            // TReplacingFile asked for SystemText reports the operating system's own message
            // instead.
            TReplacingFile File("/dev/full", TReplacingFile::TMessages::SystemText);
            File.Write(Huge);
            ADD_FAILURE();
        } catch (const EPackMonException& E) {
            EXPECT_EQ(E.Message(), "No space left on device");
        }
    }
}

TEST_F(FaultInjection, ReadOnlyFolder) {
    // Root ignores folder permissions, so the writes below would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString ReadOnly = Dir.filePath("locked");
    QDir(Dir.path()).mkdir("locked");
    // With owner read and execute only, the folder can be listed but no file can be created in it.
    QFile::setPermissions(ReadOnly, QFile::ReadOwner | QFile::ExeOwner);
    Answer(ReadOnly + "/run.CSV");
    Form->findChild<QAction*>("Export1")->trigger();
    // Export reports the system's message, while the graphs save reports a "Cannot create file"
    // prefix.
    EXPECT_EQ(LastError(), "Permission denied");
    Answer(ReadOnly + "/run.PackMonGraphs");
    Form->findChild<QAction*>("GraphsSaveAction1")->trigger();
    EXPECT_EQ(LastError().rfind("Cannot create file \"", 0), 0u);
    // Write permission is restored so that QTemporaryDir can remove the folder at teardown.
    QFile::setPermissions(ReadOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(FaultInjection, ExitWritesEveryFileThatCanBeWritten) {
    Form.reset();
    TPackMonFileLocations Broken = Files;
    // Only the comms and graphs exit files point into a folder that does not exist. The errors and
    // settings files keep their usable paths.
    Broken.CommsExitFileName = Dir.filePath("gone/PackMon.PackMonComms");
    Broken.GraphsExitFileName = Dir.filePath("gone/PackMon.PackMonGraphs");
    Form = std::make_unique<TQuietForm>(Broken);
    // Destroying the form runs its exit writes, so stderr is captured around the reset to see what
    // it printed.
    testing::internal::CaptureStderr();
    Form.reset();
    const std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_NE(Said.find("PackMon: Cannot create file \""), std::string::npos) << "said where it can be seen: " << Said;
    // Each failed exit file is also recorded in the errors exit file, together with the system's
    // reason.
    const std::string ErrorsFile = ReadWholeFile(Broken.ErrorsExitFileName);
    EXPECT_NE(ErrorsFile.find("PackMon.PackMonComms\". No such file or directory"), std::string::npos);
    EXPECT_NE(ErrorsFile.find("PackMon.PackMonGraphs\". No such file or directory"), std::string::npos);
    EXPECT_TRUE(QFile::exists(Broken.IniFileName)) << "the settings are still saved";
}

TEST_F(FaultInjection, OddSettingsFilesStillStartTheWindow) {
    Form.reset();
    // 10 << 20 is 10485760, so this junk line is ten mebibytes long.
    const std::string LongLine = "Junk=" + std::string(10 << 20, 'z') + "\n";
    // The cases are bytes that are not a settings file, a huge line ahead of a valid key, and a
    // second section whose name differs only in case.
    const std::string Cases[] = {
        std::string("\x00\x01\x02\xff\xfe[\x80]\n\x00", 9),
        "[Chart1]\n" + LongLine + "BatteryVolts=255\n",
        "[Chart1]\nBatteryVolts=255\n[Other]\nA=1\n[chart1]\nCell1Volts=0\n",
    };
    for (const std::string& Settings : Cases) {
        ReplaceFileContents(Files.IniFileName, Settings);
        auto Window = std::make_unique<TQuietForm>(Files);
        // Each window must still build all 9 series, and closing it must still write the settings
        // file.
        ASSERT_EQ(Window->Chart1->SeriesCount(), 9);
        Window.reset();
        EXPECT_TRUE(QFile::exists(Files.IniFileName));
    }
    // The case-differing file is loaded again to check that values from both [Chart1] and [chart1]
    // are applied.
    ReplaceFileContents(Files.IniFileName, "[Chart1]\nBatteryVolts=255\n[Other]\nA=1\n[chart1]\nCell1Volts=0\n");
    TQuietForm Window(Files);
    EXPECT_EQ(Window.Chart1->Series(0).Color(), 255u);
    EXPECT_EQ(Window.Chart1->Series(1).Color(), 0u) << "a repeated section still counts";
}

TEST_F(FaultInjection, GraphFileTruncatedAtEveryByteOfTheExample) {
    // The example graphs file is 69 bytes long, and the loop loads every prefix of it, from 0
    // bytes to all 69.
    const std::string Example = ReadWholeFile(QString::fromUtf8(PACKMON_SOURCE_DIR "/fuzz/corpus/graphs/example"));
    ASSERT_EQ(Example.size(), 69u);
    for (std::size_t Length = 0; Length <= Example.size(); ++Length) {
        const QString Name = Dir.filePath("cut.PackMonGraphs");
        ReplaceFileContents(Name, Example.substr(0, Length));
        const std::size_t Before = Errors()->LineCount();
        Answer(Name);
        Form->findChild<QAction*>("GraphsOpenAction1")->trigger();
        // An empty file and the full example load without error. Every cut in between must add
        // exactly one "Stream read error" line.
        const bool Whole = Length == 0 || Length == Example.size();
        EXPECT_EQ(Errors()->LineCount() - Before, Whole ? 0u : 1u) << Length;
        if (!Whole) {
            EXPECT_EQ(LastError(), "Stream read error") << Length;
        }
    }
    // The loop's last load was the whole example, so series 0 holds its 2 points and is active.
    EXPECT_EQ(Form->Chart1->Series(0).Count(), 2u);
    EXPECT_TRUE(Form->Chart1->Series(0).Active());
}

} // namespace
