// The debug options file and the trace lines gated by it.
#include "VexLibs/TarnDebugOptions.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexTestSupport.h"

#include <gtest/gtest.h>

namespace {

using vextest::ReadFile;
using vextest::TempDir;
using vextest::WriteFile;

class DebugOptionsTest : public ::testing::Test {
protected:
    // No ErrorLogs folder is made here, so the log falls back to the start folder, which is where
    // Log() reads it.
    void SetUp() override
    {
        dir_.MakeCurrent();
        dir_.MakeFolder("Config");
        StartErrorLog("1.49", "TarnHostApp.Log", "/ErrorLogs/", "TarnHostApp.Log");
    }
    void TearDown() override
    {
        EndErrorLog();
        StartDirectory.clear();
        // The options are global; flags left on would change what the next test logs.
        DebugOptions = DebugOptionsSet{};
    }
    // The log text written so far, banners included.
    std::string Log()
    {
        EndErrorLog();
        return ReadFile(dir_.File("TarnHostApp.Log.Log"));
    }
    std::string Path() const { return dir_.File("Config/Tarn.Debug"); }
    TempDir dir_;
};

TEST_F(DebugOptionsTest, NoFileKeepsDefaultsAndLogsNothing)
{
    // Switched on beforehand to prove that loading puts the defaults back even when there is no
    // file, instead of leaving old values.
    DebugOptions.DebugProcCalls = true;
    LoadDebugOptions(Path());
    EXPECT_FALSE(DebugOptions.DebugFilePresent);
    EXPECT_FALSE(DebugOptions.DebugProcCalls);
    EXPECT_EQ(Log().find("DEBUG LOG ENTRIES"), std::string::npos);
}

TEST_F(DebugOptionsTest, EmptyFileEnablesDebugModeWithDefaults)
{
    WriteFile(Path(), "");
    LoadDebugOptions(Path());
    EXPECT_TRUE(DebugOptions.DebugFilePresent);
    // The request code itself is the index into BypassRequest.
    for (int code : {0xED, 0xE0, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8}) {
        EXPECT_FALSE(DebugOptions.BypassRequest[static_cast<size_t>(code)]) << code;
    }
    EXPECT_FALSE(DebugOptions.DebugPrnStuff);
    EXPECT_FALSE(DebugOptions.DebugProcCalls);
    // The defaults differ by group: the bitsync and LogEntry flags start on, the bypass and
    // DebugPrnStuff/DebugProcCalls flags start off.
    for (bool on : DebugOptions.LogBitsync) {
        EXPECT_TRUE(on);
    }
    EXPECT_TRUE(DebugOptions.LogEntryReadSpecialStatusByte);
    EXPECT_TRUE(DebugOptions.LogEntryGetSignalVoltageStatus);
    EXPECT_TRUE(DebugOptions.LogEntryGetEstimatedEsNoStatus);
    const std::string log = Log();
    EXPECT_NE(log.find("000000  "), std::string::npos);
    EXPECT_NE(log.find("--------=============   DEBUG LOG ENTRIES ENABLED  ============--------\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("  Remove the file " + Path() + " to get back to normal log entries\r\n"), std::string::npos);
}

TEST_F(DebugOptionsTest, KeysSwitchTheirFlags)
{
    // Lines end in CR LF here and in a bare LF in later tests, so the reader has to take both.
    WriteFile(Path(),
              "[DISABLE FUNCTIONS]\r\n0xE6=YES\r\n0xE7=yes\r\n0xed=YES\r\n"
              "[KIND OF LOGGING]\r\nDebugPrnStuff=YES\r\nDebugProcCalls=YES\r\n"
              "[ENABLE BITSYNC NUMBER LOG ENTRIES]\r\nBitsync 3=NO\r\n"
              "[MISC ADDITIONAL LOG ENTRIES]\r\nLogEntryGetSignalVoltageStatus=NO\r\n");
    LoadDebugOptions(Path());
    EXPECT_TRUE(DebugOptions.BypassRequest[0xE6]);
    EXPECT_FALSE(DebugOptions.BypassRequest[0xE7]);  // only the exact text YES switches on
    EXPECT_TRUE(DebugOptions.BypassRequest[0xED]);   // key names are case-blind
    EXPECT_TRUE(DebugOptions.DebugPrnStuff);
    EXPECT_TRUE(DebugOptions.DebugProcCalls);
    EXPECT_TRUE(DebugOptions.LogBitsync[1]);
    // The keys count bitsyncs from 1 and the array from 0: "Bitsync 3" is index 2, and index 1
    // keeps its default.
    EXPECT_FALSE(DebugOptions.LogBitsync[2]);
    EXPECT_FALSE(DebugOptions.LogEntryGetSignalVoltageStatus);
    EXPECT_TRUE(DebugOptions.LogEntryGetEstimatedEsNoStatus);
}

TEST_F(DebugOptionsTest, FunctionEntryLines)
{
    WriteFile(Path(), "[KIND OF LOGGING]\nDebugProcCalls=YES\n[ENABLE BITSYNC NUMBER LOG ENTRIES]\nBitsync 3=NO\n");
    LoadDebugOptions(Path());
    // Index 1 appears as "Bitsync #2" in the text but as 000001 in the number column. The folder
    // "/x/" must be cut from the file name.
    LogFunctionEntry("/x/CmnVorBrioClassUnit.cpp", 77, "qbsbriobitsyncclass::SetControlAddressBitsyncNumber", 1,
                     "text one");
    // The index -1 stands for the main board: the number column reads -00001, and a note about
    // CARDNUM is added after the text.
    LogFunctionEntry("CmnVorBrioClassUnit.cpp", 78, "qbsbriobitsyncclass::Reset", -1, "board");
    // Index 2 is the bitsync that the file switches off, so this line must not appear.
    LogFunctionEntry("CmnVorBrioClassUnit.cpp", 79, "qbsbriobitsyncclass::Poll", 2, "third card");
    // 4 and -2 match neither a bitsync nor the main board, and their lines must be dropped.
    LogFunctionEntry("CmnVorBrioClassUnit.cpp", 80, "qbsbriobitsyncclass::Poll", 4, "no such card");
    LogFunctionEntry("CmnVorBrioClassUnit.cpp", 81, "qbsbriobitsyncclass::Poll", -2, "no such board");
    const std::string log = Log();
    EXPECT_NE(log.find("000001  "), std::string::npos);
    EXPECT_NE(log.find("[CmnVorBrioClassUnit.cpp:77 qbsbriobitsyncclass::SetControlAddressBitsyncNumber()] "
                       "--  Function for Bitsync #2 : text one--\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("-00001  "), std::string::npos);
    EXPECT_NE(log.find("[CmnVorBrioClassUnit.cpp:78 qbsbriobitsyncclass::Reset()] "
                       "--  Function for Main Board : board-- CARDNUM in Effect is -1\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("third card"), std::string::npos);
    EXPECT_EQ(log.find("no such"), std::string::npos);
}

TEST_F(DebugOptionsTest, FunctionEntryNeedsProcCalls)
{
    WriteFile(Path(), "");
    LoadDebugOptions(Path());
    // Bitsync 0 is on by default and the file is present, so DebugProcCalls alone holds this line
    // back.
    LogFunctionEntry("a.cpp", 1, "c::m", 0, "hidden");
    EXPECT_EQ(Log().find("hidden"), std::string::npos);
}

TEST_F(DebugOptionsTest, BitsyncDebugLinesAreGated)
{
    WriteFile(Path(), "[ENABLE BITSYNC NUMBER LOG ENTRIES]\nBitsync 3=NO\n");
    LoadDebugOptions(Path());
    struct Case {
        int bitsync;
        bool lineSwitch;
        const char* text;
        bool written;
    };
    // A line needs its own switch, an index in range and that bitsync's flag. Index 2 fails on the
    // flag, 4 on the range. Unlike LogFunctionEntry, these lines do not accept -1 as the main
    // board.
    const Case cases[] = {
        {0, true, "card one on", true},   {0, false, "card one switched off", false},
        {2, true, "card three", false},   {3, true, "card four", true},
        {4, true, "card five", false},    {-1, true, "minus one", false},
    };
    for (const Case& c : cases) {
        // All lines are written first, because Log() ends the log.
        LogBitsyncDebug(c.bitsync, c.lineSwitch, c.text);
    }
    const std::string log = Log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The line end in the search makes the text match only where it closes a log line.
        EXPECT_EQ(log.find(std::string(c.text) + "\r\n") != std::string::npos, c.written);
    }
    // Comes from "card four", the line written for index 3.
    EXPECT_NE(log.find("000003  "), std::string::npos);
}

TEST_F(DebugOptionsTest, BitsyncDebugLinesNeedTheFile)
{
    LoadDebugOptions(Path());
    // The same index and switch get a line written in the test above, where the file exists.
    LogBitsyncDebug(0, true, "not in debug mode");
    EXPECT_EQ(Log().find("not in debug mode"), std::string::npos);
}

}  // namespace
