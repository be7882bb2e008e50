/*
 * Drives boxclass through construction, polling, sending setups, publishing status records and
 * queueing card operations, on clocks that the tests set by hand instead of sleeping. Most tests
 * build the box with a fake card driver whose answers come from a script and whose calls are
 * counted by name; the last ones put the real driver on an emulated parallel port. A test writes
 * marker files and fills the script before the box is built or polled, moves the clock, calls the
 * box, then checks entries, call counts, log lines or the records sent. The globals
 * SimulationMode, SetupInProgress and ProgramClosing are shared by the box and the tests, so their
 * values matter between steps.
 */
#include "Common/box/boxclass.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/emu/EmulatedLptPort.h"
#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnBoxPanels.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexWait.h"
#include "tests/support/FakeCardDriver.h"
#include "tests/support/TarnTestFolder.h"

#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/time.h>

using namespace tarntest;

namespace {

// Registered during static initialisation, so googletest knows the environment before the first
// test runs. Googletest takes ownership of the object; the pointer exists only to give the
// registration a place at namespace scope and must not be deleted.
auto* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The steady time at which a box is built. The box takes it as the time of its last slow polls, so
// elapsed time in these tests counts from 1000.0 and not from zero.
constexpr double kStart = 1000.0;

class BoxTest : public ::testing::Test {
protected:
    // The folder comes first because the error log is written beneath it, and Log() reads the file
    // from there. The identity is replaced before a box exists, so the network link that StartBox
    // creates sees the loopback address and not the machine's own.
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        StartErrorLog("1.49", "BoxTest", "/ErrorLogs/", "BoxTest");
        netclass::OverrideIdentity(NetIdentity{true, "testpc", "127.0.0.1"});
    }
    // The box goes first, while the log, the identity and the folder it may still use are in
    // place. The fake driver also holds a pointer to the script, and the clocks refer to this
    // fixture, so the box must not outlive either.
    void TearDown() override {
        box.reset();
        netclass::OverrideIdentity(std::nullopt);
        EndErrorLog();
        folder.reset();
    }

    // Builds a box on a fake driver and keeps a plain pointer to that driver. The box calls the
    // factory while it is constructed, so fake can be used as soon as this returns. Calling it
    // again builds the new box before the old one is destroyed; a test that needs the old one gone
    // first resets box itself.
    void MakeBox(int count, const BoxPanelFactory& makePanels = {}) {
        auto makeDriver = [this](BoxEntryArray&) {
            auto driver = std::make_unique<FakeCardDriver>(&script);
            fake = driver.get();
            return driver;
        };
        boxclass::ReadStartOptions();  // as a program does before it builds its boxes
        box = std::make_unique<boxclass>(makeDriver, count, 0, nullptr, makePanels, Clock());
    }
    // The lambdas read the members at each call, so a test moves time just by assigning now or
    // wall. The two are separate so that a test can make the wall clock jump while steady time
    // runs on.
    BoxClocks Clock() {
        return {[this] { return now; }, [this] { return wall; }};
    }
    std::vector<LogLine> Log() const { return ReadLogLines(folder->path + "/ErrorLogs/BoxTest.Log"); }

    std::unique_ptr<TestFolder> folder;
    FakeCardScript script;
    // Not owned: the driver belongs to the box, so this dangles once that box is reset. It stays
    // null in tests that build their box without MakeBox.
    FakeCardDriver* fake = nullptr;
    double now = kStart;   // the steady clock
    double wall = 86400.0;  // the wall clock, in seconds into the year
    // Declared last, so it is destroyed before the script and the clock values even if TearDown
    // has not reset it.
    std::unique_ptr<boxclass> box;
};

TEST_F(BoxTest, ConstructionGivesDefaultEntriesAndNoPanelsWhenHeadless) {
    // A count of 0 still gives four entries: the count says how many bitsyncs are installed, not
    // how many records the box keeps.
    MakeBox(0);
    bitsyncsetupstruct expected;
    SetDefaultBitsyncSetup(0, expected);
    for (int slot = 0; slot < 4; ++slot) {
        const bitsyncentrystruct& entry = box->Entry(slot);
        EXPECT_EQ(entry.setup, expected);
        EXPECT_EQ(entry.state, kStateDoesNotExist);
        EXPECT_EQ(entry.status.option20mbit, 1);
        EXPECT_EQ(entry.status.optionbert, 1);
        EXPECT_EQ(entry.status.clockcount, 0u);
        EXPECT_FALSE(entry.linkAnalysisWanted);
        EXPECT_FALSE(entry.QuickReactMode);
        EXPECT_EQ(box->SetupPanel(slot), nullptr);
        EXPECT_EQ(box->LinkAnalysisPanel(slot), nullptr);
        EXPECT_EQ(box->HistoryPanel(slot), nullptr);
        EXPECT_EQ(box->LastBitCountPoll(slot), kStart);
        EXPECT_EQ(box->LastLinkAnalysisPoll(slot), kStart);
    }
    EXPECT_FALSE(SimulationMode);
    EXPECT_EQ(box->NetLink(), nullptr);  // created by StartBox
}

TEST_F(BoxTest, SimulationMarkerFileSetsSimulationMode) {
    WriteText(folder->Config("Tarn.Sim"), "");
    MakeBox(1);
    EXPECT_TRUE(SimulationMode);
    // MakeBox reads the start options anew each time, so taking the marker away and building again
    // must clear the mode. A flag that was only ever set would stay true here and carry over into
    // later tests.
    box.reset();
    std::remove(folder->Config("Tarn.Sim").c_str());
    MakeBox(1);
    EXPECT_FALSE(SimulationMode);
}

TEST_F(BoxTest, PanelsAreBuiltHiddenInTheirParentsAndDieWithTheBox) {
    QWidget window;
    std::array<QWidget, 4> setupParents;
    std::array<QWidget, 4> historyParents;
    QWidget linkParent;
    BoxPanelParents parents;
    for (size_t i = 0; i < 4; ++i) {
        parents.setup[i] = &setupParents[i];
        parents.history[i] = &historyParents[i];
    }
    parents.linkAnalysis = &linkParent;
    MakeBox(0, MakeBoxPanelFactory(parents));
    // A QPointer turns null when its object is destroyed, which lets the checks after the reset
    // ask whether a panel is gone without touching freed memory.
    QPointer<QWidget> setup0 = box->SetupPanel(0);
    QPointer<QWidget> history3 = box->HistoryPanel(3);
    QPointer<QWidget> link2 = box->LinkAnalysisPanel(2);
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_NE(box->SetupPanel(slot), nullptr);
        EXPECT_EQ(box->SetupPanel(slot)->parentWidget(), &setupParents[static_cast<size_t>(slot)]);
        EXPECT_TRUE(box->SetupPanel(slot)->isHidden());
        EXPECT_EQ(box->HistoryPanel(slot)->parentWidget(), &historyParents[static_cast<size_t>(slot)]);
        EXPECT_TRUE(box->HistoryPanel(slot)->isHidden());
        EXPECT_EQ(box->LinkAnalysisPanel(slot)->parentWidget(), &linkParent);
        EXPECT_TRUE(box->LinkAnalysisPanel(slot)->isHidden());
    }
    // The box must be reset before this function ends. The parents are locals, and a Qt parent
    // deletes its children when it goes, so the panels would then disappear through the parents
    // and prove nothing about the box.
    box->ApplyPanelColors(0xC0C0C0, 0xFF0000, 0);
    // The panels refer to the box's records, so they go with the box.
    box.reset();
    EXPECT_TRUE(setup0.isNull());
    EXPECT_TRUE(history3.isNull());
    EXPECT_TRUE(link2.isNull());
}

// One mix of the view and FSP flags, with the number of times each slow readout may reach the
// driver in four seconds. The last count covers both the BIT and the error count calls, which are
// made together.
struct PollCase {
    const char* name;
    bool linkAnalysisWanted;
    bool fspOption;
    bool usingFsp;
    int fspCounts;
    int bitCounts;
    int linkAnalysisReads;
};

class BoxPollRates : public BoxTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(BoxPollRates, SlowReadoutsAreRateLimitedPerSlot) {
    const PollCase& c = GetParam();
    MakeBox(1);
    bitsyncentrystruct& entry = box->Entry(0);
    entry.linkAnalysisWanted = c.linkAnalysisWanted;
    script.stateToReport = kStateLock;
    // Four seconds of polls, one every 250 ms (one installed bitsync is polled every tick).
    for (int tick = 1; tick <= 16; ++tick) {
        // Set again before every poll, so each tick starts from the case's values whatever the
        // poll before it left in the setup.
        entry.setup.FspOptionInstalled = c.fspOption;
        entry.setup.UsingFsp = c.usingFsp;
        now = kStart + 0.25 * tick;
        box->PollBitsync(0);
    }
    EXPECT_EQ(fake->Count("Status"), 16);
    // Sixteen polls cover 4 s. A readout allowed once a second is due at 1, 2, 3 and 4 s, which
    // makes 4 calls; the link analysis, allowed every two seconds, is due at 2 and 4 s, which
    // makes 2. The status read has no such limit and happens 16 times.
    EXPECT_EQ(fake->Count("FspCount"), c.fspCounts);
    EXPECT_EQ(fake->Count("BitCount"), c.bitCounts);
    EXPECT_EQ(fake->Count("BIT"), c.linkAnalysisReads);
    EXPECT_EQ(fake->Count("ErrorCount"), c.linkAnalysisReads);
}

// The FSP count needs the option and its use together; either flag alone reads nothing. With both
// set, the bit count and the link analysis are read as well, even though no view wants them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxPollRates,
    ::testing::Values(PollCase{"nothing_wanted", false, false, false, 0, 0, 0},
                      PollCase{"link_analysis_on_view", true, false, false, 0, 4, 2},
                      PollCase{"fsp_mode_without_view", false, true, true, 4, 4, 2},
                      PollCase{"fsp_option_not_in_use", false, true, false, 0, 0, 0},
                      PollCase{"fsp_without_option", false, false, true, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxTest, PollOfARemoteBoxOrABadSlotTouchesNothing) {
    // An empty driver factory makes a remote box, one with no card driver of its own. The clock
    // then moves 10 s on, past the time when the slow readouts would be due, so unchanged entries
    // and an unchanged poll time show that the poll did nothing at all.
    box = std::make_unique<boxclass>(CardDriverFactory{}, 4, 3, nullptr, BoxPanelFactory{}, Clock());
    EXPECT_EQ(box->Driver(), nullptr);
    const BoxEntryArray before = box->Entries();
    now = kStart + 10;
    box->PollBitsync(0);
    EXPECT_EQ(box->Entries(), before);
    EXPECT_EQ(box->LastBitCountPoll(0), kStart);

    // With four bitsyncs installed, slots 0 to 3 are valid, so 4 and -1 lie just outside at either
    // end. Neither may reach the driver.
    MakeBox(4);
    box->PollBitsync(4);
    box->PollBitsync(-1);
    EXPECT_EQ(fake->Count("Status"), 0);
}

struct FailedStatusCase {
    const char* name;
    bool simulation;
    int expectedLines;
};
class BoxFailedStatus : public BoxTest, public ::testing::WithParamInterface<FailedStatusCase> {};

TEST_P(BoxFailedStatus, KeepsThePreviousStateAndLogsUnlessSimulating) {
    const FailedStatusCase& c = GetParam();
    // The marker has to be there before MakeBox, because the simulation mode is read when the box
    // is built.
    if (c.simulation) WriteText(folder->Config("Tarn.Sim"), "");
    MakeBox(2);
    // A state unlike the one the script reports, so the check can tell a restored state from one
    // the failed call left behind.
    box->Entry(1).state = kStateLock;
    script.statusOk = false;
    script.stateToReport = kStateError;  // the driver overwrote the state before failing
    box->PollBitsync(1);
    EXPECT_EQ(box->Entry(1).state, kStateLock);
    std::vector<LogLine> lines = Log();
    const std::string text = "FAILED GetBitsyncStatus() ... set to last status state";
    EXPECT_EQ(CountLines(lines, text), c.expectedLines);
    if (c.expectedLines) {
        EXPECT_EQ(lines[static_cast<size_t>(FindLine(lines, text))].code, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxFailedStatus,
                         ::testing::Values(FailedStatusCase{"logged", false, 1},
                                           FailedStatusCase{"silent_in_simulation", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadoutCase {
    const char* name;
    std::function<void(FakeCardScript&)> script;
    bool berTesting;
    const char* failureLine;  // nullptr: every step succeeds
};
class BoxLinkAnalysis : public BoxTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(BoxLinkAnalysis, EachFailedStepLogsItsLineAndKeepsItsField) {
    const ReadoutCase& c = GetParam();
    c.script(script);
    MakeBox(4);
    bitsyncentrystruct& entry = box->Entry(2);
    entry.linkAnalysisWanted = true;
    entry.setup.BerTestingEnabled = c.berTesting;
    // The fields start at -1, a value the fake does not report, so a field still at -1 was not
    // written. The two counts are left at their default of 0 and are checked against that.
    entry.status.offsetfrequency = -1;
    entry.status.signalvoltage = -1;
    entry.status.esno = -1;
    // Two seconds after construction both the bit count and the link analysis are due, so a single
    // poll runs every step once.
    now = kStart + 2.0;
    box->PollBitsync(2);

    std::vector<LogLine> lines = Log();
    int failures = 0;
    // Adds one for each line that begins with FAILED. The total is checked as well as the expected
    // line, so that one failed step cannot also produce the message of another.
    for (const LogLine& line : lines) failures += line.text.rfind("FAILED ", 0) == 0;
    if (!c.failureLine) {
        EXPECT_EQ(failures, 0);
    } else {
        EXPECT_EQ(failures, 1);
        int at = FindLine(lines, c.failureLine);
        ASSERT_GE(at, 0) << c.failureLine;
        EXPECT_EQ(lines[static_cast<size_t>(at)].code, 2);
    }
    const bitsyncstatusstruct& status = entry.status;
    const std::string failed = c.failureLine ? c.failureLine : "";
    EXPECT_EQ(status.offsetfrequency, failed == "FAILED GetOffsetFrequencyStatus()" ? -1 : 12.5);
    EXPECT_EQ(status.signalvoltage, failed == "FAILED GetSignalVoltageStatus()" ? -1 : 1.25);
    EXPECT_EQ(status.esno, failed == "FAILED GetEstimatedEsNoStatus()" ? -1 : 9.5);
    EXPECT_EQ(status.errorcount, failed == "FAILED GetLinkAnalysisErrorCountStatus()" ? 0u : 7u);
    EXPECT_EQ(status.clockcount, failed == "FAILED GetLinkAnalysisBitCountStatus()" ? 0u : 1234u);
    // The operational status is asked for only while BER testing is enabled. That is why a script
    // that refuses this call causes no failure in the case without BER.
    EXPECT_EQ(fake->Count("Operational"), c.berTesting ? 1 : 0);
    // Every later step ran whatever failed before it.
    EXPECT_EQ(fake->Count("ErrorCount"), 1);
    // The trends take the readouts as measurements only when all four were read.
    const bool readoutFailed = failed == "FAILED GetOffsetFrequencyStatus()" ||
                               failed == "FAILED GetSignalVoltageStatus()" ||
                               failed == "FAILED GetEstimatedEsNoStatus()" ||
                               failed == "FAILED GetLinkAnalysisErrorCountStatus()";
    // The bit count, BIT and operational steps are not among the four readouts. If the bit count
    // fails, for example, its line is logged and clockcount stays 0, yet the readouts still count
    // as current.
    EXPECT_EQ(box->ReadoutsCurrent(2, 4.0), !readoutFailed);
}

TEST_F(BoxTest, ReadoutsAreCurrentFromAGoodReadUntilTheNextFailsOrTheyAge) {
    MakeBox(4);
    box->Entry(1).linkAnalysisWanted = true;
    EXPECT_FALSE(box->ReadoutsCurrent(1, 4.0)) << "never read";
    now = kStart + 2.0;
    box->PollBitsync(1);
    EXPECT_TRUE(box->ReadoutsCurrent(1, 4.0));
    EXPECT_FALSE(box->ReadoutsCurrent(0, 4.0)) << "a slot not polled";
    // The driver reads the script through a pointer, so a change here takes effect at the next
    // poll without building a new box.
    script.esnoText = "Nan";  // a readout the card could not make: the last good values are old news
    now = kStart + 4.0;
    box->PollBitsync(1);
    EXPECT_FALSE(box->ReadoutsCurrent(1, 4.0));
    script.esnoText = "9.5";
    now = kStart + 6.0;
    box->PollBitsync(1);
    EXPECT_TRUE(box->ReadoutsCurrent(1, 4.0));
    box->Entry(1).linkAnalysisWanted = false;  // no longer read
    // The last good read was at 6.0 s, so at 10.5 s it is 4.5 s old and over the limit of 4.0.
    // With the view off, this poll does not renew it.
    now = kStart + 10.5;
    box->PollBitsync(1);
    EXPECT_FALSE(box->ReadoutsCurrent(1, 4.0));
    // At 5.0 s the last read, made at 6.0 s, lies in the future. Its age is -1 s, which a bare
    // comparison with the upper limit would accept, so a negative age has to be refused too.
    now = kStart + 5.0;  // the clock stepped back past the read
    EXPECT_FALSE(box->ReadoutsCurrent(1, 4.0));
}

struct WallStepCase {
    const char* name;
    double wallAtStart;  // seconds into the year
    // The wall clock's steps, by seconds of steady time since the start.
    std::vector<std::pair<double, double>> steps;
};
class BoxWallClockSteps : public BoxTest, public ::testing::WithParamInterface<WallStepCase> {};

// The polls go on at their rates whatever the wall clock does; the records carry the wall time.
TEST_P(BoxWallClockSteps, SlowReadoutsKeepTheirRatesAndTheRecordsCarryTheWallTime) {
    const WallStepCase& c = GetParam();
    MakeBox(1);
    box->StartBox();
    ASSERT_TRUE(box->NetLink()->HasBuffers());
    box->Entry(0).linkAnalysisWanted = true;
    // Eight seconds of polls, one every 250 ms; the wall clock steps in the middle.
    for (int tick = 1; tick <= 32; ++tick) {
        const double elapsed = 0.25 * tick;
        now = kStart + elapsed;
        // Worked out afresh from the start at every tick, after which every step already reached
        // is added. Adding a step to the previous tick's value would apply it again on each tick.
        wall = c.wallAtStart + elapsed;
        for (const auto& [at, step] : c.steps) {
            if (elapsed >= at) wall += step;
        }
        box->PollBitsync(0);
        if (elapsed >= 2.0) {
            // From 2 s on the newest read is less than two seconds old at any tick, well within
            // the limit of 4. A box that measured the age on the wall clock would fail here as
            // soon as that clock jumped.
            EXPECT_TRUE(box->ReadoutsCurrent(0, 4.0)) << "at " << elapsed << " s";
        }
    }
    EXPECT_EQ(fake->Count("BitCount"), 8);
    EXPECT_EQ(fake->Count("BIT"), 4);
    EXPECT_EQ(fake->Count("ErrorCount"), 4);
    box->PublishStatus();
    // The record carries the stepped wall time. In the new_year case the last tick gives 366 *
    // 86400 - 3 + 8 - 365 * 86400 = 86405, five seconds into 1 January, as the first day of the
    // year starts at 86400 and not at 0.
    EXPECT_EQ(DecodeNetStatus(*box->NetLink()->StatusBuffer()).time, wall);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxWallClockSteps,
    ::testing::Values(WallStepCase{"summer_time_ends", 300 * 86400.0 + 3600, {{2.1, -3600.0}}},
                      // 23:59:57 on 31 December, then 00:00:00 on 1 January.
                      WallStepCase{"new_year", 366 * 86400.0 - 3, {{3.0, -365 * 86400.0}}},
                      WallStepCase{"a_day_forward_and_back", 100 * 86400.0, {{1.1, 86400.0}, {4.6, -86400.0}}},
                      WallStepCase{"a_day_back_and_forward", 100 * 86400.0, {{1.1, -86400.0}, {4.6, 86400.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A readout fails when the call fails and also when its text is not wholly a number: "1.2V" is
// refused although it starts with one, and so is an empty text. Both kinds of failure log the same
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxLinkAnalysis,
    ::testing::Values(
        ReadoutCase{"all_good", [](FakeCardScript&) {}, false, nullptr},
        ReadoutCase{"all_good_with_ber", [](FakeCardScript&) {}, true, nullptr},
        ReadoutCase{"bit_count", [](FakeCardScript& s) { s.bitCountOk = false; }, false,
                    "FAILED GetLinkAnalysisBitCountStatus()"},
        ReadoutCase{"bit_status", [](FakeCardScript& s) { s.bitOk = false; }, false, "FAILED GetBITStatus()"},
        ReadoutCase{"offset_call", [](FakeCardScript& s) { s.offsetOk = false; }, false,
                    "FAILED GetOffsetFrequencyStatus()"},
        ReadoutCase{"offset_empty_text", [](FakeCardScript& s) { s.offsetText = ""; }, false,
                    "FAILED GetOffsetFrequencyStatus()"},
        ReadoutCase{"voltage_not_a_number", [](FakeCardScript& s) { s.voltageText = "1.2V"; }, false,
                    "FAILED GetSignalVoltageStatus()"},
        ReadoutCase{"esno_garbage", [](FakeCardScript& s) { s.esnoText = "\x01\xff"; }, false,
                    "FAILED GetEstimatedEsNoStatus()"},
        ReadoutCase{"esno_call", [](FakeCardScript& s) { s.esnoOk = false; }, false,
                    "FAILED GetEstimatedEsNoStatus()"},
        ReadoutCase{"error_count", [](FakeCardScript& s) { s.errorCountOk = false; }, false,
                    "FAILED GetLinkAnalysisErrorCountStatus()"},
        ReadoutCase{"operational_with_ber", [](FakeCardScript& s) { s.operationalOk = false; }, true,
                    "FAILED GetLinkAnalysisOperationalStatus()"},
        ReadoutCase{"operational_not_asked_without_ber", [](FakeCardScript& s) { s.operationalOk = false; },
                    false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The flags of one setup, how the driver answers, and what must follow: the number of enable and
// disable calls, UsingFsp afterwards, and whether the failure line is logged.
struct FspCase {
    const char* name;
    bool fspOption, berTesting, extBer, usingFsp;
    bool sendOk, fspOk, simulation;
    int enables, disables;
    bool usingFspAfter;
    bool failedLine;
};
class BoxSendSetup : public BoxTest, public ::testing::WithParamInterface<FspCase> {};

TEST_P(BoxSendSetup, FspModeFollowsTheSetupAndFailuresAreLogged) {
    const FspCase& c = GetParam();
    if (c.simulation) WriteText(folder->Config("Tarn.Sim"), "");
    script.sendOk = c.sendOk;
    script.fspEnableOk = c.fspOk;
    script.fspDisableOk = c.fspOk;
    MakeBox(4);
    bitsyncsetupstruct& setup = box->Entry(3).setup;
    setup.FspOptionInstalled = c.fspOption;
    setup.BerTestingEnabled = c.berTesting;
    setup.ExtBerMode = c.extBer;
    setup.UsingFsp = c.usingFsp;
    box->SendBitsyncSetup(3, false, 0);

    EXPECT_EQ(fake->Count("Send"), 1);
    EXPECT_EQ(fake->Count("FspEnable"), c.enables);
    EXPECT_EQ(fake->Count("FspDisable"), c.disables);
    // UsingFsp is both input and result. The box clears it when FSP has to stay off or when the
    // card refuses, so that later polls do not ask for FSP counts. Without the option it is left
    // alone, and in simulation a refusal does not clear it.
    EXPECT_EQ(setup.UsingFsp, c.usingFspAfter);
    // Must be false again after a failed send too, because status records are held back while it
    // is set.
    EXPECT_FALSE(SetupInProgress);
    std::vector<LogLine> lines = Log();
    int at = FindLine(lines, "........setting up bitsync number 3");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[static_cast<size_t>(at)].code, 3);
    // The listing of the setup data must follow its heading line directly, with no other line
    // between them.
    EXPECT_EQ(lines[static_cast<size_t>(at) + 1].text, "The Setup Data Used is as follow:");
    EXPECT_EQ(FindLine(lines, "........FAILED setting up bitsync number 3") >= 0, c.failedLine);
}

// BER testing with the internal source excludes FSP, so such a setup sends a disable even though
// UsingFsp was set; the external mode leaves FSP on. When the setup itself is refused, neither FSP
// call is made and UsingFsp is cleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxSendSetup,
    ::testing::Values(
        // name, option, ber, extBer, usingFsp, sendOk, fspOk, sim -> enables, disables, usingFsp, failed
        FspCase{"no_option", false, false, false, true, true, true, false, 0, 0, true, false},
        FspCase{"fsp_on", true, false, false, true, true, true, false, 1, 0, true, false},
        FspCase{"fsp_off", true, false, false, false, true, true, false, 0, 1, false, false},
        FspCase{"internal_prn_forces_fsp_off", true, true, false, true, true, true, false, 0, 1, false, false},
        FspCase{"external_ber_keeps_fsp", true, true, true, true, true, true, false, 1, 0, true, false},
        FspCase{"fsp_refused_clears_using_fsp", true, false, false, true, true, false, false, 1, 0, false, true},
        FspCase{"fsp_refused_in_simulation", true, false, false, true, true, false, true, 1, 0, true, false},
        FspCase{"setup_refused", true, false, false, true, false, true, false, 0, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxTest, SetupForASlotOutsideTheInstalledOnesIsRefused) {
    MakeBox(2);
    // Slots 2 and 3 have entries but no bitsync behind them when two are installed, so the limit
    // is the installed count and not the size of the array.
    for (int slot : {2, 3, -1}) {
        box->SendBitsyncSetup(slot, false, 0);
        EXPECT_FALSE(SetupInProgress);
    }
    EXPECT_EQ(fake->Count("Send"), 0);
    std::vector<LogLine> lines = Log();
    EXPECT_EQ(CountLines(lines, "Invalid bitsync number to set up"), 3);
    EXPECT_EQ(lines[static_cast<size_t>(FindLine(lines, "Invalid bitsync number to set up"))].code, 2);
}

TEST_F(BoxTest, StatusRecordsGoOutWithConsecutiveSequenceNumbers) {
    int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(receiver, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // With a timeout, recv returns -1 when a record is missing, and the test fails instead of
    // blocking for ever.
    timeval timeout{2, 0};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(folder->statusPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Bound before the box sends anything. Datagrams then wait in the socket until the loop
    // further down reads them, while any sent earlier would be lost.
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    MakeBox(2);
    box->StartBox();
    ASSERT_NE(box->NetLink(), nullptr);
    ASSERT_TRUE(box->NetLink()->HasBuffers());
    box->Entry(1).state = kStateLockNoQuality;
    box->Entry(3).setup.BitRate = 777;

    box->PublishStatus();
    SetupInProgress = true;  // paused: nothing filled, no number used up
    box->PublishStatus();
    SetupInProgress = false;
    box->PublishStatus();
    ProgramClosing = true;
    box->PublishStatus();
    ProgramClosing = false;
    box->PublishStatus();

    std::vector<netstatusstruct> received;
    NetStatusBuffer buffer{};
    // Five calls were made and two were held back, so three records are due. They must carry 1, 2
    // and 3: a number used up by a held-back call would show as a gap.
    while (received.size() < 3) {
        ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
        ASSERT_EQ(n, static_cast<ssize_t>(kNetStatusSize)) << "no status record within 2 s";
        received.push_back(DecodeNetStatus(buffer));
    }
    ::close(receiver);
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].sequenceNumber, i + 1);
        EXPECT_EQ(received[i].hostId, 1u);
        EXPECT_EQ(received[i].bitsyncCount, 2);
        EXPECT_EQ(received[i].states[1], kStateLockNoQuality);
        EXPECT_EQ(received[i].setup[3].BitRate, 777u);  // all four slots, whatever the count
    }
}

struct RecordCase {
    const char* name;
    int32_t recordCount;
    int boxCountBefore;
    int expectedCount;
    bool countChanged;
};
class BoxTakesStatusRecord : public BoxTest, public ::testing::WithParamInterface<RecordCase> {};

// A remote box takes what its host sent: every slot's records whatever the count, which is cut
// to the four slots a box has.
TEST_P(BoxTakesStatusRecord, CopiesEverySlotAndBoundsTheCount) {
    const RecordCase& c = GetParam();
    // A remote box, with no driver, that starts with the case's count, so the return value can be
    // checked both for a count that changes and for one that stays.
    box = std::make_unique<boxclass>(CardDriverFactory{}, c.boxCountBefore, 2, nullptr, BoxPanelFactory{}, Clock());
    netstatusstruct record;
    record.bitsyncCount = c.recordCount;
    for (size_t slot = 0; slot < 4; ++slot) {
        // States 0, 1 and 2 go to the first slots and 42 to the last. The odd value must arrive
        // unchanged, as the box copies states without checking them against the known ones.
        record.states[slot] = static_cast<bitsyncstate>(slot == 3 ? 42 : slot);  // 42: outside the table
        record.status[slot].clockcount = 1000 + static_cast<uint32_t>(slot);
        record.status[slot].esno = 7.5 + static_cast<double>(slot);
        record.setup[slot].BitRate = 2000000 + static_cast<uint32_t>(slot);
        record.setup[slot].UsingFsp = slot == 1;
    }
    EXPECT_EQ(box->TakeStatusRecord(record), c.countChanged);
    EXPECT_EQ(box->BitsyncCount(), c.expectedCount);
    for (int slot = 0; slot < 4; ++slot) {
        const bitsyncentrystruct& entry = box->Entry(slot);
        EXPECT_EQ(entry.state, record.states[static_cast<size_t>(slot)]) << slot;
        EXPECT_EQ(entry.status, record.status[static_cast<size_t>(slot)]) << slot;
        EXPECT_EQ(entry.setup, record.setup[static_cast<size_t>(slot)]) << slot;
    }
}

// The change is judged on the count after it is cut: 6 becomes 4 and -1 becomes 0, and that result
// is compared with the count the box had.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxTakesStatusRecord,
    ::testing::Values(RecordCase{"two_of_none", 2, 0, 2, true}, RecordCase{"same_count", 3, 3, 3, false},
                      RecordCase{"six_installs_four", 6, 0, 4, true}, RecordCase{"negative_is_none", -1, 2, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// While something holds the user-interface thread, the heartbeat repeats the states of the last
// complete record, with the setups as they are, at each point of the 250 ms grid with the next
// sequence number.
TEST_F(BoxTest, HeartbeatRepeatsTheLastCompleteRecordWithGaplessNumbers) {
    int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(receiver, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    timeval timeout{2, 0};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(folder->statusPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    MakeBox(2);
    box->StartBox();
    // Sends nothing and uses no number, so the first record below still gets sequence number 1.
    box->PublishHeartbeat();  // nothing complete to repeat yet
    box->Entry(0).state = kStateSearch;
    box->PublishStatus();  // 1: SEARCH
    now += 0.1;
    box->PublishHeartbeat();  // too soon
    box->Entry(0).state = kStateLock;  // a poll under way
    box->Entry(1).setup.BitRate = 3'000'000;  // a setup on its way to the card
    // Steady time is now 0.27 s after the first record, past the grid point at 0.25 s. The earlier
    // call at 0.10 s came before that point and sent nothing.
    now += 0.17;
    box->PublishHeartbeat();  // 2: the last complete record, SEARCH
    now += 0.04;
    box->PublishStatus();  // 3: LOCK, the tick's record goes out whatever went before
    // This makes 0.58 s, more than a full period after the third record at 0.31 s, so a heartbeat
    // is due. Unlike PublishStatus, it is not held back by a setup in progress.
    now += 0.27;
    SetupInProgress = true;
    box->PublishHeartbeat();  // 4: LOCK, during a setup too
    SetupInProgress = false;
    now += 0.3;
    ProgramClosing = true;
    box->PublishHeartbeat();  // closing: nothing

    std::vector<netstatusstruct> received;
    NetStatusBuffer buffer{};
    while (received.size() < 4) {
        ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
        ASSERT_EQ(n, static_cast<ssize_t>(kNetStatusSize)) << "record " << received.size() + 1 << " missing";
        received.push_back(DecodeNetStatus(buffer));
    }
    // A shorter timeout for the check that nothing more arrives, since here the wait runs to its
    // end whenever the test passes.
    timeval brief{0, 200'000};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
    EXPECT_EQ(::recv(receiver, buffer.data(), buffer.size(), 0), -1) << "no fifth record";
    ::close(receiver);
    const bitsyncstate states[] = {kStateSearch, kStateSearch, kStateLock, kStateLock};
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].sequenceNumber, i + 1);
        EXPECT_EQ(received[i].states[0], states[i]) << i;
        // The bit rate was changed after the first record, so the second carries the new rate
        // beside the old SEARCH state. The heartbeat keeps the states of the last complete record
        // but takes the setups afresh.
        EXPECT_EQ(received[i].setup[1].BitRate == 3'000'000u, i > 0) << "setups go out as they are: " << i;
    }
    EXPECT_EQ(box->StatusSequence(), 4u);
}

// The run loop on the injected steady clock, in steps of 1 ms: the timer's ticks (each polls
// for pollMs, its waits running the pulse), and spans in which a card operation holds the loop
// (its waits run the pulse; pumping ones also let the timer's tick through, which cannot run).
struct GridHold {
    double from, to;  // seconds after the start
    bool pumps;
};
struct GridCase {
    const char* name;
    int pollMs;
    std::vector<GridHold> holds;
    int longTick;      // the tick that polls for 600 ms (the link analysis); -1: none
    double toleranceMs;  // how far an interval may be from the period
};
class BoxStatusGrid : public BoxTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(BoxStatusGrid, OneRecordPerGridPointWhateverHoldsTheLoop) {
    const GridCase& c = GetParam();
    MakeBox(2);
    box->StartBox();
    ASSERT_TRUE(box->NetLink()->HasBuffers());
    std::vector<double> sent;
    uint32_t lastSequence = 0;
    // Notices a new record by the sequence number in the status buffer and notes the simulated
    // time. It has to run after every call that may send, or two records would look like one; the
    // check for a step of exactly one catches that.
    auto observe = [&] {
        const uint32_t sequence = DecodeNetStatus(*box->NetLink()->StatusBuffer()).sequenceNumber;
        if (sequence == lastSequence) return;
        EXPECT_EQ(sequence, lastSequence + 1);
        lastSequence = sequence;
        sent.push_back(now);
    };
    const double period = boxclass::kStatusPeriodMs / 1000.0;
    double nextTick = kStart + period;  // the timer keeps the grid the box gives it
    // Sets the timer from the distance the box reports to its next grid point, so a late tick does
    // not push the later ones back.
    auto rearm = [&] { nextTick = now + box->MsToNextStatusPoint() / 1000.0; };
    // Waits of a card operation until `until`: the pulse runs every millisecond.
    auto waitUntil = [&](double until, bool pumps) {
        // Adding 0.001 over and over leaves small rounding errors. The margin keeps the wait from
        // taking one millisecond too many when now falls just short of the end.
        while (now < until - 1e-9) {
            now += 0.001;
            box->PublishHeartbeat();
            observe();
            // A tick that comes due inside a pumping operation cannot poll the cards. It only
            // gives a heartbeat and sets the timer again; in an operation that does not pump, the
            // tick stays due and runs once the operation ends.
            if (pumps && now >= nextTick - 1e-9) {
                box->PublishHeartbeat(true);  // the tick came through, but cannot run
                observe();
                rearm();
            }
        }
    };
    const double end = kStart + 6.0;
    int tick = 0;
    while (now < end) {
        const double elapsed = now - kStart;
        // The margin of 1e-6 must stay wider than the 1e-9 in waitUntil. Otherwise a hold that
        // ended a rounding error short of its end would be found again, the wait would return at
        // once without moving the clock, and this loop would never finish.
        auto hold = std::find_if(c.holds.begin(), c.holds.end(),
                                 [&](const GridHold& h) { return elapsed >= h.from && elapsed < h.to - 1e-6; });
        if (hold != c.holds.end()) {
            waitUntil(kStart + hold->to, hold->pumps);
        } else if (now >= nextTick - 1e-9) {
            // Tells the box that a tick has begun before the poll's waits run the heartbeat. The
            // tick's own record follows at its end, through PublishStatus.
            box->TickStarts();
            waitUntil(now + (tick == c.longTick ? 600 : c.pollMs) / 1000.0, false);
            box->PublishStatus();
            observe();
            ++tick;
            rearm();
        } else {
            now += 0.001;  // the loop is idle
        }
    }
    // With a poll of 52 ms the first record goes out at about 0.302 s. That leaves some 5.7 s, or
    // 22 whole periods of 250 ms, and so 23 records, give or take one for where the run stops.
    ASSERT_GE(sent.size(), 20u);
    // One record per point from the first on, none skipped, none doubled.
    EXPECT_NEAR(static_cast<double>(sent.size()), std::floor((end - sent.front()) / period) + 1, 1.0);
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_NEAR((sent[i] - sent[i - 1]) * 1000.0, boxclass::kStatusPeriodMs, c.toleranceMs)
            << "record " << i << " at " << sent[i] - kStart << " s";
    }
}

// The tolerance of 1.5 ms covers the 1 ms step of the loop. Where one tick polls for 600 ms,
// across two or more grid points, a record may also be late by the grace the box gives a running
// tick. The hold from 0.61 to 1.93 s spans over five periods in which no tick can poll.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxStatusGrid,
    ::testing::Values(GridCase{"ticks_only", 52, {}, -1, 1.5},
                      GridCase{"setups_without_pumping", 52, {{0.61, 1.93, false}, {2.4, 2.5, false}}, -1, 1.5},
                      GridCase{"setups_that_pump", 52, {{0.61, 1.93, true}, {3.1, 4.4, true}}, -1, 1.5},
                      GridCase{"a_long_tick", 52, {}, 5, boxclass::kTickGraceMs + 1.5},
                      GridCase{"a_long_tick_then_setups", 40, {{2.0, 3.3, false}}, 4, boxclass::kTickGraceMs + 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxTest, WithoutANetworkIdentityNothingIsFilledOrSent) {
    // Replaced again before StartBox, which creates the link. The link exists even so but has no
    // buffers, and the setup below must still reach the card.
    netclass::OverrideIdentity(NetIdentity{false, "", ""});
    MakeBox(2);
    box->StartBox();
    ASSERT_NE(box->NetLink(), nullptr);
    EXPECT_FALSE(box->NetLink()->HasBuffers());
    box->PublishStatus();
    box->SendBitsyncSetup(0, false, 0);
    EXPECT_EQ(box->StatusSequence(), 0u);
    EXPECT_EQ(fake->Count("Send"), 1);
}

// The real driver on the emulated parallel port with its four cards.
TEST_F(BoxTest, EmulatedCardsAreProbedAndTakeTheSetupSent) {
    // The driver is given the box's own entry array and works on those records directly. No clocks
    // are passed here, so the box uses its own.
    auto makeDriver = [](BoxEntryArray& entries) { return std::make_unique<qbsbriobitsyncclass>(entries); };
    box = std::make_unique<boxclass>(makeDriver, 4, 0, nullptr, BoxPanelFactory{});
    auto* driver = dynamic_cast<qbsbriobitsyncclass*>(box->Driver());
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->EmulatedPort(), nullptr);
    box->StartBox();
    // The demonstration box has the FSP option on slots 0 and 2.
    EXPECT_TRUE(box->Entry(0).setup.FspOptionInstalled);
    EXPECT_FALSE(box->Entry(1).setup.FspOptionInstalled);
    EXPECT_TRUE(box->Entry(2).setup.FspOptionInstalled);

    box->Entry(1).setup.BitRate = 5000000;
    box->SendBitsyncSetup(1, false, 0);
    // Compares what the emulated card parsed from the bytes it received, so the check covers the
    // whole way through the driver and the port and not just the entry.
    emulatedbitsynccard* card = driver->EmulatedPort()->Card(1);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->ParsedSetup().setup.BitRate, 5000000u);
    EXPECT_EQ(FindLine(Log(), "........FAILED setting up bitsync number 1"), -1);

    box->PollBitsync(1);
    EXPECT_EQ(CountLines(Log(), "FAILED GetBitsyncStatus() ... set to last status state"), 0);
    EXPECT_NE(box->Entry(1).state, kStateDoesNotExist);
}

// The real driver on two emulated cards whose clock runs with the driver's waits; the waits
// that let the user interface run process events, as they do in the program.
class BoxOnTwoCards : public BoxTest {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        auto makeDriver = [this](BoxEntryArray& entries) {
            auto port = std::make_unique<emulatedlptport>(cardClock);
            port->InstallCard(0, emulatedcardprofile{});
            port->InstallCard(1, emulatedcardprofile{});
            auto made = std::make_unique<qbsbriobitsyncclass>(entries, std::make_unique<emulatedlptbackend>(std::move(port)));
            // Stands in for the driver's real waits: the cards' clock moves on by the time asked
            // for, so nothing sleeps. When the wait is one that lets the user interface run,
            // pending events are processed too, and that is how a test gets its own code to run in
            // the middle of a card operation.
            made->SetWaitHook([this](int ms, bool pump) {
                cardClock->AdvanceMs(ms);
                if (pump) PumpingWait(0);
            });
            driver = made.get();
            return made;
        };
        box = std::make_unique<boxclass>(makeDriver, 2, 0, nullptr, BoxPanelFactory{}, Clock());
        // StartBox is not called in this fixture, so the port is opened and marked valid by hand
        // before a test talks to the cards.
        ASSERT_TRUE(driver->OpenGenIo(1, &LptPortBase));
        driver->LptValid = true;
        for (int slot = 0; slot < 2; ++slot) {
            box->Entry(slot).setup.FspOptionInstalled = false;
            // The rates differ, 1,000,000 and 1,111,111, so the two setups give different bytes
            // and a message that reached the wrong card would show.
            box->Entry(slot).setup.BitRate = 1'000'000 + 111'111 * static_cast<uint32_t>(slot);
        }
    }
    emulatedbitsynccard& Card(int slot) { return *driver->EmulatedPort()->Card(slot); }
    // The expected bytes come from the same encoder the program has, so the tests built on this
    // check that a message arrives whole at the right card, not that the encoding is right.
    std::vector<uint8_t> SetupBytes(int slot) {
        return FillInCommandAry(box->Entry(slot).setup, box->Entry(slot).QuickReactMode, false);
    }

    // Shared by the emulated port and the wait hook, so time that passes in a driver wait also
    // passes for the cards. TearDown destroys the box while this member still exists.
    std::shared_ptr<manualemulatedclock> cardClock = std::make_shared<manualemulatedclock>();
    qbsbriobitsyncclass* driver = nullptr;
};

// Bitsync 1 stops being ready once its setup has selected it; while the driver waits to try the
// first byte again, an event asks for the setup of bitsync 2. That setup runs once the first has ended, and
// each card receives exactly its own bytes.
TEST_F(BoxOnTwoCards, ASetupAskedForDuringAnothersWaitRunsAfterIt) {
    Card(0).Faults().readyPollsBeforeStall = 1;  // ready for its selection, then not
    bool asked = false;
    // A single shot of 0 ms does not run here but when events are next processed, which is inside
    // the driver's wait during the call below.
    QTimer::singleShot(0, [&] {
        asked = true;
        Card(0).Faults().readyPollsBeforeStall = -1;  // ready again for the next attempt
        box->SendBitsyncSetup(1, false, 0);
        EXPECT_TRUE(Card(1).Messages().empty()) << "the second setup ran inside the first";
    });
    box->SendBitsyncSetup(0, false, 0);
    EXPECT_TRUE(asked) << "no event ran during the wait";
    // The queued setup has not started when the first call returns; it needs the event loop, which
    // PumpUntil runs. Waiting for an empty queue alone would not do, as the operation could have
    // left the queue and still be running.
    EXPECT_EQ(box->QueuedCardOperations(), 1);
    EXPECT_TRUE(Card(1).Messages().empty());
    ASSERT_TRUE(PumpUntil([&] { return box->QueuedCardOperations() == 0 && !box->CardOperationRunning(); }));

    // Each card holds exactly one message. Bytes of the second setup mixed into the first, or a
    // repeated attempt recorded twice, would break the match.
    EXPECT_EQ(Card(0).Messages(), std::vector<std::vector<uint8_t>>{SetupBytes(0)});
    EXPECT_EQ(Card(1).Messages(), std::vector<std::vector<uint8_t>>{SetupBytes(1)});
    EXPECT_EQ(Card(0).ParsedSetup().setup.BitRate, 1'000'000u);
    EXPECT_EQ(Card(1).ParsedSetup().setup.BitRate, 1'111'111u);
    const std::vector<LogLine> lines = Log();
    // The driver's own retry line, once; both setups reported, neither failed, in the order asked.
    EXPECT_EQ(CountLines(lines, "Bitsync for card 1 Invalid bitsync strobe command..resending"), 1);
    const int first = FindLine(lines, "........setting up bitsync number 0");
    ASSERT_GE(first, 0);
    EXPECT_GT(FindLine(lines, "........setting up bitsync number 1"), first);
    EXPECT_EQ(FindLine(lines, "........FAILED setting up bitsync number 0"), -1);
    EXPECT_EQ(FindLine(lines, "........FAILED setting up bitsync number 1"), -1);
    EXPECT_FALSE(SetupInProgress);
}

// A poll asked for while a setup waits is queued the same way, and the setup's own nested calls
// are no such request: they run at once.
TEST_F(BoxOnTwoCards, APollDuringASetupsWaitRunsAfterItAndNestedWorkRunsAtOnce) {
    Card(1).Faults().readyPollsBeforeStall = 1;
    QTimer::singleShot(0, [&] {
        Card(1).Faults().readyPollsBeforeStall = -1;
        box->PollBitsync(0);
    });
    std::vector<int> order;
    // Three calls are made while this operation runs. The inner operation and the setup come from
    // its own body and finish in place, which gives 1, 2, 3; the poll comes from an event during
    // the setup's wait and stays queued until the outer operation has ended.
    box->RunCardOperation([&] {
        order.push_back(1);
        box->RunCardOperation([&] { order.push_back(2); });  // the operation's own: at once
        box->SendBitsyncSetup(1, false, 0);
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(box->QueuedCardOperations(), 1);
    // Counted before events are pumped, so the one extra message on card 0 can only come from the
    // queued poll. Card 1 still holds just its setup.
    const size_t requestsBefore = Card(0).Messages().size();
    ASSERT_TRUE(PumpUntil([&] { return box->QueuedCardOperations() == 0; }));
    EXPECT_EQ(Card(0).Messages().size(), requestsBefore + 1) << "the queued poll's status request";
    EXPECT_EQ(Card(1).Messages(), std::vector<std::vector<uint8_t>>{SetupBytes(1)});
}

}  // namespace
