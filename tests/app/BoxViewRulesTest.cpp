// The display rules of the main windows: caption, scan order, lamps, why a slot's link analysis
// is read and the setup file that is current after start-up.
#include "Common/app/BoxViewRules.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

using namespace tarntest;

namespace {

constexpr ProgramIdentity kCaptionProgram{"TarnHost", "TARN Host", "TARN Vor", "1.49", "", "", "", "", ""};

struct CaptionCase {
    bool edited;
    bool simulation;
    const char* file;
    const char* caption;
};
TEST(ProgramCaption, EditedMarkSimulationAndFileTitle) {
    const CaptionCase cases[] = {
        {false, false, "", "TARN Host  Ver 1.49  "},
        {true, true, "/x/Setup/DAY1.TARNB", "*TARN Host  Ver 1.49  SIMULATION  DAY1"},
        {false, false, "/x/Setup/a.b.TARNB", "TARN Host  Ver 1.49  a"},
        {true, false, "DefaultSetup.TARNB", "*TARN Host  Ver 1.49  DefaultSetup"},
    };
    for (const CaptionCase& c : cases) {
        EXPECT_EQ(ProgramCaptionText(kCaptionProgram, c.edited, c.simulation, c.file), c.caption);
    }
}

TEST(BoxViewScan, ScanIndexRunsOverTheInstalledSlots) {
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

TEST(BoxViewLamps, StateColoursAndFrameSyncRules) {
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

// The host reads a slot for its own view, for the FSP option and for a remote; the remote asks
// only for the slot it shows. No one reason is lost because another one is clear.
TEST(LinkAnalysisRule, AnyReasonOfItsOwnKeepsASlotWanted) {
    const struct {
        const char* name;
        LinkAnalysisReasons reasons;
        bool wanted;
    } cases[] = {
        {"no reason", {false, false, false, false}, false},
        {"shown here", {true, false, false, false}, true},
        {"host, slot with the FSP option", {false, true, true, false}, true},
        {"host, slot without the FSP option", {false, true, false, false}, false},
        {"remote window, slot with the FSP option not on view", {false, false, true, false}, false},
        {"a remote asks, nothing else", {false, true, false, true}, true},
        {"a remote clear, host shows the slot", {true, true, false, false}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkAnalysisWanted(c.reasons), c.wanted) << c.name;
}

TEST(StartupSetupFile, StoredPathWinsOverTheProgramFolderLookup) {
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

TEST(StaleLook, ItsGreyStandsApartFromTheUsersBackgroundAndDataColours) {
    struct Case {
        uint32_t background;
        uint32_t data;
        uint32_t grey;
    };
    // Windows colour values 0x00BBGGRR.
    const Case cases[] = {
        {0xC0C0C0, 0x000000, 0x808080},  // the defaults: mid grey
        {0x808080, 0x000000, 0xC0C0C0},  // a grey background: lighter
        {0xC0C0C0, 0x808080, 0x404040},  // grey data on a silver background: darker
        {0x8A8A8A, 0xC8C8C8, 0x404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.background << " " << c.data);
        EXPECT_EQ(StaleDataColor(c.background, c.data), c.grey);
    }
    // The stale lamp is no state's colour.
    for (bitsyncstate state = 0; state < 7; ++state) EXPECT_NE(BsLampRgb(state), kStaleLampRgb) << state;
}
