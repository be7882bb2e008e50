// The host main window on the offscreen platform: start-up and closing, the run loop, the lamps,
// setup files, network commands, the single instance and the close on a signal.
#include "Common/emu/EmulatedLptPort.h"
#include "Common/alarms/ui/AlarmWindow.h"
#include "Common/app/BoxViewRules.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"
#include "Common/trends/ui/TrendWindow.h"
#include "HostApp/HostProgramInfo.h"
#include "HostApp/TarnHostMainUnit.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexBorAboutBoxUnit.h"
#include "tests/HostApp/HostWindowTestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

using namespace tarntest;

namespace {

// Registering from the initialiser of a namespace-scope constant runs before the tests start;
// GoogleTest takes ownership of the environment, so nothing here deletes it. Most tests below then
// go the same way: write the files in `folder` that the program reads, call `Start`, act on the
// window, and check widgets, driver calls, log lines and files. After `Start(true)` the tests
// watch `driver_` and steer it with `script`; the tests that cast the box's driver and reach its
// emulated cards use `Start(false)`.
auto* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST_F(HostWindowTest, ControlsCarryTheirNamesAndCaptions) {
    // The window is only constructed here: `FormCreate` is not called, so names, captions and
    // hidden lamps must all come from the constructor.
    window = std::make_unique<TBrioHostMainForm>();
    const std::pair<const char*, const char*> labels[] = {
        {"Panel6", "Bitsync Setup"},   {"Panel1", "Bitsync 1 Not Installed"}, {"Panel4", "Bitsync 4 Not Installed"},
        {"Label1", "Extended Functions"}, {"Label4", "Network Info"},      {"Label2", "Host Name"},
        {"Label3", "IP Address"},      {"Label5", "Bitsync Status Scan"},  {"Label6", "Lock State"},
        {"LabelBsLockLabel", "B/S"},   {"LabelFsLockLabel", "F/S"},        {"Panel5", "Bitsync FSP / BER History"}};
    for (const auto& [name, caption] : labels) {
        // The lookup goes by object name and type together. The assertion has to stop the test on
        // null, because the next line dereferences the label.
        QLabel* label = Find<QLabel>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text().toStdString(), caption) << name;
    }
    for (const char* name : {"ShapeBsLock1", "ShapeFsLock4", "Shape1", "Shape4"}) {
        TarnLedShape* lamp = Find<TarnLedShape>(name);
        ASSERT_NE(lamp, nullptr) << name;
        // `isHidden` reports the widget's own hidden flag. `isVisible` would prove nothing at this
        // point, since it is false for every child of a window that has not been shown.
        EXPECT_TRUE(lamp->isHidden()) << name;
    }
    // Tab indexes count from 0 and the captions from 1, so index 3 carries "B/S 4".
    EXPECT_EQ(window->View().PageControlBsSetup->tabText(0).toStdString(), "B/S 1");
    EXPECT_EQ(window->View().PageControlFspHistory->tabText(3).toStdString(), "B/S 4");
    EXPECT_EQ(window->TimerData->interval(), 250);
    EXPECT_EQ(window->SaveAs1->text().toStdString(), "Save &As");
    EXPECT_EQ(window->MenuComm232->text().toStdString(), "RS-232");

    // The window opens centred on the screen.
    window->show();
    // Centres are whole pixels, so rounding can move each axis by one. The limit of 2 is on the
    // sum of both axes: an offset of (1, -1) passes, (2, 1) gives 3 and fails.
    const QPoint offCentre = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
}

// The menu items both programs have and the host's own, each in its menu and place.
TEST_F(HostWindowTest, MenuItemsStandInTheirMenusInOrder) {
    window = std::make_unique<TBrioHostMainForm>();
    // Turns a menu into a list of "objectName text" strings without its separators. For an entry
    // that opens a submenu the name comes from the QMenu, not from its action, which gives
    // "MenuColors Colors" and matches the name the menus are looked up by below.
    const auto items = [](const QList<QAction*>& actions) {
        QStringList shown;
        for (QAction* action : actions) {
            if (action->isSeparator()) continue;
            shown << (action->menu() ? action->menu()->objectName() : action->objectName()) + " " + action->text();
        }
        return shown;
    };
    QStringList bar;
    for (QAction* action : window->menuBar()->actions()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{"&File", "Config", "View", "Reload", "About"}));
    // The bar comparison covers texts only, and neither of these two entries appears in the table
    // of menus, so their object names are checked separately.
    EXPECT_EQ(window->MenuReload->objectName(), "MenuReload");
    EXPECT_EQ(window->About1->objectName(), "About1");
    const std::pair<const char*, QStringList> menus[] = {
        {"File1", {"Save1 &Save", "SaveAs1 Save &As", "Recall1 &Recall"}},
        {"Config1",
         {"MenuNumberofBitsyncs Number of Bitsyncs", "MenuColors Colors", "MenuAlarmLimits Alarm Limits",
          "MenuCommMethod Comm Method"}},
        {"MenuColors", {"MenuBackgroundColor Background", "MenuDataColor Data", "MenuLabelColor Labels"}},
        {"MenuCommMethod", {"MenuCommLPT LPT", "MenuComm232 RS-232"}},
        {"MenuView", {"MenuTrends Trends", "MenuAlarms Alarms"}}};
    for (const auto& [name, expected] : menus) {
        QMenu* menu = Find<QMenu>(name);
        ASSERT_NE(menu, nullptr) << name;
        // List equality compares element by element, so an entry that is missing, added, renamed
        // or moved fails here.
        EXPECT_EQ(items(menu->actions()), expected) << name;
    }
}

TEST_F(HostWindowTest, AboutShowsTheHostsTextsAndViewsTheLogBeingWritten) {
    Installed(1);
    Start(false);
    const std::string viewer = folder->path + "/viewer.sh";
    const std::string calls = folder->path + "/viewer.calls";
    // The script appends its arguments to a file the test can read, then stays alive. `exec`
    // replaces the shell with `sleep`, so the started process keeps its pid and is itself the one
    // to be ended, with no child left behind.
    WriteText(viewer, "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexec sleep 30\n");
    ::chmod(viewer.c_str(), 0755);
    // Copying the configuration in force and changing a single field leaves the other settings as
    // they were.
    PlatformConfig config = ThePlatformConfig();
    config.LogViewer = viewer;
    SetPlatformConfig(config);
    // The callback works on the open About box and has to close it itself with the click on OK.
    // The check after the call then sees the state once the box has gone.
    EXPECT_TRUE(dialogs.OpensAbout(*window->About1, "Version 1.49", [&](TVexBorAboutBoxForm& about) {
        // `isVisibleTo` asks whether the label would show if the box did, so the result does not
        // depend on whether the box is on screen yet.
        EXPECT_FALSE(about.LabelComments->isVisibleTo(&about));
        about.ViewLogsButton->click();
        // The script runs in another process, so its output appears some time after the click.
        // Waiting for the whole line, newline included, avoids accepting a half-written path.
        EXPECT_TRUE(PumpUntil([&] { return ReadText(calls) == LogPath() + "\n"; })) << ReadText(calls);
        EXPECT_NE(LogViewerProcess().pid, 0);
        about.OKButton->click();
    }));
    EXPECT_EQ(LogViewerProcess().pid, 0) << "closing the About box ends the viewer";
    Close();
}

TEST_F(HostWindowTest, StartUpAndClosingLinesComeInOrderOnEmulatedCards) {
    Installed(4);
    Start(false);
    EXPECT_EQ(window->Box()->BitsyncCount(), 4);
    EXPECT_FALSE(dialogs.Shown("No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on main menu"));
    Close();

    const std::vector<LogLine> lines = Log();
    // Each pair is a log text and the code logged with it. The setup lines carry the slot number,
    // 0 to 3, while the start and end lines of InitProgram and CloseProgram carry 255.
    const std::vector<std::pair<std::string, int>> expected = {
        {"------------------PROGRAM START--------------------", 0},
        {"Program Version 1.49", 0},
        {">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<", 0},
        {">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<", 0},
        {"-----START InitProgram-----", 255},
        {"........setting up bitsync number 0", 0},
        {"........setting up bitsync number 1", 1},
        {"........setting up bitsync number 2", 2},
        {"........setting up bitsync number 3", 3},
        {"-----END InitProgram-----", 255},
        {"-----START CloseProgram-----", 255},
        {"-----END CloseProgram-----", 255},
        {"------------------PROGRAM END--------------------", 0}};
    // `at` is where the next search begins. A line found at index 5 moves it to 6, so the expected
    // lines must come in this order, while other lines may stand between them.
    int at = 0;
    for (const auto& [text, code] : expected) {
        int found = FindLine(lines, text, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << text;
        EXPECT_EQ(lines[static_cast<size_t>(found)].code, code) << text;
        at = found + 1;
    }
    EXPECT_EQ(CountLines(lines, "........FAILED setting up bitsync number 0"), 0);
    // The whole file is compared, so key order and CRLF line ends are part of what is checked.
    EXPECT_EQ(ReadText(folder->Config("HostConfig.cfg")), "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=NO\r\n");
    EXPECT_TRUE(std::filesystem::exists(folder->Config("UserOptions.opt")));
    EXPECT_TRUE(std::filesystem::exists(folder->Config("LastSetup.last")));
}

// The debug options and the simulation marker are read once, as the box is built: the banner
// comes once, between the start of the initialisation and the first setup.
TEST_F(HostWindowTest, DebugOptionsAndSimulationMarkerAreReadOnceWhenTheBoxIsBuilt) {
    // Both files must be in place before `Start`, because they are read while the box is being
    // built; written later they would have no effect on this run.
    WriteText(folder->Config("Tarn.Debug"), "[KIND OF LOGGING]\r\nDebugPrnStuff=YES\r\n");
    // The marker is an empty file: its presence alone turns simulation on.
    WriteText(folder->Config("Tarn.Sim"), "");
    Installed(2);
    Start(false);
    EXPECT_TRUE(SimulationMode);
    EXPECT_TRUE(DebugOptions.DebugPrnStuff);
    Close();

    const std::vector<LogLine> lines = Log();
    const std::string banner = "--------=============   DEBUG LOG ENTRIES ENABLED  ============--------";
    EXPECT_EQ(CountLines(lines, banner), 1);
    const int at = FindLine(lines, banner);
    EXPECT_LT(FindLine(lines, "-----START InitProgram-----"), at);
    EXPECT_GT(FindLine(lines, "........setting up bitsync number 0", at), at);
    // The hint must be the very next line after the banner, hence a fixed index and not another
    // search.
    EXPECT_EQ(lines[static_cast<size_t>(at) + 1].text,
              "  Remove the file " + folder->Config("Tarn.Debug") + " to get back to normal log entries");
}

// One HostConfig.cfg and what comes of it: `count` is the number of bitsyncs after the configured
// value has been limited, and `message` tells whether the operator is told that none are assigned.
struct CountCase {
    const char* name;
    const char* hostConfig;  // nullptr: no file
    int count;
    bool message;
};
class HostWindowCount : public HostWindowTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(HostWindowCount, ConfiguredCountAndTheNoBitsyncsMessage) {
    const CountCase& c = GetParam();
    if (c.hostConfig) WriteText(folder->Config("HostConfig.cfg"), c.hostConfig);
    Start(true);
    EXPECT_EQ(window->ConfiguredBitsyncCount(), c.count);
    EXPECT_EQ(window->Box()->BitsyncCount(), c.count);
    // Comparing with the flag checks both directions: the message must appear when the count ends
    // at 0 and must stay away otherwise.
    EXPECT_EQ(dialogs.Shown("No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on main menu"), c.message);
    for (int slot = 0; slot < 4; ++slot) {
        // The visible tabs are the first `count` ones. With a count of 4 all of them show, with 0
        // none does.
        EXPECT_EQ(window->View().PageControlBsSetup->isTabVisible(slot), slot < c.count) << slot;
    }
}

// The count is held within 0 to 4: 7 becomes 4, -2 becomes 0, and a missing file counts as 0. The
// last argument names each case; GoogleTest needs these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostWindowCount,
                         ::testing::Values(CountCase{"no_file", nullptr, 0, true},
                                           CountCase{"zero", "[Common Area]\r\nNum Bitsyncs=0\r\n", 0, true},
                                           CountCase{"seven", "[Common Area]\r\nNum Bitsyncs=7\r\n", 4, false},
                                           CountCase{"minus_two", "[Common Area]\r\nNum Bitsyncs=-2\r\n", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `polled` lists the slot expected at each tick, and its length also sets how many ticks the test
// runs.
struct ScanCase {
    int count;
    std::vector<int> polled;
    bool scanPanel;
};
class HostWindowScan : public HostWindowTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(HostWindowScan, EachTickPollsTheNextInstalledSlot) {
    const ScanCase& c = GetParam();
    Installed(c.count);
    Start(true);
    // Drops whatever the start-up recorded, so that the comparison at the end covers the ticks
    // alone.
    driver_->polledSlots.clear();
    for (size_t tick = 0; tick < c.polled.size(); ++tick) {
        window->TimerTick();
        const int slot = driver_->polledSlots.back();
        for (int i = 0; i < 4; ++i) {
            // Exactly one of the four scan lamps is on after a tick, the one of the slot just
            // polled. The B/S lamps differ: one for each configured bitsync, whichever slot was
            // polled.
            EXPECT_EQ(!window->View().Shape[static_cast<size_t>(i)]->isHidden(), i == slot) << "tick " << tick;
            EXPECT_EQ(!window->View().ShapeBsLock[static_cast<size_t>(i)]->isHidden(), i < c.count);
        }
    }
    EXPECT_EQ(driver_->polledSlots, c.polled);
    EXPECT_EQ(!window->View().PanelStatusScan->isHidden(), c.scanPanel);
    EXPECT_EQ(!window->View().PanelBsLockState->isHidden(), c.count > 0);
}

// With 3 bitsyncs the ticks go 0, 1, 2 and start again at 0; seven ticks show the wrap twice. With
// none configured slot 0 is still polled on each tick. The scan panel stays hidden for counts 0
// and 1 and shows for 3 and 4.
INSTANTIATE_TEST_SUITE_P(Cases, HostWindowScan,
                         ::testing::Values(ScanCase{0, {0, 0, 0}, false}, ScanCase{1, {0, 0, 0}, false},
                                           ScanCase{3, {0, 1, 2, 0, 1, 2, 0}, true},
                                           ScanCase{4, {0, 1, 2, 3, 0, 1}, true}),
                         [](const auto& info) { return "count_" + std::to_string(info.param.count); });

// `bs` and `fs` are the expected lamp colours. `fs` counts only when `fsVisible` is true; the
// other cases leave it as an invalid default QColor.
struct LampCase {
    const char* name;
    bitsyncstate state;
    bool usingFsp;
    uint8_t frameLocked;
    QColor bs;
    bool fsVisible;
    QColor fs;
};
class HostWindowLamps : public HostWindowTest, public ::testing::WithParamInterface<LampCase> {};

TEST_P(HostWindowLamps, LockStateLampsFollowStateAndFrameSync) {
    const LampCase& c = GetParam();
    Installed(1);
    Start(true);
    // The script and the record are changed after the start, so the colours checked below come
    // from the one tick that follows. One tick is enough, as the only card is polled every time.
    script.stateToReport = c.state;
    script.framesynclocked = c.frameLocked;
    window->Box()->Entry(0).setup.UsingFsp = c.usingFsp;
    window->TimerTick();
    EXPECT_EQ(window->View().ShapeBsLock[0]->BrushColor(), c.bs);
    EXPECT_EQ(!window->View().ShapeFsLock[0]->isHidden(), c.fsVisible);
    EXPECT_EQ(!window->View().LabelFsLockLabel->isHidden(), c.fsVisible);
    // The colour of a hidden F/S lamp is left unchecked, because the case gives no expectation for
    // it.
    if (c.fsVisible) {
        EXPECT_EQ(window->View().ShapeFsLock[0]->BrushColor(), c.fs);
    }
}

// The two FSP cases differ in the frame sync flag alone: 0 gives a blue F/S lamp, 1 a lime one,
// and the B/S lamp stays lime in both. State 42 stands for any value outside the state table and
// must fall back to red.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostWindowLamps,
    ::testing::Values(LampCase{"lock_lime", kStateLock, false, 0, QColor(0, 255, 0), false, QColor()},
                      LampCase{"missing_gray", kStateDoesNotExist, false, 0, QColor(128, 128, 128), false, QColor()},
                      LampCase{"lock_no_quality_yellow", kStateLockNoQuality, false, 0, QColor(255, 255, 0), false,
                               QColor()},
                      LampCase{"fsp_searching_blue", kStateLock, true, 0, QColor(0, 255, 0), true, QColor(0, 0, 255)},
                      LampCase{"fsp_locked_lime", kStateLock, true, 1, QColor(0, 255, 0), true, QColor(0, 255, 0)},
                      LampCase{"state_out_of_table_red", 42, false, 0, QColor(255, 0, 0), false, QColor()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostWindowTest, CaptionShowsVersionSimulationAndEditedMark) {
    WriteText(folder->Config("Tarn.Sim"), "");
    Installed(1);
    Start(true);
    // The caption ends in two spaces because the setup name would follow them, and no setup file
    // is current in this run.
    EXPECT_EQ(window->windowTitle().toStdString(), "TARN Host  Ver 1.49  SIMULATION  ");
    window->SetEdited(true);
    // The caption is rebuilt by an explicit call here; the test does not rely on `SetEdited` to
    // redraw it.
    window->UpdateCaption();
    EXPECT_EQ(window->windowTitle().toStdString(), "*TARN Host  Ver 1.49  SIMULATION  ");
}

TEST_F(HostWindowTest, PanelChangeReachesTheEmulatedCardAndClosingKeepsIt) {
    Installed(2);
    Start(false);
    // The box hands out its driver through a more general type. The cast reaches the class that
    // owns the emulated port, and the null checks end the test if the run uses another driver.
    auto* driver = dynamic_cast<qbsbriobitsyncclass*>(window->Box()->Driver());
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->EmulatedPort(), nullptr);
    // Cards are numbered from 0 here, so this is the card of bitsync 2, the same one as `Entry(1)`
    // below.
    emulatedbitsynccard* card = driver->EmulatedPort()->Card(1);
    ASSERT_NE(card, nullptr);
    // The start-up has already sent setups to the cards, so the test counts from this value and
    // not from 0.
    const int taken = card->SetupsTaken();

    // The setup panel changes the record and reports the change to the window (720).
    window->Box()->Entry(1).setup.BitRate = 3000000;
    SendMainWindowMessage(SetupChangedMessage, 1, 1);
    EXPECT_EQ(card->SetupsTaken(), taken + 1);
    // This reads the setup as the card parsed it, so the rate has gone through the encoding and
    // the emulated port and was not merely copied from the record.
    EXPECT_EQ(card->ParsedSetup().setup.BitRate, 3000000u);
    EXPECT_TRUE(window->Edited());
    EXPECT_EQ(window->windowTitle().toStdString(), "*TARN Host  Ver 1.49  ");
    // The flag must be clear again once the change has been handled; left set, it would mean a
    // setup that never ended.
    EXPECT_FALSE(SetupInProgress);

    // Closing with an edit and no current file keeps the setup as DefaultSetup.TARNB.
    Close();
    const std::string defaultFile = folder->path + "/DefaultSetup.TARNB";
    ASSERT_TRUE(std::filesystem::exists(defaultFile));
    std::string last;
    // The last-setup file must name the default file, so that the next start finds the setup kept
    // at the close.
    ASSERT_TRUE(ReadProfileString(folder->Config("LastSetup.last"), "Common Area", "Last Setup File", last));
    EXPECT_EQ(last, defaultFile);
    uint32_t rate = 0;
    // The section name counts bitsyncs from 1, so slot 1 is "Bitsync Number 2". The box number,
    // counted from 0, runs straight into that text without a space.
    ASSERT_TRUE(ReadProfileUnsigned(defaultFile, "VOR Box 0Bitsync Number 2", "BitRate", 10, rate));
    EXPECT_EQ(rate, 3000000u);
}

TEST_F(HostWindowTest, LastSetupComesBackAtStartUp) {
    Installed(2);
    Start(true);
    window->Box()->Entry(0).setup.BitRate = 1234567;
    // File dialogs are answered from this queue, so the choice must be in it before `SaveAs1Click`
    // asks for one.
    dialogs.fileChoices.push_back(folder->path + "/Setup/Night Shift.TARNB");
    window->SaveAs1Click();
    Close();
    // The first window is destroyed before the second start, so the rate, the file name and the
    // caption seen afterwards can only come from the files it left.
    window.reset();

    Start(true);
    EXPECT_EQ(window->Box()->Entry(0).setup.BitRate, 1234567u);
    EXPECT_EQ(window->CurrentSetupFile(), folder->path + "/Setup/Night Shift.TARNB");
    // The caption shows the file name without folder and extension, and no star, since a restored
    // setup is not an edit.
    EXPECT_EQ(window->windowTitle().toStdString(), "TARN Host  Ver 1.49  Night Shift");
    ASSERT_FALSE(driver_->sentSetups.empty());
    // The first setup sent must already hold the restored rate. Sending defaults first and the
    // stored values after them would fail here.
    EXPECT_EQ(driver_->sentSetups.front().BitRate, 1234567u);
}

// A last-setup file as the host leaves it, or as a copy from another PC or a hand edit leaves it:
// the setup-file name is read on its own, so a name whose file is gone is written back at the
// close, and a file without the box's sections still makes its named file current.
struct HostLastSetupCase {
    const char* name;
    bool sections;  // the file holds the four sections of box 0
    bool named;     // the file names Setup/Day.TARNB
    bool namedFileThere;
};
// GoogleTest finds this overload by argument lookup and prints the case name. Without it the
// struct would be printed as raw bytes, with pointer values that change from run to run.
void PrintTo(const HostLastSetupCase& c, std::ostream* out) { *out << c.name; }
class HostStartUp : public HostWindowTest, public ::testing::WithParamInterface<HostLastSetupCase> {};

TEST_P(HostStartUp, RestoresTheSetupsAndKeepsTheSetupFileName) {
    const HostLastSetupCase& c = GetParam();
    Installed(1);
    const std::string day = folder->path + "/Setup/Day.TARNB";
    // An empty file is enough, because the start-up needs the named file only to exist: the setups
    // themselves come from the last-setup file.
    if (c.namedFileThere) WriteText(day, "");
    const std::string last = folder->Config("LastSetup.last");
    // The name is written first and the sections are saved into the same file afterwards, so the
    // save must leave the [Common Area] section in place.
    if (c.named) WriteText(last, "[Common Area]\r\nLast Setup File=" + day + "\r\n");
    if (c.sections) {
        BoxEntries entries{};
        // All four entries get valid defaults before they are saved. The one changed rate in slot
        // 0 then marks the setup as coming from the file.
        for (bitsyncentrystruct& entry : entries) SetDefaultBitsyncSetup(0, entry.setup);
        entries[0].setup.BitRate = 1234567;
        ASSERT_TRUE(SaveBoxSetupFile(false, last, "", 0, entries));
    }

    Start(true);
    // The conditional covers the whole comparison value: the path is current only if it is both
    // named and present. In "named_file_gone" nothing is current, yet the name must still be kept
    // below.
    EXPECT_EQ(window->CurrentSetupFile(), c.named && c.namedFileThere ? day : "");
    // Both sides are truth values. Without the sections the rate only has to differ from 1234567,
    // so the test does not depend on what the default is.
    EXPECT_EQ(window->Box()->Entry(0).setup.BitRate == 1234567u, c.sections);

    // A run without a save or a recall writes the name back as it found it.
    Close();
    // Starting from a text that no case expects makes sure the compared value was really read from
    // the file.
    std::string kept = "unset";
    ASSERT_TRUE(ReadProfileString(last, "Common Area", "Last Setup File", kept));
    EXPECT_EQ(kept, c.named ? day : "");
}

INSTANTIATE_TEST_SUITE_P(LastSetupFiles, HostStartUp,
                         ::testing::Values(HostLastSetupCase{"sections_and_name", true, true, true},
                                           HostLastSetupCase{"named_file_gone", true, true, false},
                                           HostLastSetupCase{"name_without_sections", false, true, true},
                                           HostLastSetupCase{"no_name", true, false, false},
                                           HostLastSetupCase{"no_file", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostWindowTest, SaveToAReadOnlyFileIsRefusedAndWritesNothing) {
    Installed(1);
    Start(true);
    const std::string file = folder->path + "/Setup/MixedCase.TARNB";
    dialogs.fileChoices.push_back(file);
    // Marked as edited first, so that the check after the save proves that saving clears the mark.
    window->SetEdited(true);
    window->SaveAs1Click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].initialFolder, folder->path + "/Setup/");
    EXPECT_EQ(window->CurrentSetupFile(), file);  // the chosen path as it is, not upper-cased
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(window->Edited());

    // Both files are recorded before the refused save, because neither may change.
    const std::string before = ReadText(file);
    const std::string lastBefore = ReadText(folder->Config("LastSetup.last"));
    ::chmod(file.c_str(), 0444);
    // A new rate in memory makes the comparisons meaningful: had either file been written after
    // all, its contents would now differ.
    window->Box()->Entry(0).setup.BitRate = 999;
    window->SetEdited(true);
    // Save goes to the current file, which the Save As above has set, so no second file choice is
    // queued.
    window->Save1Click();
    EXPECT_TRUE(dialogs.Shown("The file is set to Read Only.  Fix it before saving the file"));
    EXPECT_EQ(ReadText(file), before);
    // A refusal over a read-only file stops before the last-setup file is touched. The next test
    // shows the other case, where the write itself fails and the last-setup file is still brought
    // up to date.
    EXPECT_EQ(ReadText(folder->Config("LastSetup.last")), lastBefore);
    EXPECT_TRUE(window->Edited());
    ::chmod(file.c_str(), 0644);
}

// A save the disk refuses (here: a folder where the setup file should be) tells the operator
// why, keeps the setup marked as edited, and still keeps the setups in the last-setup file.
TEST_F(HostWindowTest, ASaveThatCannotBeWrittenSaysWhyAndKeepsTheEditedMark) {
    Installed(1);
    Start(true);
    const std::string file = folder->path + "/Setup/Blocked.TARNB";
    // A folder of the same name makes opening the file fail with the system's "Is a directory"
    // error, which the message must pass on to the operator.
    ASSERT_TRUE(std::filesystem::create_directory(file));
    dialogs.fileChoices.push_back(file);
    window->Box()->Entry(0).setup.BitRate = 777000;
    window->SetEdited(true);
    window->SaveAs1Click();
    const std::string why = "Could not write " + file + ": Is a directory";
    EXPECT_TRUE(dialogs.Shown(why));
    EXPECT_TRUE(window->Edited());
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // The same text must also be in the log, so the reason is still there after the dialog has
    // been closed.
    EXPECT_GE(FindLine(Log(), why), 0);
    EXPECT_NE(ReadText(folder->Config("LastSetup.last")).find("BitRate=777000"), std::string::npos);
}

// "RS-232" writes the configuration before its dialog opens; a cancelled dialog still restarts
// every installed card's link and sends the setups through the card objects that answer.
TEST_F(HostWindowTest, CommMethodRs232RestartsTheLinksEvenWhenItsDialogIsCancelled) {
    Installed(2);
    Start(true);
    // Makes the card objects answer, so that the setups have somewhere to go over the links.
    script.cardCommOk = true;
    // The baselines leave out link calls made during the start-up; the differences below belong to
    // the menu click alone.
    const int kills = driver_->Count("KillComm"), inits = driver_->Count("InitComm");
    // This runs while the dialog is open. It only reads the file and returns without accepting, so
    // the dialog ends as cancelled.
    dialogs.onModal = [&](QDialog&) {
        EXPECT_NE(ReadText(folder->Config("HostConfig.cfg")).find("gComVia232=YES"), std::string::npos)
            << "written before the dialog opens";
    };
    window->MenuComm232Click();
    EXPECT_TRUE(gComVia232);
    // Two installed cards, each link restarted twice, make 4 calls.
    EXPECT_EQ(driver_->Count("KillComm") - kills, 4) << "two restarts of two links";
    EXPECT_EQ(driver_->Count("InitComm") - inits, 4);
    // Probes and link setups are compared without a baseline: the start in LPT mode must not have
    // made any, so the 2 are one for each card.
    EXPECT_EQ(driver_->Count("CardProbe"), 2);
    EXPECT_EQ(driver_->Count("CardSend"), 2);
    EXPECT_FALSE(SetupInProgress);
}

// The operator notices, as the window would show them.
std::vector<std::string> gNotices;
// The notice hook is given a plain function, which cannot hold state of its own, so the texts go
// into a variable at namespace scope.
void RecordNotice(const std::string&, const std::string& text) { gNotices.push_back(text); }

struct SerialNoticeCase {
    const char* name;
    bool startInRs232;
    bool switchToRs232;  // "Comm Method" > "RS-232" after the start
    bool shown;
};
class HostSerialNotices : public HostWindowTest, public ::testing::WithParamInterface<SerialNoticeCase> {
protected:
    // The hook and the collected texts outlive a single test. Both are reset here, or later tests
    // would go on recording and would start with old notices in the list.
    void TearDown() override {
        SetOperatorNotice(nullptr);
        gNotices.clear();
        HostWindowTest::TearDown();
    }
};

// COM ports that cannot be opened: in LPT mode the start-up only logs them, as no card is
// reached through them; in RS-232 mode, and from "Comm Method", the operator sees them.
TEST_P(HostSerialNotices, ConnectFailuresAreShownOnlyWhereTheCardsUseTheirPorts) {
    const SerialNoticeCase& c = GetParam();
    std::string devices = "[Devices]\r\nLptPort=emulated\r\n";
    // All four ports lead to a device that does not exist, so each attempt to open one fails,
    // whatever hardware the test machine has.
    for (int port = 1; port <= 4; ++port)
        devices += "COM" + std::to_string(port) + "=" + folder->path + "/no-such-tty\r\n";
    std::string platform = ReadText(folder->Config("Platform.cfg"));
    // Replaces everything ahead of the [Network] section with the new device list. The network
    // part, with its ports for this run, stays as it was.
    platform.replace(0, platform.find("[Network]"), devices);
    WriteText(folder->Config("Platform.cfg"), platform);
    WriteText(folder->Config("HostConfig.cfg"), std::string("[Common Area]\r\nNum Bitsyncs=2\r\ngComVia232=") +
                                                    (c.startInRs232 ? "YES" : "NO") + "\r\n");
    // Installed before `Start`, because the notices of the "rs232_start" case are raised during
    // the start-up itself.
    SetOperatorNotice(&RecordNotice);
    Start(false);
    if (c.switchToRs232) window->MenuComm232Click();

    // The log must name both ports in every case, including the one where the operator is shown
    // nothing. Two bitsyncs are configured, so ports 1 and 2 are the ones tried.
    EXPECT_GE(FindLine(Log(), "Failed to connect serial port 1"), 0);
    EXPECT_GE(FindLine(Log(), "Failed to connect serial port 2"), 0);
    if (c.shown) {
        EXPECT_NE(std::find(gNotices.begin(), gNotices.end(), "Failed to connect serial port 1"), gNotices.end());
    } else {
        // The streamed text is evaluated only if the check fails, and then the list holds at least
        // one notice, so `front()` is valid.
        EXPECT_TRUE(gNotices.empty()) << gNotices.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostSerialNotices,
                         ::testing::Values(SerialNoticeCase{"lpt_start", false, false, false},
                                           SerialNoticeCase{"rs232_start", true, false, true},
                                           SerialNoticeCase{"lpt_start_then_comm_method_rs232", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `act` is the operator's action, and the two counts are what it alone adds. The setup that it
// interrupts is counted separately in the test.
struct CardActionCase {
    const char* name;
    std::function<void(TBrioHostMainForm&, ScriptedDialogs&, const std::string& setupFile)> act;
    // What the action sends to the cards: complete setups, setups over the RS-232 links.
    int setups;
    int linkSetups;
};
class HostCardActionDuringASetup : public HostWindowTest, public ::testing::WithParamInterface<CardActionCase> {};

// An operator's action that needs the cards, made while a setup waits for its card (the
// driver's waits let events through): it is carried out after the setup has ended, never
// inside it, and never dropped.
TEST_P(HostCardActionDuringASetup, RunsAfterTheSetupHasEnded) {
    const CardActionCase& c = GetParam();
    Installed(2);
    Start(true);
    script.cardCommOk = true;
    // The file is made for every case though only "recall" reads it; it holds the box's present
    // setups, so recalling it is valid.
    BoxEntryArray entries = window->Box()->Entries();
    const std::string setupFile = folder->path + "/Setup/Other.TARNB";
    ASSERT_TRUE(SaveBoxSetupFile(false, setupFile, "", 0, entries));
    const int setupsBefore = driver_->Count("Send");
    bool acted = false;
    // Called from inside the driver's calls. `acted` limits it to the first "Send"; otherwise the
    // setups sent by the action would trigger the action again.
    script.during = [&](const std::string& call) {
        if (call != "Send" || acted) return;
        acted = true;
        // The action is posted as an event and not called directly. It is delivered during the
        // wait on the next line, while the driver is still inside "Send", just as a click would
        // arrive.
        QTimer::singleShot(0, [&] { c.act(*window, dialogs, setupFile); });
        PumpingWait(0);  // the driver's wait before it tries a byte again
    };
    window->SendSetup(0);
    ASSERT_TRUE(acted);
    // The expected total is the interrupted setup plus those of the action: for "reload" 1 + 2 =
    // 3. The counts can be reached while the last operation is still running, so the wait also
    // needs an empty queue, no running operation and a cleared flag.
    const bool done = PumpUntil(
        [&] {
            return driver_->Count("Send") == setupsBefore + 1 + c.setups && driver_->Count("CardSend") == c.linkSetups &&
                   window->Box()->QueuedCardOperations() == 0 && !window->Box()->CardOperationRunning() &&
                   !SetupInProgress;
        },
        10000);
    EXPECT_TRUE(done) << "setups " << driver_->Count("Send") - setupsBefore << ", over the links "
                      << driver_->Count("CardSend");
    // The counts would also add up if the action ran inside the setup; only this check shows that
    // the card calls came one after the other.
    EXPECT_EQ(driver_->overlaps, 0) << "a card call inside another";
}

// Reload and recall send to both installed cards and the slot actions to one. The change to RS-232
// sends no complete setup through the driver, but one over each of the two links.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCardActionDuringASetup,
    ::testing::Values(
        CardActionCase{"reload", [](TBrioHostMainForm& w, ScriptedDialogs&, const std::string&) { w.MenuReloadClick(); },
                       2, 0},
        CardActionCase{"panel_change", [](TBrioHostMainForm& w, ScriptedDialogs&, const std::string&) { w.OnSetupChanged(1); },
                       1, 0},
        CardActionCase{"setup_of_another_slot",
                       [](TBrioHostMainForm& w, ScriptedDialogs&, const std::string&) { w.SendSetup(1); }, 1, 0},
        CardActionCase{"recall",
                       [](TBrioHostMainForm& w, ScriptedDialogs& d, const std::string& file) {
                           // The choice is queued inside the action itself, right before the click
                           // that opens the dialog and uses it.
                           d.fileChoices.push_back(file);
                           w.Recall1Click();
                       },
                       2, 0},
        CardActionCase{"comm_method_rs232",
                       [](TBrioHostMainForm& w, ScriptedDialogs&, const std::string&) { w.MenuComm232Click(); }, 0,
                       2}),
    [](const auto& info) { return std::string(info.param.name); });

struct LptSwitchCase {
    const char* name;
    bool startInRs232;
    bool lineExpected;
};
class HostCommMethodLpt : public HostWindowTest, public ::testing::WithParamInterface<LptSwitchCase> {};

// "LPT" never probes the parallel port again: after a start in RS-232 mode the log says the LPT
// cards answer after the next start; in LPT mode it only rewrites the configuration.
TEST_P(HostCommMethodLpt, WritesTheConfigurationAndSaysWhenTheCardsAnswer) {
    const LptSwitchCase& c = GetParam();
    WriteText(folder->Config("HostConfig.cfg"),
              std::string("[Common Area]\r\nNum Bitsyncs=1\r\ngComVia232=") + (c.startInRs232 ? "YES" : "NO") + "\r\n");
    Start(true);
    // The start may have probed the port already, so the count is taken here and must be unchanged
    // after the click.
    const int probes = driver_->Count("LptProbe");
    window->MenuCommLPTClick();
    EXPECT_FALSE(gComVia232);
    // Both cases must end with the same file, "NO" included, though one of them started from
    // "YES".
    EXPECT_EQ(ReadText(folder->Config("HostConfig.cfg")), "[Common Area]\r\nNum Bitsyncs=1\r\ngComVia232=NO\r\n");
    EXPECT_EQ(driver_->Count("LptProbe"), probes);
    const std::string line = "Comm Method LPT: the bitsyncs on the LPT port answer after the next start of the program";
    // Turning the search result into a truth value lets one line check both that the text is there
    // and that it is absent.
    EXPECT_EQ(FindLine(Log(), line) >= 0, c.lineExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommMethodLpt,
                         ::testing::Values(LptSwitchCase{"started_in_rs232", true, true},
                                           LptSwitchCase{"started_in_lpt", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostWindowTest, RecallLoadsSendsAndRefusesAnInvalidFile) {
    Installed(2);
    Start(true);
    // This is a copy. The box keeps its own rate until the file is recalled, which is how the
    // check on 2500000 can show that the recall loaded it.
    BoxEntryArray entries = window->Box()->Entries();
    entries[1].setup.BitRate = 2500000;
    const std::string good = folder->path + "/Setup/Good.TARNB";
    ASSERT_TRUE(SaveBoxSetupFile(false, good, "", 0, entries));
    const std::string bad = folder->path + "/Setup/Bad.TARNB";
    // Well formed, but without the section a setup file needs, so it is refused for its content
    // and not for being unreadable.
    WriteText(bad, "[Something Else]\r\nx=1\r\n");

    // Cancelled in the file dialog: nothing changes.
    driver_->sentSetups.clear();
    window->Recall1Click();
    EXPECT_FALSE(SetupInProgress);
    EXPECT_TRUE(driver_->sentSetups.empty());

    dialogs.fileChoices.push_back(bad);
    window->Recall1Click();
    EXPECT_TRUE(dialogs.Shown("INVALID SETUP FILE..ABORT LOAD"));
    // The refused file must not become the current one, or a later Save would overwrite it.
    EXPECT_EQ(window->CurrentSetupFile(), "");
    EXPECT_TRUE(driver_->sentSetups.empty());

    dialogs.fileChoices.push_back(good);
    window->Recall1Click();
    EXPECT_EQ(window->CurrentSetupFile(), good);
    EXPECT_EQ(window->Box()->Entry(1).setup.BitRate, 2500000u);
    // One setup for each installed card. The order is that of the slots, so index 1 is the card
    // with the changed rate.
    ASSERT_EQ(driver_->sentSetups.size(), 2u);
    EXPECT_EQ(driver_->sentSetups[1].BitRate, 2500000u);
    std::string last;
    ASSERT_TRUE(ReadProfileString(folder->Config("LastSetup.last"), "Common Area", "Last Setup File", last));
    EXPECT_EQ(last, good);
    EXPECT_FALSE(SetupInProgress);
}

TEST_F(HostWindowTest, ASecondCopyIsRefusedAndLeavesTheFirstCopysLogAlone) {
    // Held until the end of the test. It takes the same folder and lock file name as the program,
    // so the window sees another running copy.
    SingleInstanceLock first;
    ASSERT_TRUE(first.Acquire(folder->path, kHostProgram.lockFileName));
    // A known text in the log shows whether the second copy opened, cut or added to it.
    WriteText(LogPath(), "first copy's log\r\n");
    // Built by hand and without `Start`, because here `FormCreate` is expected to return false.
    window = std::make_unique<TBrioHostMainForm>();
    EXPECT_FALSE(window->FormCreate());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "RUN FAIL");
    EXPECT_EQ(dialogs.messages[0].text, "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!");
    EXPECT_EQ(ReadText(LogPath()), "first copy's log\r\n");
    // The refusal has to come before the log is opened, so no log object may exist.
    EXPECT_EQ(TheErrorLog, nullptr);
}

TEST_F(HostWindowTest, NetworkCommandsApplySetupsAndTheShutdownClosesAndPowersOff) {
    // The process id in the name keeps test runs that go on at the same time from seeing each
    // other's marker. A leftover is removed before the run, or the wait for it would succeed too
    // early.
    const std::string marker = "/tmp/tarn-poweroff-" + std::to_string(::getpid());
    std::remove(marker.c_str());
    // Gives the program a harmless command in place of the power-off; the marker file then shows
    // that the command was run.
    Prepare("/usr/bin/touch " + marker);
    Installed(2);
    Start(true);

    // A shutdown for another host id is ignored; a setup change for this host is applied.
    netcommandstruct other;
    other.targetHost = 2;
    other.SetShutdownGuards(true);
    SendCommand(folder->commandPort, other);
    netcommandstruct change;
    change.targetHost = 1;
    // A command carries the setups of all four slots. Only slot 1 is marked in `apply`, and its
    // rate is the one that must reach a card.
    change.setup = {window->Box()->Entry(0).setup, window->Box()->Entry(1).setup, {}, {}};
    change.setup[1].BitRate = 4000000;
    change.setup[1].FspOptionInstalled = true;  // a command cannot give a card an option
    change.apply[1] = true;
    driver_->sentSetups.clear();
    SendCommand(folder->commandPort, change);
    ASSERT_TRUE(PumpUntil([&] { return !driver_->sentSetups.empty(); }));
    EXPECT_EQ(driver_->sentSetups.back().BitRate, 4000000u);
    EXPECT_EQ(window->Box()->Entry(1).setup.BitRate, 4000000u);
    EXPECT_FALSE(window->Box()->Entry(1).setup.FspOptionInstalled);
    // A change from the network does not count as an operator's edit, unlike the same change made
    // on the panel, which sets the mark.
    EXPECT_FALSE(window->Edited());
    EXPECT_FALSE(window->Closed());

    netcommandstruct shutdown;
    shutdown.targetHost = 1;
    shutdown.SetShutdownGuards(true);
    SendCommand(folder->commandPort, shutdown);
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }));
    // The command runs as a separate process after the close, so its effect needs a wait of its
    // own.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); }));
    std::remove(marker.c_str());
    const std::vector<LogLine> lines = Log();
    int commanded = FindLine(lines, "Remote Shutdown Commanded");
    ASSERT_GE(commanded, 0);
    EXPECT_EQ(FindLine(lines, "Remote Shutdown Commanded by 127.000.000.001"), commanded + 1);
    EXPECT_GT(FindLine(lines, "-----END CloseProgram-----"), commanded);
}

TEST_F(HostWindowTest, TerminationSignalRunsTheNormalClose) {
    Installed(1);
    Start(true);
    // With an edit pending and no current file, a normal close writes DefaultSetup.TARNB. That
    // file at the end shows that the signal led through the saving step as well.
    window->SetEdited(true);
    ::raise(SIGTERM);
    // `raise` does not have to close the window by itself; the close may take place later, while
    // events are being pumped.
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }));
    const std::vector<LogLine> lines = Log();
    EXPECT_GE(FindLine(lines, "-----END CloseProgram-----"), 0);
    EXPECT_GE(FindLine(lines, "------------------PROGRAM END--------------------"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder->path + "/DefaultSetup.TARNB"));
}

}  // namespace

namespace {

TEST_F(HostWindowTest, ViewTrendsShowsTheBoxPolledAndTheRecordingIsWrittenAtTheClose) {
    Installed(4);
    Start(false);
    // Kept for the comparison further down: opening the trends must not move or resize the setup
    // panel of the main window.
    const QRect setupPanel = window->View().PanelBitsyncSetup->geometry();
    // Eight ticks over four slots poll each card twice, so every ring has had the chance to take
    // samples.
    for (int tick = 0; tick < 8; ++tick) window->TimerTick();
    const TrendStore* store = window->Trends().Store("127.0.0.1");
    ASSERT_NE(store, nullptr);
    for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(store->Ring(slot).Empty()) << slot;

    ASSERT_NE(window->MenuTrends, nullptr);
    EXPECT_EQ(window->MenuTrends->text().toStdString(), "Trends");
    window->MenuTrends->trigger();
    ASSERT_NE(window->Trends().Window(), nullptr);
    EXPECT_TRUE(window->Trends().WindowOpen());
    EXPECT_EQ(window->Trends().Window()->ShownPages(), 4);
    EXPECT_EQ(window->Trends().Window()->windowTitle().toStdString(), "Trends - 127.0.0.1");
    EXPECT_EQ(window->View().PanelBitsyncSetup->geometry(), setupPanel);

    // Closing and then destroying the window makes sure that the recording is complete before the
    // folder is read.
    Close();
    window.reset();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder->path + "/Trends")) {
        // The comparison adds 1 for a file that belongs to this box and 0 for any other.
        files += entry.path().filename().string().find("_127.0.0.1.csv") != std::string::npos;
        // `rfind` with position 0 can match only at the very start, so this tests the beginning of
        // the header, and it does so for every file in the folder.
        EXPECT_EQ(ReadText(entry.path().string()).rfind("utc,host,bitsync,", 0), 0u);
    }
    EXPECT_EQ(files, 1);
}

}  // namespace

TEST_F(HostWindowTest, ACardThatStopsAnsweringIsDrawnSilentSaysSinceWhenAndRaisesCardError) {
    // Only bitsync 2 gets a persistence of 0. Bitsync 1 keeps its own setting, which is why a
    // single alarm is expected below although both cards go silent.
    WriteText(folder->Config("AlarmLimits.cfg"), "[Bitsync 2]\r\nCardErrorPersistenceS=0\r\n");
    Installed(2);
    Start(true);
    for (int tick = 0; tick < 4; ++tick) window->TimerTick();
    QLabel* linkState = Find<QLabel>("LabelLinkState");
    ASSERT_NE(linkState, nullptr);
    EXPECT_EQ(linkState->text().toStdString(), "");
    // The normal colour is remembered and not written out, so the test can later ask for a return
    // to the same look.
    const QColor locked = window->View().ShapeBsLock[1]->BrushColor();
    EXPECT_NE(locked, RgbToQColor(kStaleLampRgb));

    // Both cards stop answering: each is drawn silent from its first failed poll on, the panel
    // says since when, and "card ERROR" raises where its persistence is 0 (bitsync 2) at once.
    script.statusOk = false;
    // Two ticks poll each of the two cards once, which makes this the first failed poll for both.
    for (int tick = 0; tick < 2; ++tick) window->TimerTick();
    EXPECT_EQ(window->View().ShapeBsLock[0]->BrushColor(), RgbToQColor(kStaleLampRgb));
    EXPECT_EQ(window->View().ShapeBsLock[1]->BrushColor(), RgbToQColor(kStaleLampRgb));
    // The first 14 characters are exactly "BS 1,2 SILENT "; what follows is cut off, since it
    // depends on when the test runs.
    EXPECT_EQ(linkState->text().left(14).toStdString(), "BS 1,2 SILENT ");
    EXPECT_NE(linkState->toolTip().toStdString().find("Bitsync 2 NOT ANSWERING since "), std::string::npos);
    const std::vector<AlarmView> alarms = window->Awareness().Listed();
    ASSERT_EQ(alarms.size(), 1u);
    // Slots count from 0 in the alarm id, so 1 is bitsync 2. The journal line below counts from 1
    // and says 2 for the same card.
    EXPECT_EQ(alarms[0].id, (AlarmId{kOwnBox, 1, AlarmKind::CardError}));
    EXPECT_EQ(alarms[0].state, AlarmState::ActiveUnacknowledged);

    // Answering again ends the silent look with the next poll of each card.
    script.statusOk = true;
    for (int tick = 0; tick < 2; ++tick) window->TimerTick();
    EXPECT_EQ(linkState->text().toStdString(), "");
    EXPECT_EQ(window->View().ShapeBsLock[1]->BrushColor(), locked);
    // The journal has one file for each UTC day, so its name is worked out from the present time.
    const std::string journal = ReadText(folder->path + "/Journal/" + UtcDateText(UtcNowMs()) + ".jsonl");
    EXPECT_NE(journal.find("\"bitsync\":2,\"event\":\"alarm.raise\",\"alarm\":\"CardError\""), std::string::npos)
        << journal;
}

TEST_F(HostWindowTest, AnEmulatedCardThatGoesMuteRaisesCardErrorInTheAlarmWindow) {
    WriteText(folder->Config("AlarmLimits.cfg"), "[Bitsync 3]\r\nCardErrorPersistenceS=0\r\n");
    Installed(4);
    Start(false);
    auto* driver = dynamic_cast<qbsbriobitsyncclass*>(window->Box()->Driver());
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->EmulatedPort(), nullptr);
    // Slot 2 is bitsync 3, the one whose persistence is set to 0 above.
    const AlarmId cardError{kOwnBox, 2, AlarmKind::CardError};
    // Searches the whole list for this one alarm, so other alarms that may be listed do not
    // disturb the result.
    const auto cardErrorListed = [&] {
        for (const AlarmView& alarm : window->Awareness().Listed()) {
            if (alarm.id == cardError) return true;
        }
        return false;
    };
    for (int tick = 0; tick < 4; ++tick) window->TimerTick();
    EXPECT_FALSE(cardErrorListed()) << "a slot not polled yet raises nothing";

    // The card of bitsync 3 takes its requests but never answers: its next poll fails.
    driver->EmulatedPort()->Card(2)->Faults().noPeBit = true;
    // Four ticks go round all four slots, so the mute card is polled once, wherever in the round
    // the scan stands.
    for (int tick = 0; tick < 4; ++tick) window->TimerTick();
    EXPECT_TRUE(cardErrorListed());
    window->MenuAlarmsClick();
    ASSERT_NE(window->Alarms(), nullptr);
    // The alarm must have a row in the window as well as in the list behind it.
    EXPECT_GE(window->Alarms()->RowOf(cardError), 0);
    // "BS 3 SILENT " is 12 characters long, two fewer than with two silent cards in the test
    // above; the rest varies with the time.
    EXPECT_EQ(Find<QLabel>("LabelLinkState")->text().left(12).toStdString(), "BS 3 SILENT ");
    EXPECT_EQ(window->View().ShapeBsLock[2]->BrushColor(), RgbToQColor(kStaleLampRgb));
}
