// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileStreamUnit.h"
#include "PackMonFileNamesUnit.h"
#include "PortDiscoveryUnit.h"
#include "ProfileFileUnit.h"
#include "SerialCommUnit.h"
#include "SystemFilesUnit.h"
#include "Win32TextUnit.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

// What the Win32 implementations do that the Linux tests cannot see.

namespace {

using namespace std::chrono_literals;

// The folder name mixes accented Latin and CJK letters, which no single ANSI code page holds. Each
// file path must survive both ways: through the profile, whole-file replacement and private-file
// creation.
TEST(Win32Files, NamesOutsideTheAnsiCodePageSurviveEveryWayIn) {
    QTemporaryDir Dir;
    const QString Folder = Dir.filePath(QString::fromUtf8("J\u00fcrgen/\u7528\u6237"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    const QString Settings = QDir(Folder).filePath(QStringLiteral("PackMon.Ini"));
    TProfileFile(Settings).WriteString("Ports", "COM3", "\\\\.\\COM3");
    EXPECT_EQ(TProfileFile(Settings).ReadString("Ports", "COM3", {}), "\\\\.\\COM3");
    ReplaceFileContents(Settings + ".bak", "one\r\n");
    // The second write replaces the first and does not append to it.
    ReplaceFileContents(Settings + ".bak", "two\r\n");
    EXPECT_EQ(ReadWholeFile(Settings + ".bak"), "two\r\n");
    const std::string Token = QDir(Folder).filePath(QStringLiteral("PackMonWeb.token")).toStdString();
    EXPECT_EQ(MakePrivateFile(PathFromUtf8(Token), "abc\n"), TPrivateFile::Made);
    // A private file is never overwritten: the second call reports AlreadyThere and the first
    // contents stay.
    EXPECT_EQ(MakePrivateFile(PathFromUtf8(Token), "xyz\n"), TPrivateFile::AlreadyThere);
    EXPECT_EQ(ReadWholeFile(QString::fromStdString(Token)), "abc\n");
    // The one crossing into the wide-character calls, whatever the code page.
    const std::string Name = Folder.toStdString();
    // Must agree with Qt's own UTF-16 conversion and survive a round trip.
    EXPECT_EQ(WideFromUtf8(Name), Folder.toStdWString());
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(Name)), Name);
}

// With no settings file every number maps to \\.\COMn, up to 255. The title is the bare COMn when
// the path is the default, and adds the path in brackets when it differs.
TEST(Win32Ports, EveryNumberIsItsOwnComPortAndIsNamedPlainly) {
    QTemporaryDir Dir;
    const TPortTable Table = TPortTable::Load(Dir.filePath(QStringLiteral("none.Ini")));
    EXPECT_EQ(Table.Path(7), "\\\\.\\COM7");
    EXPECT_EQ(Table.Path(255), "\\\\.\\COM255");
    EXPECT_EQ(PortTitle(7, Table.Path(7)), "COM7");
    EXPECT_EQ(PortTitle(7, "\\\\.\\COM8"), "COM7 (\\\\.\\COM8)");
}

// Opening a port that does not exist must throw. The message has a fixed prefix, then the system's
// own text without its trailing full stop, and the device is then reported absent.
TEST(Win32Ports, APortThatIsNotThereFailsWithTheSystemsCodeAndWords) {
    try {
        SerialCommClass Port(250, "\\\\.\\COM250", TSerialPortOptions{1024, 512, {128000, 'N', 8, 1, false, false}});
        FAIL() << "COM250 opened";
    } catch (const ESerialCommException& Failure) {
        EXPECT_EQ(Failure.ErrorCode, 1);
        const std::string Start = "SerialComm [250] ($Revision$) error: 1\rLastError 2\r";
        EXPECT_EQ(Failure.Message().substr(0, Start.size()), Start);
        const std::string Words = Failure.Message().substr(Start.size());
        EXPECT_FALSE(Words.empty());
        EXPECT_NE(Words.back(), '.') << "the system's full stop is taken off";
    }
    EXPECT_FALSE(SystemSerial::DevicePresent("\\\\.\\COM250"));
}

// With a COM port the Linux side holds the other end of (WineTest.py sets
// PACKMON_TEST_COM): the program's bytes reach it, and its bytes, however
// they are cut, arrive whole and in order.
TEST(Win32Serial, BytesGoBothWaysOnAComPortMappedToAPty) {
    // The test is skipped unless the harness names the port to use.
    const char* Com = std::getenv("PACKMON_TEST_COM");
    if (Com == nullptr)
        GTEST_SKIP() << "no PACKMON_TEST_COM";
    TPortTable Table = TPortTable::Load(QStringLiteral("none.Ini"));
    const std::uint8_t Number = PortNumberFor(Table, Com);
    auto Port = OpenLivePortOrRaise(Number, Table.Path(Number));
    const std::string Hello = "HELLO FROM WINDOWS\r\n";
    Port->Write(Hello.data(), static_cast<std::uint32_t>(Hello.size()));
    std::string Got;
    const auto Until = std::chrono::steady_clock::now() + 30s;
    // Reads until END arrives or 30 seconds pass. It asks for 1 to 255 bytes at a time and sleeps
    // 5 ms only when nothing came, so it neither spins nor delays data that keeps arriving.
    while (Got.find("END\r\n") == std::string::npos && std::chrono::steady_clock::now() < Until) {
        char Block[255];
        std::uint32_t Read = 0;
        Port->ReadAvailable(Block, 1, sizeof Block, Read);
        Got.append(Block, Read);
        if (Read == 0)
            std::this_thread::sleep_for(5ms);
    }
    // The 200 numbered lines must match exactly, so a lost, doubled or reordered piece fails the
    // test.
    std::string Expected;
    for (int I = 0; I < 200; ++I)
        Expected += "$1;" + std::to_string(I) + ";0;3318;3328;3317;3332;3310;3324;3317;3325;26571\r\n";
    EXPECT_EQ(Got, Expected + "END\r\n");
}

} // namespace
