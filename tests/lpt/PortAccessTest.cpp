// Port I/O object, register accessors, handshake primitives and the start-up driver check.
#include "Common/lpt/PortFileBackend.h"
#include "Common/lpt/PpdevBackend.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LptTestSupport.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The tests run the driver object against a recording backend: a test sets register values, calls
// driver methods and compares the recorded register reads, register writes and waits with an exact
// expected list. That makes both the order of accesses and the pauses between them part of the
// contract. Global switches such as SimulationMode and gComVia232, and the CurrentBitsync field,
// change what the same call does, so a test sets them before the calls it checks. The DriverCheck
// tests further down go through the platform configuration instead and judge the start-up check by
// its log lines.
class PortAccess : public LptTest {};

// Both ends of the limit are tried: 0 and 21 fail, 20 succeeds. A refused count leaves the object
// able to open later, as the same driver shows.
TEST_F(PortAccess, OpenGenIoRefusesRangeCountsOutsideOneToTwenty)
{
    barerig rig;
    // A count has to be refused before the addresses are read, because 64 would run past these 21
    // entries.
    const uint32_t addresses[21] = {0x378};
    for (int count : {0, -1, 21, 64}) {
        EXPECT_FALSE(rig.driver->OpenGenIo(count, addresses)) << count;
    }
    EXPECT_EQ(rig.backend->opens, 0) << "the backend must not be touched";
    EXPECT_TRUE(rig.driver->OpenGenIo(20, addresses));
    EXPECT_EQ(rig.driver->PortCount(), 20);
    rig.driver->CloseGenIo();
    EXPECT_FALSE(rig.driver->IsGenIoOpen());
}

// After a failed open the object stays usable but inert: a read gives 0, a write is dropped, and
// neither reaches the backend. The backend's error code remains available through LastOpenError().
TEST_F(PortAccess, FailedOpenLeavesTheObjectClosedAndRemembersErrno)
{
    barerig rig;
    rig.backend->failOpen = true;
    EXPECT_FALSE(rig.driver->OpenGenIo(1, &LptPortBase));
    EXPECT_FALSE(rig.driver->IsGenIoOpen());
    EXPECT_EQ(rig.driver->LastOpenError(), EACCES);
    EXPECT_EQ(rig.driver->ReadGenIoByte(0, 1), 0);
    rig.driver->WriteGenIoByte(0, 2, 0x55);
    EXPECT_TRUE(rig.events.empty());
}

// The port address is the range's base plus the offset, so range 0 with offset 0x402 gives 0x378 +
// 0x402 = 0x77A, the ECR. An index outside the opened ranges reads as 0 and writes nothing, so the
// list holds three accesses for five calls.
TEST_F(PortAccess, GenIoAddsTheOffsetToTheRangeAndRefusesUnknownRanges)
{
    barerig rig;
    const uint32_t addresses[2] = {0x378, 0x278};
    ASSERT_TRUE(rig.driver->OpenGenIo(2, addresses));
    rig.backend->registers[1] = 0x9C;
    EXPECT_EQ(rig.driver->ReadGenIoByte(0, 1), 0x9C);
    rig.driver->WriteGenIoByte(0, 0x402, 0x35);
    rig.driver->WriteGenIoByte(1, 0, 0x11);
    EXPECT_EQ(rig.driver->ReadGenIoByte(2, 0), 0);
    rig.driver->WriteGenIoByte(-1, 0, 0x22);
    EXPECT_EQ(rig.events, (std::vector<portevent>{Rd(kStatus, 0x9C), Wr(kEcr, 0x35), Wr(0x278, 0x11)}));
}

// The port address serves as the file offset, so an ordinary file can stand in for the device. The
// file has to exist first, since Open() reports ENOENT for a missing path and does not create it.
TEST_F(PortAccess, PortFileBackendMovesOneByteAtThePortAddress)
{
    const std::string path = dir_ + "/port";
    { std::ofstream(path, std::ios::binary).put('\0'); }
    portfilebackend backend(path);
    int error = -1;
    ASSERT_TRUE(backend.Open(error));
    EXPECT_EQ(error, 0);
    backend.WriteRegister(0x37A, 0x2E);
    backend.WriteRegister(0x77A, 0x35);
    EXPECT_EQ(backend.ReadRegister(0x37A), 0x2E);
    EXPECT_EQ(backend.ReadRegister(0x77A), 0x35);
    // The offset lies beyond the end of the file, so no byte arrives and the preset result is
    // returned.
    EXPECT_EQ(backend.ReadRegister(0x9999), 0) << "a failed read yields the preset 0";
    backend.Close();
    // The highest byte written is at offset 0x77A, which makes the file 0x77A + 1 bytes long.
    EXPECT_EQ(std::filesystem::file_size(path), 0x77Bu);

    portfilebackend missing(dir_ + "/no/such/port");
    EXPECT_FALSE(missing.Open(error));
    EXPECT_EQ(error, ENOENT);
}

// An empty setting falls back to the raw port file. The cases check only the type that was built;
// no backend is opened here.
TEST_F(PortAccess, SettingChoosesTheBackend)
{
    struct Case {
        std::string setting;
        const char* kind;
    };
    for (const Case& c : std::vector<Case>{{"emulated", "emulated"}, {"/dev/port", "port"}, {"", "port"},
                                           {"/dev/parport0", "ppdev"}, {"/dev/parport3", "ppdev"}}) {
        std::unique_ptr<lptportbackend> backend = MakeLptPortBackend(c.setting);
        const char* kind = dynamic_cast<emulatedlptbackend*>(backend.get()) != nullptr ? "emulated"
                           : dynamic_cast<portfilebackend*>(backend.get()) != nullptr ? "port"
                           : dynamic_cast<ppdevbackend*>(backend.get()) != nullptr   ? "ppdev"
                                                                                      : "?";
        EXPECT_STREQ(kind, c.kind) << c.setting;
    }
}

// A regular file can be opened but does not answer the parallel port ioctls, hence ENOTTY rather
// than an open error. The refusal must also leave the backend closed, so that a later read gives
// 0.
TEST_F(PortAccess, ParallelPortDeviceThatIsNotOneIsRefused)
{
    const std::string path = dir_ + "/not-a-parport";
    { std::ofstream(path) << "x"; }
    ppdevbackend plain(path);
    int error = 0;
    EXPECT_FALSE(plain.Open(error));
    EXPECT_EQ(error, ENOTTY);
    EXPECT_FALSE(plain.IsOpen());
    EXPECT_EQ(plain.ReadRegister(0x379), 0);
    ppdevbackend missing(dir_ + "/parport9");
    EXPECT_FALSE(missing.Open(error));
    EXPECT_EQ(error, ENOENT);
}

// The list pins one 1 ms wait behind each read and each write. The control argument 0x01 shows up
// as 0x2F because the address bits of bitsync 0 are merged into it.
TEST_F(PortAccess, AccessorsWaitOneMillisecondAfterEveryAccess)
{
    barerig rig;
    rig.Open();
    rig.driver->CurrentBitsync = 0;
    rig.backend->registers[0] = 0x42;
    rig.backend->registers[1] = 0x87;
    EXPECT_EQ(rig.driver->ReadPortData(), 0x42);
    EXPECT_EQ(rig.driver->ReadPortStatus(), 0x87);
    rig.driver->WritePortData(0x5A);
    rig.driver->WritePortControl(0x01);
    EXPECT_EQ(rig.events, (std::vector<portevent>{Rd(kData, 0x42), Sleep(1), Rd(kStatus, 0x87), Sleep(1),
                                                  Wr(kData, 0x5A), Sleep(1), Wr(kControl, 0x2F), Sleep(1)}));
}

// The bitsync number is sent inverted: its low bit in bit 1 of the control byte, its high bit in
// bit 3. Number 0 therefore sets both (0x2E), number 1 clears bit 1 (0x2C), number 2 clears bit 3
// (0x26) and number 3 clears both (0x24). The strobe is bit 0, which adds 1 to each value.
TEST_F(PortAccess, ControlWritesCarryTheAddressOfTheCurrentBitsync)
{
    struct Case {
        int bitsync;
        uint8_t low, high;
    };
    for (const Case& c : std::vector<Case>{{0, 0x2E, 0x2F}, {1, 0x2C, 0x2D}, {2, 0x26, 0x27}, {3, 0x24, 0x25}}) {
        barerig rig;
        rig.Open();
        rig.driver->CurrentBitsync = c.bitsync;
        rig.driver->SetPortStrobe(false);
        rig.driver->SetPortStrobe(true);
        EXPECT_EQ(rig.events, (std::vector<portevent>{Wr(kControl, c.low), Sleep(1), Wr(kControl, c.high), Sleep(1)}))
            << "bitsync " << c.bitsync;
    }
}

// Timing stays the same without a port, as reads and writes still wait. Six calls give five waits:
// the byte mode request adds none and leaves no mode switch for the control write after it.
TEST_F(PortAccess, WithThePortClosedReadsGive255AndWritesOnlyWait)
{
    barerig rig;
    EXPECT_EQ(rig.driver->ReadPortStatus(), 255);
    EXPECT_EQ(rig.driver->ReadPortData(), 255);
    rig.driver->WritePortControl(0x01);
    rig.driver->WritePortData(0x01);
    rig.driver->SetEcpModeToByteMode(true);
    rig.driver->WritePortControl(0x01);
    EXPECT_EQ(rig.events, (std::vector<portevent>{Sleep(1), Sleep(1), Sleep(1), Sleep(1), Sleep(1)}));
    // The 255 of a closed port has the busy bit set, so this false cannot come from masking that
    // value. The closed port needs its own answer, or a missing port would look ready.
    EXPECT_FALSE(rig.driver->GetPortBusyBit());
    EXPECT_FALSE(rig.driver->OkToStrobeBitsyncCommand());
    EXPECT_FALSE(rig.driver->StrobeBitsyncCommand(0x00));
}

// Only the mode field in bits 7 to 5 may change. The switch back is made by the next control
// write, not by the caller, and ByteModeOn remembers that it is still due.
TEST_F(PortAccess, ByteModeKeepsTheLowEcrBitsAndIsLeftBeforeTheNextControlWrite)
{
    barerig rig;
    rig.Open();
    rig.driver->CurrentBitsync = 2;
    rig.backend->registers[0x402] = 0xD5;  // mode 110, low bits 10101
    rig.driver->SetEcpModeToByteMode(true);
    EXPECT_TRUE(rig.driver->ByteModeOn);
    EXPECT_EQ(rig.backend->registers[0x402], 0x35);  // bits 7, 6 cleared, byte mode 001, low bits kept
    rig.events.clear();
    rig.driver->WritePortControl(0x01);
    // Clearing the mode field of 0x35 gives 0x15, and this must reach the ECR before the control
    // byte 0x27 goes out.
    EXPECT_EQ(rig.events, (std::vector<portevent>{Rd(kEcr, 0x35), Wr(kEcr, 0x15), Sleep(1), Wr(kControl, 0x27),
                                                  Sleep(1)}));
    EXPECT_FALSE(rig.driver->ByteModeOn);
    rig.events.clear();
    rig.driver->WritePortControl(0x00);
    EXPECT_EQ(rig.events, (std::vector<portevent>{Wr(kControl, 0x26), Sleep(1)})) << "no second mode switch";
}

// The status is read first, and a ready card gets the data byte before the strobe goes low, high
// and low again. The second wait after each of the first two edges belongs to the strobe sequence,
// on top of the one each write makes.
TEST_F(PortAccess, StrobeOfBitsyncThreeWritesDataThenTheControlPulse)
{
    barerig rig;
    rig.Open();
    rig.driver->CurrentBitsync = 2;
    rig.backend->registers[1] = 0x80;  // ready
    EXPECT_TRUE(rig.driver->StrobeBitsyncCommand(0xA5));
    EXPECT_EQ(rig.events, (std::vector<portevent>{Rd(kStatus, 0x80), Sleep(1), Wr(kData, 0xA5), Sleep(1),
                                                  Wr(kControl, 0x26), Sleep(1), Sleep(1), Wr(kControl, 0x27),
                                                  Sleep(1), Sleep(1), Wr(kControl, 0x26), Sleep(1)}));
}

// Busy is bit 7 and PE is bit 5. The value 0x5F has neither although five other bits besides bit 6
// are set or clear around them, so a wrong mask would show. A true busy bit means that the card is
// ready for a strobe.
TEST_F(PortAccess, BusyAndPeBitsAreMaskedFromTheStatusRegister)
{
    struct Case {
        uint8_t status;
        bool busy, pe;
    };
    for (const Case& c : std::vector<Case>{{0x80, true, false}, {0x20, false, true}, {0x5F, false, false},
                                           {0xFF, true, true}, {0x00, false, false}}) {
        barerig rig;
        rig.Open();
        rig.backend->registers[1] = c.status;
        EXPECT_EQ(rig.driver->GetPortBusyBit(), c.busy) << int(c.status);
        EXPECT_EQ(rig.driver->GetPortPeBit(), c.pe) << int(c.status);
    }
}

// A card that never gets ready costs six rounds of 1 + 28 ms, 174 ms in all, before the answer is
// false. The wait also follows the last poll.
TEST_F(PortAccess, ReadyPollsSixTimesTwentyEightMillisecondsApart)
{
    barerig rig;
    rig.Open();
    EXPECT_FALSE(rig.driver->OkToStrobeBitsyncCommand());
    std::vector<portevent> expected;
    for (int i = 0; i < 6; ++i) {
        expected.insert(expected.end(), {Rd(kStatus, 0), Sleep(1), Sleep(28)});
    }
    EXPECT_EQ(rig.events, expected);

    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->SetControlAddressBitsyncNumber(1));
    // The new number is stored even though the selection failed, so later control writes already
    // carry the address of bitsync 1.
    EXPECT_EQ(rig.driver->CurrentBitsync, 1);
    EXPECT_TRUE(HasLine(mark, "SetControlAddressBitsyncNumber::OkToStrobeBitsyncCommand() is false", 1));
}

// Simulation is decided ahead of the open port, so even an opened backend records neither accesses
// nor waits.
TEST_F(PortAccess, SimulationAnswersWithoutTouchingThePort)
{
    barerig rig;
    rig.Open();
    SimulationMode = true;
    // The simulated values are only bounded, so many reads are taken. The limit of 254 keeps them
    // apart from the 255 that a closed port returns.
    for (int i = 0; i < 200; ++i) {
        EXPECT_LE(rig.driver->ReadPortData(), 254);
        EXPECT_LE(rig.driver->ReadPortStatus(), 254);
    }
    rig.driver->WritePortControl(1);
    rig.driver->WritePortData(1);
    rig.driver->SetEcpModeToByteMode(true);
    EXPECT_FALSE(rig.driver->GetPortBusyBit());
    EXPECT_TRUE(rig.driver->GetPortPeBit());
    // Ready is true although the busy bit just read false, so simulation has to be answered before
    // the polling loop.
    EXPECT_TRUE(rig.driver->OkToStrobeBitsyncCommand());
    EXPECT_TRUE(rig.driver->SetControlAddressBitsyncNumber(3));
    EXPECT_TRUE(rig.driver->StrobeBitsyncCommand(0x12));
    EXPECT_EQ(rig.driver->ReadSpecialStatusByte(), 0);
    EXPECT_TRUE(rig.events.empty()) << Describe(rig.events);
}

// These methods belong to the parallel port path. When RS-232 is in use each gives 0 or false and
// logs the misuse, and even the waits are left out.
TEST_F(PortAccess, Rs232ModeNeverReachesThePort)
{
    barerig rig;
    rig.Open();
    rig.driver->CurrentBitsync = 2;
    gComVia232 = true;
    const size_t mark = Mark();
    EXPECT_EQ(rig.driver->ReadPortData(), 0);
    EXPECT_EQ(rig.driver->ReadPortStatus(), 0);
    rig.driver->WritePortData(1);
    rig.driver->WritePortControl(1);
    rig.driver->SetPortStrobe(true);
    EXPECT_FALSE(rig.driver->GetPortBusyBit());
    EXPECT_FALSE(rig.driver->GetPortPeBit());
    EXPECT_FALSE(rig.driver->OkToStrobeBitsyncCommand());
    EXPECT_FALSE(rig.driver->StrobeBitsyncCommand(1));
    EXPECT_FALSE(rig.driver->SetControlAddressBitsyncNumber(0));
    EXPECT_TRUE(rig.events.empty()) << Describe(rig.events);
    const std::vector<LogLine> lines = Lines(mark, "Shouldn't have made it here");
    // Ten calls were made, so ten lines are the minimum. A method that calls another one may add
    // more.
    EXPECT_GE(lines.size(), 10u);
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.code, 2);
        EXPECT_NE(line.text.find("CmnVorBrioClassUnit.cpp:"), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("qbsbriobitsyncclass::"), std::string::npos) << line.text;
    }
}

// The trace shows the byte that goes to the port, not the argument: 0x01 becomes 2D for bitsync 1.
TEST_F(PortAccess, DebugPrnStuffTracesEveryRegisterValue)
{
    DebugOptions.DebugFilePresent = true;
    DebugOptions.DebugPrnStuff = true;
    barerig rig;
    rig.Open();
    rig.driver->CurrentBitsync = 1;
    rig.backend->registers[1] = 0xA0;
    const size_t mark = Mark();
    rig.driver->ReadPortStatus();
    rig.driver->WritePortControl(0x01);
    EXPECT_TRUE(HasLine(mark, "ReadPortStatus() value is A0", 1));
    EXPECT_TRUE(HasLine(mark, "WritePortControl() value is 2D", 1));

    // Tracing also depends on a switch per bitsync, looked up for the current one, so clearing
    // entry 1 silences it while DebugPrnStuff stays on.
    DebugOptions.LogBitsync[1] = false;
    const size_t quiet = Mark();
    rig.driver->ReadPortStatus();
    EXPECT_TRUE(Lines(quiet, "value is").empty());
}

// ---------------------------------------------------------------------------------------------
// Start-up driver check.

class DriverCheck : public LptTest {
protected:
    // Changes only the port setting and keeps the rest of the configuration. It has to run before
    // the check, which takes its port from there.
    void UsePort(const std::string& setting)
    {
        PlatformConfig config = ThePlatformConfig();
        config.LptPort = setting;
        SetPlatformConfig(config);
    }
    // Worked out at each call, so it follows a test that moves StartDirectory.
    std::string DriverTools() const { return StartDirectory + "/DriverTools"; }
};

TEST_F(DriverCheck, EmulatedPortIsAlwaysPresentAndReportsItsVersion)
{
    UsePort("emulated");
    // The mark is set before both calls, so three lines are the total for the two together.
    const size_t mark = Mark();
    EXPECT_TRUE(IsHardwareDriverPresent());
    EXPECT_TRUE(CheckHardwareDriver());
    const std::vector<LogLine> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, std::string(55, '>'));
    EXPECT_EQ(lines[0].code, 1);
    EXPECT_EQ(lines[1].text, "WINDRIVER Version 1.0");
    EXPECT_EQ(lines[1].code, 100);
    EXPECT_EQ(lines[2].text, std::string(55, '>'));
}

// The number is split by 100 and the minor part is printed without a leading zero: 1005 gives 10
// and 5, so "10.5", while 1020 gives "10.20".
TEST_F(DriverCheck, VersionNumbersReadAsMajorDotMinor)
{
    struct Case {
        uint32_t number;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{1020, "10.20"}, {602, "6.2"}, {100, "1.0"}, {1005, "10.5"}, {0, "0.0"}}) {
        EXPECT_EQ(DriverVersionText(c.number), c.text);
    }
}

// The order matters to the operator reading the log: the failure, the attempt, why the attempt
// could not start, the final failure, and last the reason from the system error.
TEST_F(DriverCheck, MissingDeviceAndMissingInstallerLogTheSystemLinesThenTheReason)
{
    UsePort(dir_ + "/no-port-here");
    const size_t mark = Mark();
    EXPECT_FALSE(CheckHardwareDriver());
    const std::string batch = DriverTools() + "/WindriverLoad.bat";
    const std::vector<LogLine> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "HARDWARE DRIVER NOT LOADED.  CANNOT NOT TALK TO HARDWARE!!!!!!!!!!!!!!");
    EXPECT_EQ(lines[1].text, "Attempting to install HARDWARE DRIVER..........");
    EXPECT_EQ(lines[2].text, "    .... Tried to run " + batch +
                                 "  and it does not exist.  Located on your Install CD and put it here.");
    EXPECT_EQ(lines[3].text, "ATTEMPT TO INSTALL HARDWARE DRIVER FAILED.  CANNOT NOT TALK TO HARDWARE!!!!!!!!!!!!!!");
    EXPECT_EQ(lines[4].text, HardwareDriverReasonText(dir_ + "/no-port-here", ENOENT, false));
    for (const LogLine& line : lines) EXPECT_EQ(line.code, 1) << line.text;
}

// The check starts the installer and goes on at once, so it still reports failure here. The
// program's own working folder becomes StartDirectory, while the script runs in DriverTools.
TEST_F(DriverCheck, InstallerRunsThroughTheShellInItsFolderWithoutWaiting)
{
    UsePort(dir_ + "/no-port-here");
    // A folder name with a blank and a ';' would break a command line, not an argument vector.
    StartDirectory = dir_ + "/odd dir;touch injected";
    std::filesystem::create_directories(DriverTools());
    { std::ofstream(DriverTools() + "/WindriverLoad.bat") << "pwd > ran-in.txt\n"; }
    const size_t mark = Mark();
    EXPECT_FALSE(CheckHardwareDriver());
    EXPECT_EQ(std::filesystem::current_path().string(), StartDirectory);
    const std::string marker = DriverTools() + "/ran-in.txt";
    // The shell creates the file before it writes the line: wait for the line itself.
    const auto written = [&marker] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(marker, error);
        // On an error file_size() returns the largest possible value, which is above 0, so the
        // error has to be tested as well.
        return !error && size > 0;
    };
    // Up to 200 rounds of 10 ms give the detached script about two seconds.
    for (int i = 0; i < 200 && !written(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(written());
    std::string ranIn;
    std::getline(std::ifstream(marker), ranIn);
    EXPECT_EQ(ranIn, DriverTools());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/injected"));
    EXPECT_FALSE(std::filesystem::exists(DriverTools() + "/injected"));
    const std::vector<LogLine> lines = LogSince(mark);
    // One line fewer than with a missing installer, because the "does not exist" line is not
    // logged.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, "Attempting to install HARDWARE DRIVER..........");
    EXPECT_EQ(lines[2].text, "ATTEMPT TO INSTALL HARDWARE DRIVER FAILED.  CANNOT NOT TALK TO HARDWARE!!!!!!!!!!!!!!");
    EXPECT_NE(lines[3].text.find("Cannot open"), std::string::npos);
}

// The lockdown flag is passed in, so the result does not depend on the kernel running the test. It
// changes the advice for EPERM, and an error without special advice still names the device.
TEST_F(DriverCheck, ReasonLineTellsTheOperatorWhatToFix)
{
    struct Case {
        int error;
        bool lockdown;
        const char* mustSay;
    };
    const std::vector<Case> cases{
        {EACCES, false, "run as root or grant CAP_SYS_RAWIO"},
        {EPERM, false, "run as root or grant CAP_SYS_RAWIO"},
        {EPERM, true, "kernel lockdown under Secure Boot blocks raw port access"},
        {ENOENT, false, "set LptPort in Config/Platform.cfg"},
        {EBUSY, false, "Cannot open /dev/port ("},
    };
    for (const Case& c : cases) {
        const std::string text = HardwareDriverReasonText("/dev/port", c.error, c.lockdown);
        EXPECT_NE(text.find(c.mustSay), std::string::npos) << text;
        EXPECT_NE(text.find("/dev/port"), std::string::npos) << text;
    }
}

}  // namespace
