// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLoopSupport.h"
#include "FileDescriptorUnit.h"
#include "SerialCommUnit.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Tests the serial-port class and its helpers against a pseudo-terminal. The fixture opens a pty,
// keeps the master end so the test can send and receive bytes, and maps port number 7 to the slave
// path; every other number has no path. The tests cover reading what is queued within a minimum
// and maximum, writing, setting and then restoring the exact line speed, exclusive access, the
// codes and messages of the errors raised, and OpenSerialPort's null results. A substituted
// TSerialPortSystem that misreports the baud rate tests the speed check, and free functions
// parsing mode text and listing serial devices are tested at the end.
constexpr std::uint8_t PtyPort = 7;

// A pseudo-terminal whose other end the test holds, mapped to COM7.
class SerialComm : public testing::Test {
  protected:
    int Master = -1;
    std::string SlavePath;

    void SetUp() override {
        int Slave = -1;
        char Name[256] = {};
        // The slave descriptor is closed at once: the port class opens the slave by path, and the
        // test keeps only the master.
        ASSERT_EQ(::openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
        ::close(Slave);
        SlavePath = Name;
    }
    void TearDown() override {
        if (Master >= 0)
            ::close(Master);
    }

    std::string PathOf(std::uint8_t Port) const { return Port == PtyPort ? SlavePath : std::string(); }
    std::unique_ptr<SerialCommClass> Open(std::uint8_t Port = PtyPort) {
        // These are the options of a live port, with line settings parsed from the monitor's mode
        // text.
        return std::make_unique<SerialCommClass>(Port, PathOf(Port), TSerialPortOptions{1 << 20, 512, LiveSettings()});
    }
    static TSerialPortOptions Probing(char Parity = 'N') { return {8, 8, {128000, Parity, 8, 1, false, false}}; }
    static TSerialLineSettings LiveSettings() {
        TSerialLineSettings Settings;
        EXPECT_TRUE(BuildLineSettings("baud=128000 parity=N data=8 stop=1", Settings));
        return Settings;
    }
    void Send(const std::string& Bytes) const {
        ASSERT_EQ(::write(Master, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    }
    static void WaitQueued(SerialCommClass& Port, std::uint32_t Count) {
        // Bytes written to the master reach the slave's queue asynchronously, so this polls for up
        // to 5 s before asserting the exact count.
        const auto Deadline = std::chrono::steady_clock::now() + 5s;
        while (Port.BytesWaiting() < Count && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(Port.BytesWaiting(), Count);
    }
    // Returns the message of an ESerialCommException and, if asked, its code; "(no failure)" means
    // that Work returned normally.
    static std::string Failure(const std::function<void()>& Work, std::int32_t* Code = nullptr) {
        try {
            Work();
        } catch (const ESerialCommException& E) {
            if (Code)
                *Code = E.ErrorCode;
            return E.Message();
        }
        return "(no failure)";
    }
};

TEST_F(SerialComm, ReadsOnlyWhatIsWaitingAndAtMostMaxBytes) {
    auto Port = Open();
    char Buffer[512];
    std::uint32_t Read = 99;
    // An empty queue sets Read to 0 instead of leaving the 99.
    Port->ReadAvailable(Buffer, 1, 255, Read);
    EXPECT_EQ(Read, 0u) << "an empty queue is no error";

    Send(std::string(300, 'a'));
    WaitQueued(*Port, 300);
    Port->ReadAvailable(Buffer, 1, 255, Read);
    // 300 bytes are queued but at most 255 are taken, which leaves 45.
    EXPECT_EQ(Read, 255u);
    EXPECT_EQ(Port->BytesWaiting(), 45u);

    // A minimum of 46 against 45 queued reads nothing; then a minimum of 80 with a maximum of 20
    // reads 20 and leaves 25.
    Port->ReadAvailable(Buffer, 46, 100, Read);
    EXPECT_EQ(Read, 0u) << "fewer queued than the minimum";
    Port->ReadAvailable(Buffer, 80, 20, Read);
    EXPECT_EQ(Read, 20u) << "a minimum above the maximum counts as the maximum";
    EXPECT_EQ(Port->BytesWaiting(), 25u);
}

TEST_F(SerialComm, WritesReachTheOtherEnd) {
    auto Port = Open();
    Port->Write("$TIMEVALUE;1000\r\n", 17);
    char Buffer[64] = {};
    // Gives the bytes time to pass through the pty before the master is read.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(::read(Master, Buffer, sizeof Buffer), 17);
    EXPECT_EQ(std::string(Buffer, 17), "$TIMEVALUE;1000\r\n");
}

TEST_F(SerialComm, RunsAtExactly128000BaudAndPutsTheOldSettingsBack) {
    std::uint32_t Before = 0;
    {
        // The probe is closed at the end of this block, before the class opens the port
        // exclusively.
        const TPortHandle Probe = SystemSerial::OpenExclusive(SlavePath);
        ASSERT_TRUE(Probe.Valid());
        ASSERT_TRUE(SystemSerial::ReadBaud(Probe.Get(), Before));
    }
    ASSERT_NE(Before, 128000u);
    {
        auto Port = Open();
        EXPECT_TRUE(Port->SavedStateValid());
        std::uint32_t Baud = 0;
        ASSERT_TRUE(SystemSerial::ReadBaud(Port->Handle(), Baud));
        // 128000 is set as it is and not replaced by the nearest standard rate.
        EXPECT_EQ(Baud, 128000u) << "never rounded to 115200";
        EXPECT_EQ(Port->PortNumber(), PtyPort);
    }
    // Once the port object is destroyed, the device's earlier speed is back.
    const TPortHandle Probe = SystemSerial::OpenExclusive(SlavePath);
    ASSERT_TRUE(Probe.Valid());
    std::uint32_t After = 0;
    ASSERT_TRUE(SystemSerial::ReadBaud(Probe.Get(), After));
    EXPECT_EQ(After, Before);
}

TEST_F(SerialComm, SecondOpenerFailsWithCodeOne) {
    auto Port = Open();
    std::int32_t Code = 0;
    // The first port still holds the device exclusively, so the second open fails with code 1 and
    // the system's EBUSY.
    const std::string Message = Failure([&] { Open(); }, &Code);
    EXPECT_EQ(Code, 1);
    // The message joins the port number, the revision string, the code, and the errno with its
    // text, separated by carriage returns.
    EXPECT_EQ(Message,
              "SerialComm [7] ($Revision$) error: 1\rLastError " + std::to_string(EBUSY) + "\r" + std::strerror(EBUSY));
    // OpenSerialPort reports the same failure as a null pointer instead of raising.
    EXPECT_EQ(OpenSerialPort(PtyPort, SlavePath, Probing()), nullptr);
}

TEST_F(SerialComm, ReadAfterTheOtherEndHungUpFails) {
    auto Port = Open();
    ::close(Master);
    // Setting Master to −1 keeps TearDown from closing it a second time.
    Master = -1;
    char Buffer[8];
    std::uint32_t Read = 0;
    std::int32_t Code = 0;
    const std::string Message = Failure([&] { Port->ReadAvailable(Buffer, 1, 8, Read); }, &Code);
    // Linux fails the queue count itself once the far end has gone.
    EXPECT_EQ(Code, 10);
    EXPECT_EQ(Message,
              "SerialComm [7] ($Revision$) error: 10\rLastError " + std::to_string(EIO) + "\r" + std::strerror(EIO));
}

TEST_F(SerialComm, OpenSerialPortNeverRaises) {
    EXPECT_EQ(OpenSerialPort(0, SlavePath, Probing()), nullptr);
    // Port 9 maps to an empty path, so there is no device to open.
    EXPECT_EQ(OpenSerialPort(9, PathOf(9), Probing()), nullptr) << "a number with no device";
    // 'X' is not a parity the settings accept, so the open fails before the device is used.
    EXPECT_EQ(OpenSerialPort(PtyPort, SlavePath, Probing('X')), nullptr) << "unreadable settings";
    auto Port = OpenSerialPort(PtyPort, SlavePath, Probing());
    ASSERT_NE(Port, nullptr);
    EXPECT_EQ(Port->Revision(), "$Revision$");
}

// A UART that keeps 9600 whatever it is asked for, as a 16550A does at 128000.
class TStuckAt9600 : public TSerialPortSystem {
  public:
    // Whatever speed was set, this reports 9600, so the open's check that the speed was taken
    // fails.
    bool ReadBaud(TValue, std::uint32_t& Baud) const override {
        Baud = 9600;
        return true;
    }
};

TEST_F(SerialComm, PortThatRunsAtAnotherSpeedFailsTheOpenNamingItAndIsLeftAsItWas) {
    // The test's own descriptor keeps the terminal, and its flags, alive
    // between the opens.
    const TFileDescriptor Held(::open(SlavePath.c_str(), O_RDWR | O_NOCTTY));
    std::uint32_t Before = 0;
    ASSERT_TRUE(SystemSerial::ReadBaud(Held.Get(), Before));
    const TStuckAt9600 Uart;
    std::int32_t Code = 0;
    const std::string Message = Failure(
        [&] {
            // Constructs the port with the substituted system object; the constructor must throw,
            // so the temporary is never used.
            SerialCommClass(PtyPort, SlavePath, TSerialPortOptions{8, 8, LiveSettings()}, Uart);
        },
        &Code);
    EXPECT_EQ(Code, 5);
    // The message names the port, its path, the speed read back and the speed asked for.
    EXPECT_EQ(Message, "COM7 (" + SlavePath +
                           ") runs at 9600 baud, not 128000: the port or its adapter cannot take the monitor's speed");
    std::uint32_t After = 0;
    ASSERT_TRUE(SystemSerial::ReadBaud(Held.Get(), After));
    EXPECT_EQ(After, Before);
    int Exclusive = -1;
    // TIOCGEXCL reads the terminal's exclusive-mode flag; 0 shows that the failed open released
    // it.
    ASSERT_EQ(::ioctl(Held.Get(), TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0) << "the exclusive flag outlived the port";
    EXPECT_NE(Open(), nullptr) << "within 2 % (a pty keeps exactly what it is given) the open succeeds";
}

TEST_F(SerialComm, ClosingGivesUpTheExclusiveFlag) {
    const TFileDescriptor Held(::open(SlavePath.c_str(), O_RDWR | O_NOCTTY));
    int Exclusive = -1;
    {
        auto Port = Open();
        ASSERT_EQ(::ioctl(Held.Get(), TIOCGEXCL, &Exclusive), 0);
        // While the port object exists the terminal is in exclusive mode; leaving the block clears
        // it.
        EXPECT_EQ(Exclusive, 1);
    }
    ASSERT_EQ(::ioctl(Held.Get(), TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0);
}

TEST(LineSettings, ParseTheModeText) {
    TSerialLineSettings S;
    ASSERT_TRUE(BuildLineSettings("baud=128000 parity=N data=8 stop=1", S));
    EXPECT_EQ(S.Baud, 128000u);
    EXPECT_EQ(S.Parity, 'N');
    EXPECT_EQ(S.DataBits, 8);
    EXPECT_EQ(S.StopBits, 1);
    // Keys are matched whatever their case, and parity letters are upper-cased.
    ASSERT_TRUE(BuildLineSettings("BAUD=9600 Parity=e DATA=7 stop=2", S));
    EXPECT_EQ(S.Parity, 'E');
    EXPECT_EQ(S.StopBits, 2);
    // An empty or non-numeric value, a parity letter outside the accepted set, 9 data bits, 3 stop
    // bits, an unknown key and a key without "=" are each refused.
    for (const char* Bad : {"baud=", "baud=fast", "parity=X", "data=9", "stop=3", "speed=9600", "baud"})
        EXPECT_FALSE(BuildLineSettings(Bad, S)) << Bad;
}

TEST(SerialDevices, FamiliesInOrderEachSortedByNumber) {
    QTemporaryDir Dir;
    // Empty files are enough for the scan, which goes by name only; ttySx, ttyUSB and tty0 have no
    // number or no known family and are left out.
    for (const char* Name : {"ttyS10", "ttyS2", "ttyUSB1", "ttyACM0", "ttyAMA0", "ttySx", "ttyUSB", "tty0"})
        QFile(Dir.filePath(Name)).open(QIODevice::WriteOnly);
    const std::string Root = Dir.path().toStdString();
    // Families come in the order USB, ACM, S, AMA, and numbers sort by value, so ttyS2 comes
    // before ttyS10.
    EXPECT_EQ(SerialDevicesPresent(Root),
              (std::vector<std::string>{Root + "/ttyUSB1", Root + "/ttyACM0", Root + "/ttyS2", Root + "/ttyS10",
                                        Root + "/ttyAMA0"}));
}

} // namespace
