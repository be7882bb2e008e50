// The host's configuration file and display rules.
#include "HostApp/HostConfigFile.h"
#include "HostApp/HostWindowRules.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>


using namespace tarntest;

namespace {

struct CountCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    int expectedCount;
    bool expectedCom;
};
class HostConfigRead : public ::testing::TestWithParam<CountCase> {};

TEST_P(HostConfigRead, CountIsClampedAndMissingKeysKeepTheirValues) {
    TestFolder folder;
    const CountCase& c = GetParam();
    if (c.fileText) WriteText(HostConfigPath(), c.fileText);
    HostConfigValues values;
    values.bitsyncCount = 3;
    values.comVia232 = false;
    EXPECT_EQ(ReadHostConfigFile(HostConfigPath(), values), c.fileText != nullptr);
    EXPECT_EQ(values.bitsyncCount, c.expectedCount);
    EXPECT_EQ(values.comVia232, c.expectedCom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostConfigRead,
    ::testing::Values(CountCase{"no_file", nullptr, 0, false},
                      CountCase{"seven_is_four", "[Common Area]\r\nNum Bitsyncs=7\r\n", 4, false},
                      CountCase{"minus_two_is_zero", "[Common Area]\r\nNum Bitsyncs=-2\r\n", 0, false},
                      CountCase{"three_and_rs232", "[Common Area]\r\nNum Bitsyncs=3\r\ngComVia232=YES\r\n", 3, true},
                      CountCase{"not_a_number", "[Common Area]\r\nNum Bitsyncs=2x\r\n", 0, false},
                      CountCase{"lower_case_yes_is_no", "[common area]\nnum bitsyncs=1\ngcomvia232=yes\n", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostConfigWrite, HoldsExactlyTheTwoKeysAndKeepsTheOldFileAsBak) {
    TestFolder folder;
    const std::string old = "[Common Area]\r\nNum Bitsyncs=1\r\nStale=1\r\n[Other]\r\nx=y\r\n";
    WriteText(HostConfigPath(), old);
    WriteHostConfigFile(HostConfigPath(), HostConfigValues{4, true});
    EXPECT_EQ(ReadText(HostConfigPath() + ".BAK"), old);
    EXPECT_EQ(ReadText(HostConfigPath()), "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=YES\r\n");
}

struct CaptionCase {
    bool edited;
    bool simulation;
    const char* file;
    const char* caption;
};
TEST(HostCaption, EditedMarkSimulationAndFileTitle) {
    const CaptionCase cases[] = {
        {false, false, "", "TARN Host  Ver 1.49  "},
        {true, true, "/x/Setup/DAY1.TARNB", "*TARN Host  Ver 1.49  SIMULATION  DAY1"},
        {false, false, "/x/Setup/a.b.TARNB", "TARN Host  Ver 1.49  a"},
        {true, false, "DefaultSetup.TARNB", "*TARN Host  Ver 1.49  DefaultSetup"},
    };
    for (const CaptionCase& c : cases) {
        EXPECT_EQ(HostCaptionText(c.edited, c.simulation, c.file), c.caption);
    }
}

TEST(HostScan, ScanIndexRunsOverTheInstalledSlots) {
    const struct {
        int count;
        std::vector<int> order;
    } cases[] = {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {3, {0, 1, 2, 0, 1}}, {4, {0, 1, 2, 3, 0}}};
    for (const auto& c : cases) {
        int scan = 0;
        std::vector<int> seen;
        for (size_t i = 0; i < c.order.size(); ++i) {
            seen.push_back(scan);
            scan = NextScanIndex(scan, c.count);
        }
        EXPECT_EQ(seen, c.order) << "count " << c.count;
    }
}

TEST(HostLamps, StateColoursAndFrameSyncRules) {
    EXPECT_EQ(BsLampRgb(kStateLock), 0x00FF00u);
    EXPECT_EQ(BsLampRgb(kStateDoesNotExist), 0x808080u);
    EXPECT_EQ(BsLampRgb(kStateLockNoQuality), 0xFFFF00u);
    EXPECT_EQ(BsLampRgb(9), 0xFF0000u);  // out of the table: red, never an index past it
    EXPECT_EQ(BsLampRgb(-1), 0xFF0000u);

    bitsyncsetupstruct setup;
    bitsyncstatusstruct status;
    setup.UsingFsp = false;
    EXPECT_FALSE(FsLampFor(setup, status).visible);
    setup.UsingFsp = true;
    status.framesynclocked = 0;
    EXPECT_TRUE(FsLampFor(setup, status).visible);
    EXPECT_EQ(FsLampFor(setup, status).rgb, 0x0000FFu);
    status.framesynclocked = 1;
    EXPECT_EQ(FsLampFor(setup, status).rgb, 0x00FF00u);
}

TEST(HostStartupSetupFile, StoredPathWinsOverTheProgramFolderLookup) {
    TestFolder folder;
    const std::string saved = folder.path + "/Setup/Day2.TARNB";
    const std::string inProgramFolder = folder.path + "/Day2.TARNB";
    EXPECT_EQ(StartupCurrentSetupFile(""), "");
    EXPECT_EQ(StartupCurrentSetupFile(saved), "");  // neither exists
    WriteText(inProgramFolder, "[x]\r\n");
    EXPECT_EQ(StartupCurrentSetupFile(saved), inProgramFolder);
    WriteText(saved, "[x]\r\n");
    EXPECT_EQ(StartupCurrentSetupFile(saved), saved);
    EXPECT_EQ(StartupCurrentSetupFile("Setup/Day2.TARNB"), saved);
}

}  // namespace
