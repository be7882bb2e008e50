// The remote main window on the offscreen platform, with hosts played on loopback: status
// records sent from 127.0.0.2, 127.0.0.3, ... and the command records the remote sends taken
// from its command port.
#include "Common/alarms/ui/AlarmWindow.h"
#include "Common/app/BoxViewRules.h"
#include "Common/app/SingleInstanceLock.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"
#include "RemoteApp/RemoteProgramInfo.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "Common/trends/ui/TrendWindow.h"
#include "RemoteApp/TarnRemoteHostManagerUnit.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/ui/VexBorAboutBoxUnit.h"
#include "tests/RemoteApp/RemoteTestSupport.h"
#include "tests/support/JournalLines.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"
#include "tools/fleet/HostFleet.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace tarntest;

namespace {

// Runs the remote's main window through operator sessions against hosts played on loopback, and
// checks what it shows, writes to disk and sends. A test first writes its configuration files into
// a fresh folder, because the window reads them while it starts. It then starts the window,
// delivers status records, runs the ticks by hand and looks at boxes, labels, files or the
// commands taken by the listener. Taking the commands also empties the listener, so tests do it
// just before the step they measure. Box positions and slots count from 0, while labels, setup
// file bitsync numbers and alarm sections count from 1.
class RemoteWindowTest : public ::testing::Test {
protected:
    // The folder comes first because it supplies the command port. The dialog script and the
    // listener are in place before a window exists, so a message box raised or a command sent
    // during start-up is already caught; the second-copy test depends on this for its refusal
    // message.
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        SetDialogSeam(&dialogs);
        commands = std::make_unique<CommandListener>(folder->commandPort);
        ASSERT_TRUE(commands->Open());
    }
    // The window goes first, while the dialog script, the listener and the folder it was working
    // with still exist. The folder goes last because the other helpers take their paths and ports
    // from it.
    void TearDown() override {
        window.reset();
        SetDialogSeam(nullptr);
        commands.reset();
        folder.reset();
    }

    void ListHosts(const std::vector<std::string>& addresses) {
        WriteText(folder->Config("RemHostList.host"), HostListText(addresses));
    }
    // Creates and shows the window by calling its handlers directly, then checks that start-up has
    // left no command running. Tests that expect creation to fail, or that need a real show event,
    // build the window themselves instead.
    void Start() {
        window = std::make_unique<TBrioRemMainForm>();
        ASSERT_TRUE(window->FormCreate());
        window->FormShow();
        window->TimerData->stop();  // the tests drive the ticks
        ASSERT_FALSE(window->InCommand());
    }
    boxclass& Box(int position) const { return *window->Box(position); }
    // Sends the record from the source address and waits until the box of position holds it.
    bool Deliver(const char* source, const netstatusstruct& record, int position) {
        StatusSender sender(source);
        if (!sender.Open() || !sender.Send(record, folder->statusPort)) return false;
        // A box installs between 0 and 4 bitsyncs whatever the record claims, so the wait must
        // compare with the clamped count: a record with count 6 is awaited as 4, and a negative
        // one as 0.
        const int count = std::clamp(record.bitsyncCount, 0, 4);
        // The first and last setups are compared as well, since a count alone could match what the
        // box held before. HostRecord(2, 3'000'000) puts 3'000'000 in slot 0 and 3'000'003 in slot
        // 3. If the box already holds equal values the wait ends at once, so a test that must see
        // a new record arrive gives it another bit rate.
        return PumpUntil([&] {
            return Box(position).BitsyncCount() == count && Box(position).Entry(0).setup == record.setup[0] &&
                   Box(position).Entry(3).setup == record.setup[3];
        });
    }
    // Calls the timer handler directly, so no real time passes between ticks. At the 250 ms
    // interval of the running program, Ticks(4) stands for one second.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) window->TimerTick();
    }
    std::string LogPath() const { return folder->path + "/ErrorLogs/TarnRemoteApp.Log.Log"; }
    std::string Caption() const { return window->windowTitle().toStdString(); }
    // A missing parent or label yields a text such as "<no LabelBitrate>", so the comparison fails
    // and names the label instead of dereferencing a null pointer.
    static QString Text(QWidget* parent, const char* name) {
        auto* label = parent ? parent->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString("<no %1>").arg(name);
    }
    // Turns the four flags into a vector of ints, which can be compared with a literal and prints
    // readably on failure: a change of bitsync 3 reads {0, 0, 1, 0}.
    static std::vector<int> Flags(const std::array<bool, 4>& flags) { return {flags[0], flags[1], flags[2], flags[3]}; }

    std::unique_ptr<TestFolder> folder;
    // Replies are queued before the click that opens the dialog: inputs for typed values, answers
    // for questions, fileChoices for file dialogs. A file dialog that finds no queued choice acts
    // as cancelled. The onModal callback runs for a modal form and can operate it.
    ScriptedDialogs dialogs;
    // Stays open for the whole test. Take returns the records that have come in since the previous
    // call, so its result can be compared with an exact number of commands.
    std::unique_ptr<CommandListener> commands;
    // Null until Start or the test itself creates it. Box, Ticks and Caption dereference it
    // without a check, so they may be used only after that.
    std::unique_ptr<TBrioRemMainForm> window;
};

TEST_F(RemoteWindowTest, ControlsMenusAndCaption) {
    ListHosts({"127.0.0.2", "192.168.1.20"});
    Start();
    // Panels carry labels of the same names; each caption is looked up in its own frame.
    const std::tuple<QWidget*, const char*, const char*> labels[] = {
        {window->PanelNetwork, "Label4", "Network Info"},
        {window->PanelNetwork, "Label2", "Viewing Tarn Number"},
        {window->PanelNetwork, "Label3", "IP Address"},
        {window->PanelNetwork, "LabelHostIndex", "1"},
        {window->PanelNetwork, "LabelHostIpAddress", "127.000.000.002"},
        {window->View().PanelBitsyncSetup, "Panel6", "Bitsync Setup"},
        {window->View().PanelBitsyncSetup, "Panel1", "Bitsync 1 Not Installed"},
        {window->View().PanelStatusScan, "Label5", "Bitsync Status Scan"},
        {window->View().PanelBsLockState, "Label6", "Lock State"},
        {window->View().PanelExtFunc, "Label1", "Extended Functions"},
        {window->View().PanelFspHistory, "Panel5", "Bitsync FSP / BER History"}};
    for (const auto& [frame, name, caption] : labels) EXPECT_EQ(Text(frame, name).toStdString(), caption) << name;
    EXPECT_EQ(Caption(), "TARN Remote  Ver 1.37  ");
    EXPECT_EQ(window->TimerData->interval(), 250);
    EXPECT_EQ(window->View().CheckBoxViewExtFunctions->text().toStdString(), "View Extended Functions");
    EXPECT_EQ(window->View().CheckBoxViewFspHistory->text().toStdString(), "View History");
    EXPECT_TRUE(window->View().PanelExtFunc->isHidden());

    QStringList bar;
    for (QAction* action : window->menuBar()->actions()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{"&File", "Config", "View", "Reload", "Select Host", "About"}));
    QStringList config;
    for (QAction* action : window->findChild<QMenu*>("Config1")->actions()) {
        if (!action->isSeparator()) config << action->text();
    }
    EXPECT_EQ(config, (QStringList{"Hosts", "Colors", "Alarm Limits", "Host Shut Down Single", "Host Shut Down All"}));

    // Both menus hold 33 prepared items, and those beyond the list are hidden rather than removed.
    // An item's index is therefore its host position, and the number at the end of its object name
    // matches it.
    for (QMenu* menu : {window->MenuSelectHost, window->MenuHostShutDownSingle}) {
        const QList<QAction*> items = menu->actions();
        // This has to be fatal, because the loop below indexes all 33 items.
        ASSERT_EQ(items.size(), 33);
        const QString prefix = menu == window->MenuSelectHost ? "SubMenuHostSelect" : "SubMenuHostShutdown";
        for (int i = 0; i < 33; ++i) {
            EXPECT_EQ(items[i]->objectName(), prefix + QString::number(i));
            EXPECT_EQ(items[i]->isVisible(), i < 2) << i;
        }
        EXPECT_EQ(items[0]->text().toStdString(), "0  127.000.000.002");
        EXPECT_EQ(items[1]->text().toStdString(), "1  192.168.001.020");
    }
    EXPECT_TRUE(window->MenuSelectHost->actions()[0]->isChecked());
    EXPECT_FALSE(window->MenuSelectHost->actions()[1]->isChecked());

    const std::vector<LogLine> log = ReadLogLines(LogPath());
    EXPECT_GE(FindLine(log, "Program Version 1.37"), 0);
    EXPECT_GE(FindLine(log, ">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<"), 0);
}

// The 32 boxes share one reading of the debug options and the simulation marker: the banner
// comes once.
TEST_F(RemoteWindowTest, DebugOptionsAndSimulationMarkerAreReadOnceForAllBoxes) {
    // Both files must be there before the window starts, since they are read at start-up. The
    // marker file works by its presence alone, so it is written empty. No host list is written:
    // the boxes and the options do not depend on one.
    WriteText(folder->Config("Tarn.Debug"), "[KIND OF LOGGING]\r\nDebugPrnStuff=YES\r\n");
    WriteText(folder->Config("Tarn.Sim"), "");
    Start();
    EXPECT_TRUE(SimulationMode);
    EXPECT_TRUE(DebugOptions.DebugPrnStuff);
    const std::vector<LogLine> log = ReadLogLines(LogPath());
    EXPECT_EQ(CountLines(log, "--------=============   DEBUG LOG ENTRIES ENABLED  ============--------"), 1);
    EXPECT_EQ(CountLines(log, "  Remove the file " + folder->Config("Tarn.Debug") + " to get back to normal log entries"),
              1);
}

TEST_F(RemoteWindowTest, StatusRecordsReachOnlyTheBoxOfTheirSender) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    // Host 2 is put on view so that its panels are the ones drawn. The later record for host 1 can
    // then show that a box takes data without being on view.
    window->HostSelectItemClick(1);
    ASSERT_TRUE(Deliver("127.0.0.3", HostRecord(2, 3'000'000, 3), 1));
    Ticks(4);
    EXPECT_FALSE(Box(1).SetupPanel(0)->isHidden());
    EXPECT_FALSE(Box(1).SetupPanel(1)->isHidden());
    EXPECT_TRUE(Box(1).SetupPanel(2)->isHidden());
    // The text is kept as shown, since the point is that it does not change, not how a rate is
    // formatted.
    const QString shownRate = Text(Box(1).SetupPanel(0), "LabelBitrate");

    // Host 1 is not on view: its box takes the record, host 2's box and panels stay as they were.
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(3, 1'000'000, 2), 0));
    Ticks(4);
    EXPECT_EQ(Box(0).BitsyncCount(), 3);
    EXPECT_EQ(Box(1).BitsyncCount(), 2);
    EXPECT_EQ(Box(1).Entry(0).setup.BitRate, 3'000'000u);
    EXPECT_EQ(Text(Box(1).SetupPanel(0), "LabelBitrate"), shownRate);
    // Box 0 now holds three bitsyncs, yet its panels stay hidden because panels are shown for the
    // selected host only.
    for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(Box(0).SetupPanel(slot)->isHidden()) << slot;

    // Unlisted senders, and every sender while a setup is in progress, are dropped without a line.
    const size_t lines = ReadLogLines(LogPath()).size();
    StatusSender stranger("127.0.0.9");
    ASSERT_TRUE(stranger.Send(HostRecord(4, 7'000'000, 2), folder->statusPort));
    // The flag has to stay set until the datagram has been read, not just sent. Cleared straight
    // after the send, it would let the record of host 1 into box 0 and change its count from 3 to
    // 4.
    SetupInProgress = true;
    StatusSender host1("127.0.0.2");
    ASSERT_TRUE(host1.Send(HostRecord(4, 8'000'000, 2), folder->statusPort));
    // The condition is never met, so this runs the event loop for the full 300 ms and gives both
    // datagrams time to be read and dropped.
    PumpUntil([] { return false; }, 300);
    SetupInProgress = false;
    // The rate differs from the 3'000'000 already in box 1, so the wait cannot end on the old
    // contents.
    ASSERT_TRUE(Deliver("127.0.0.3", HostRecord(2, 3'500'000, 3), 1));  // handled after the two above
    EXPECT_EQ(Box(0).BitsyncCount(), 3);
    EXPECT_EQ(Box(0).Entry(0).setup.BitRate, 1'000'000u);
    for (int position = 2; position < kMaxRemoteHosts; ++position) EXPECT_EQ(Box(position).BitsyncCount(), 0);
    EXPECT_EQ(ReadLogLines(LogPath()).size(), lines);
}

TEST_F(RemoteWindowTest, GarbageStatusRecordsNeverCrashTheRemote) {
    ListHosts({"127.0.0.2"});
    Start();
    // A count of 6 installs 4; indices outside their tables show "ERROR".
    netstatusstruct record = HostRecord(6, 2'000'000, 2);
    record.states[1] = 99;
    record.setup[1].InputCode = 1000;
    record.setup[1].OutputCode = 0xFFFFFFFF;
    ASSERT_TRUE(Deliver("127.0.0.2", record, 0));
    EXPECT_EQ(Box(0).BitsyncCount(), 4);
    Ticks(4);
    EXPECT_EQ(Text(Box(0).SetupPanel(1), "LabelInputCode").toStdString(), "ERROR");
    EXPECT_EQ(Text(Box(0).SetupPanel(1), "LabelOutputCode").toStdString(), "ERROR");
    EXPECT_EQ(Text(Box(0).SetupPanel(1), "LabelBitsyncStatus").toStdString(), "ERROR");
    EXPECT_EQ(Text(Box(0).SetupPanel(0), "LabelInputCode").toStdString(), "NRZL");

    // Records of random bytes, with the views on, and datagrams a byte short or long.
    window->View().CheckBoxViewExtFunctions->setChecked(true);
    window->CheckBoxViewExtFunctionsClick();
    window->View().CheckBoxViewFspHistory->setChecked(true);
    window->CheckBoxViewFspHistoryClick();
    // A fixed seed makes each run send the same bytes, so a failure can be repeated.
    std::mt19937 rng(0x5EED);
    StatusSender sender("127.0.0.2");
    // One byte more than a record, so that the overlong datagram can be sent from the same buffer.
    std::vector<uint8_t> bytes(kNetStatusSize + 1);
    for (int n = 0; n < 300; ++n) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        // Every tenth datagram has a wrong length, alternately one byte short and one byte long: n
        // = 9 is short, n = 19 is long, n = 29 is short again. The others have the exact record
        // size, so their random contents get past a length check and reach the box.
        const size_t length = n % 10 == 9 ? kNetStatusSize + (n % 20 == 19 ? 1 : -1) : kNetStatusSize;
        ASSERT_TRUE(sender.SendRaw(bytes.data(), length, folder->statusPort));
        // Events are processed before the tick so that the tick draws what has just been received.
        // Without that the datagrams would pile up and most random contents would not be shown.
        QCoreApplication::processEvents();
        window->TimerTick();
        // Checked after each datagram, because a count outside 0 to 4 would index past the four
        // slots. Being fatal, it stops at the first record that causes it.
        ASSERT_GE(Box(0).BitsyncCount(), 0);
        ASSERT_LE(Box(0).BitsyncCount(), 4);
    }
    // A normal record after the noise shows that the remote still receives and that the earlier
    // contents leave nothing behind in the labels.
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(2, 2'000'000, 2), 0));
    Ticks(4);
    EXPECT_EQ(Text(Box(0).SetupPanel(0), "LabelInputCode").toStdString(), "NRZL");
}

TEST_F(RemoteWindowTest, PanelChangeSendsOneSetupCommandToItsHost) {
    ListHosts({"127.0.0.2", "127.0.0.5"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.5", HostRecord(3, 2'000'000, 5), 1));
    window->HostSelectItemClick(1);
    // Drops whatever the start and the selection sent, so that the exact count below covers the
    // panel change alone.
    commands->Take();

    // The operator enters a new bit rate on the setup panel of bitsync 3.
    dialogs.inputs.push_back("3000000");
    // The click asks for the rate and takes the queued "3000000". Panel index 2 is bitsync 3,
    // hence the third apply flag below.
    Box(1).SetupPanel(2)->MenuBitRateClick();
    std::vector<netcommandstruct> sent = commands->Take();
    ASSERT_EQ(sent.size(), 1u);
    const netcommandstruct& command = sent[0];
    EXPECT_EQ(command.targetHost, 5u);
    EXPECT_EQ(Flags(command.apply), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(Flags(command.linkAnalysis), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(command.setup[2].BitRate, 3'000'000u);
    // The command carries all four setups as the box holds them, not just the changed one. The
    // apply flags tell which of them is meant to take effect, so the other three must be off.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(command.setup[static_cast<size_t>(slot)] == Box(1).Entry(slot).setup);
    EXPECT_FALSE(command.IsShutdown());
    EXPECT_EQ(command.guardWord1, 0u);
    EXPECT_TRUE(window->Edited());
    EXPECT_EQ(Caption(), "*TARN Remote  Ver 1.37  ");
    EXPECT_FALSE(SetupInProgress);
    EXPECT_FALSE(window->InCommand());

    // A change reported for a bitsync the host does not have goes out as bitsync 1's.
    SendMainWindowMessage(SetupChangedMessage, 3, 3);
    sent = commands->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Flags(sent[0].apply), (std::vector<int>{1, 0, 0, 0}));

    // While a setup is in progress a change is not sent.
    SetupInProgress = true;
    // The flag is cleared on the next line, so the check relies on the message being handled
    // before this call returns.
    SendMainWindowMessage(SetupChangedMessage, 1, 1);
    SetupInProgress = false;
    EXPECT_TRUE(commands->Take().empty());
}

TEST_F(RemoteWindowTest, ExtendedFunctionsAskTheHostForTheSlotOnView) {
    ListHosts({"127.0.0.5"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.5", HostRecord(4, 2'000'000, 5), 0));
    commands->Take();

    window->View().CheckBoxViewExtFunctions->setChecked(true);
    // In Qt setChecked does not emit clicked, so the handler is called by hand once the box has
    // its new state.
    window->CheckBoxViewExtFunctionsClick();
    std::vector<netcommandstruct> sent = commands->Take();
    // Turning the view on sends two records: the first announces which slot is looked at and
    // applies nothing, the second applies that slot's setup with the same link analysis flag set.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].targetHost, 5u);  // the host on view, also for its very first command
    EXPECT_EQ(Flags(sent[0].apply), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Flags(sent[0].linkAnalysis), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(Flags(sent[1].apply), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(Flags(sent[1].linkAnalysis), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_FALSE(Box(0).LinkAnalysisPanel(0)->isHidden());

    // Here the tab control's own signal does the work, so no handler is called. Moving from tab 0
    // to tab 2 repeats the pair of records for slot 2 and moves the wanted mark, so that slot 0 is
    // no longer requested.
    window->View().TabControlExtFuncions->setCurrentIndex(2);
    sent = commands->Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Flags(sent[0].linkAnalysis), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(Flags(sent[1].apply), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(Flags(sent[1].linkAnalysis), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_TRUE(Box(0).LinkAnalysisPanel(0)->isHidden());
    EXPECT_FALSE(Box(0).LinkAnalysisPanel(2)->isHidden());
    EXPECT_TRUE(Box(0).Entry(2).linkAnalysisWanted);
    EXPECT_FALSE(Box(0).Entry(0).linkAnalysisWanted);

    window->View().CheckBoxViewExtFunctions->setChecked(false);
    window->CheckBoxViewExtFunctionsClick();
    // Turning the view off takes a single record with all flags clear: the host is told that no
    // link analysis is wanted, and no setup is applied.
    sent = commands->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetHost, 5u);
    EXPECT_EQ(Flags(sent[0].apply), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Flags(sent[0].linkAnalysis), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(window->View().PanelExtFunc->isHidden());
}

TEST_F(RemoteWindowTest, HostShutDownAllSendsOneShutdownPerHostAndEmptiesTheirBoxes) {
    ListHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    Start();
    for (int position = 0; position < 3; ++position) {
        const std::string source = "127.0.0." + std::to_string(position + 2);
        // The three boxes get 4, 3 and 2 bitsyncs and the host ids 2, 3 and 4, so a shutdown sent
        // to the wrong host or a box left filled would show.
        ASSERT_TRUE(Deliver(source.c_str(), HostRecord(4 - position, 1'000'000, position + 2u), position));
    }
    Ticks(1);
    commands->Take();

    window->HostShutDownAllClick();
    const std::vector<netcommandstruct> sent = commands->Take();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].targetHost, i + 2) << i;
        EXPECT_TRUE(sent[i].IsShutdown()) << i;
        EXPECT_EQ(sent[i].guardWord1, kShutdownGuardWord1);
        EXPECT_EQ(sent[i].guardWord2, kShutdownGuardWord2);
        // The boxes are emptied by the shutdown itself. No record is delivered between the click
        // and this check.
        EXPECT_EQ(Box(static_cast<int>(i)).BitsyncCount(), 0) << i;
    }
    for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(Box(0).SetupPanel(slot)->isHidden()) << slot;

    // The host comes back: a setup command to it carries no guard words.
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(1, 1'500'000, 2), 0));
    window->SendSetup(0, 0);
    std::vector<netcommandstruct> after = commands->Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after[0].IsShutdown());
    // Guard words left over from the shutdown would turn this ordinary setup command into another
    // one, so they must be back at zero.
    EXPECT_EQ(after[0].guardWord1, 0u);
    EXPECT_EQ(after[0].guardWord2, 0u);

    // "Host Shut Down Single": only the item's host; items beyond the list do nothing.
    window->HostShutdownItemClick(1);
    window->HostShutdownItemClick(3);
    // Triggers a hidden item through its action, which also covers the menu's connection. Position
    // 5, like position 3 before it, lies beyond the three listed hosts, so the single record below
    // comes from position 1.
    window->MenuHostShutDownSingle->actions()[5]->trigger();
    after = commands->Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].targetHost, 3u);
    EXPECT_TRUE(after[0].IsShutdown());
}

TEST_F(RemoteWindowTest, HostSelectionShowsTheChosenHost) {
    ListHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(4, 1'000'000, 2), 0));
    // Box 2 is filled while another host is on view, so the selection below has to show what was
    // already stored, without a new record.
    ASSERT_TRUE(Deliver("127.0.0.4", HostRecord(2, 2'000'000, 4), 2));
    Ticks(1);
    EXPECT_FALSE(Box(0).SetupPanel(3)->isHidden());

    window->HostSelectItemClick(5);  // only four hosts: nothing happens
    EXPECT_EQ(window->SelectedHost(), 0);

    // Goes through the menu action rather than the handler, so the connection from item to
    // position is tested too.
    window->MenuSelectHost->actions()[2]->trigger();
    EXPECT_EQ(window->SelectedHost(), 2);
    EXPECT_FALSE(SetupInProgress);
    EXPECT_EQ(Text(window->PanelNetwork, "LabelHostIndex").toStdString(), "3");
    EXPECT_EQ(Text(window->PanelNetwork, "LabelHostIpAddress").toStdString(), "127.000.000.004");
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(Box(0).SetupPanel(slot)->isHidden()) << slot;
        // The chosen host has two bitsyncs: slots 0 and 1 get a visible panel and tab, slots 2 and
        // 3 do not. The panels of the host left behind must all go, including its third and
        // fourth.
        EXPECT_EQ(Box(2).SetupPanel(slot)->isHidden(), slot >= 2) << slot;
        EXPECT_EQ(window->View().PageControlBsSetup->isTabVisible(slot), slot < 2) << slot;
    }
    EXPECT_FALSE(window->MenuSelectHost->actions()[0]->isChecked());
    EXPECT_TRUE(window->MenuSelectHost->actions()[2]->isChecked());
}

TEST_F(RemoteWindowTest, ClosingWithoutChangesWritesTheHostListColoursAndLastSetup) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    window->HostSelectItemClick(1);
    ASSERT_TRUE(Deliver("127.0.0.3", HostRecord(2, 1'234'000, 3), 1));
    // Both files are removed first, so that finding them afterwards proves the close wrote them
    // and not an earlier step.
    std::filesystem::remove(folder->Config("UserOptions.opt"));
    std::filesystem::remove(folder->Config("RemHostList.host"));
    ASSERT_TRUE(window->FormCloseQuery());
    EXPECT_TRUE(window->Closed());

    // The list comes back in the padded form used on screen, although it was written unpadded by
    // ListHosts.
    EXPECT_EQ(ReadText(folder->Config("RemHostList.host")),
              "[CLIENT IP ADDRESSES]\r\nClient 0=127.000.000.002\r\nClient 1=127.000.000.003\r\n");
    EXPECT_EQ(ReadText(folder->Config("UserOptions.opt")),
              "[Colors]\r\nBackgroundColor=12632256\r\nLabelColor=0\r\nDataColor=16711680\r\n");
    std::string last = "unset";
    ASSERT_TRUE(ReadProfileString(folder->Config("LastSetup.last"), "Common Area", "Last Setup File", last));
    EXPECT_EQ(last, "");
    uint32_t rate = 0;
    ASSERT_TRUE(
        ReadProfileUnsigned(folder->Config("LastSetup.last"), "VOR Box 1Bitsync Number 1", "BitRate", 10, rate));
    EXPECT_EQ(rate, 1'234'000u);
    // Without an edit the close saves the last setup only and creates no default setup file.
    EXPECT_FALSE(std::filesystem::exists(folder->path + "/DefaultSetup.TARNB"));
    EXPECT_GE(FindLine(ReadLogLines(LogPath()), "------------------PROGRAM END--------------------"), 0);
}

TEST_F(RemoteWindowTest, ClosingAfterAnEditKeepsEveryListedHostInTheDefaultFile) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(1, 1'100'000, 2), 0));
    ASSERT_TRUE(Deliver("127.0.0.3", HostRecord(1, 2'200'000, 3), 1));
    // Marks the session as edited without sending a command. As no setup file is current, the
    // close then saves into the default file and names it as the last one.
    window->SetEdited(true);
    ASSERT_TRUE(window->FormCloseQuery());
    const std::string file = folder->path + "/DefaultSetup.TARNB";
    uint32_t rate0 = 0, rate1 = 0;
    ASSERT_TRUE(ReadProfileUnsigned(file, "VOR Box 0Bitsync Number 1", "BitRate", 10, rate0));
    // The second host was not on view, so its section shows that the default file covers the
    // listed positions and not just the selected one.
    ASSERT_TRUE(ReadProfileUnsigned(file, "VOR Box 1Bitsync Number 1", "BitRate", 10, rate1));
    EXPECT_EQ(rate0, 1'100'000u);
    EXPECT_EQ(rate1, 2'200'000u);
    std::string last;
    ASSERT_TRUE(ReadProfileString(folder->Config("LastSetup.last"), "Common Area", "Last Setup File", last));
    EXPECT_EQ(last, file);
}

TEST_F(RemoteWindowTest, SaveAndRecallWorkOnTheSelectedHostsPosition) {
    ListHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(1, 1'000'000, 2), 0));
    const std::string saved = folder->path + "/Setup/Range One.TARNB";
    dialogs.fileChoices.push_back(saved);
    window->SaveAs1Click();
    EXPECT_EQ(window->CurrentSetupFile(), saved);  // as chosen, not upper-cased
    EXPECT_EQ(Caption(), "TARN Remote  Ver 1.37  Range One");
    // All four slots are saved although the host has a single bitsync installed. The other
    // positions are left out of the file, which the recall below relies on.
    EXPECT_TRUE(SetupFileHasSection(saved, "VOR Box 0Bitsync Number 4"));
    EXPECT_FALSE(SetupFileHasSection(saved, "VOR Box 3Bitsync Number 1"));

    // Recall on position 3 of a file saved for position 0: host 3's setups stay, the file
    // becomes current and every listed host's installed bitsyncs are sent.
    window->HostSelectItemClick(3);
    ASSERT_TRUE(Deliver("127.0.0.5", HostRecord(2, 5'000'000, 5), 3));
    window->SetEdited(true);
    // The edited mark makes the recall ask first. Answering No goes on to the file dialog without
    // saving.
    dialogs.answers.push_back(VexAnswer::No);
    dialogs.fileChoices.push_back(saved);
    commands->Take();
    window->Recall1Click();
    EXPECT_TRUE(dialogs.Shown("Setup Edited Without Saving.  Save First?"));
    EXPECT_EQ(Box(3).Entry(0).setup.BitRate, 5'000'000u);
    EXPECT_EQ(window->CurrentSetupFile(), saved);
    EXPECT_FALSE(window->Edited());
    EXPECT_FALSE(SetupInProgress);
    std::vector<netcommandstruct> sent = commands->Take();
    // One record goes out per installed bitsync: one for the first host and two for the fourth.
    // The second and third hosts are listed but have no bitsyncs, so nothing is sent to them.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].targetHost, 2u);
    EXPECT_EQ(sent[1].targetHost, 5u);
    EXPECT_EQ(Flags(sent[2].apply), (std::vector<int>{0, 1, 0, 0}));
    std::string last;
    ASSERT_TRUE(ReadProfileString(folder->Config("LastSetup.last"), "Common Area", "Last Setup File", last));
    EXPECT_EQ(last, saved);

    // A file for this position is loaded into the host's box.
    BoxEntries entries = Box(3).Entries();
    entries[1].setup.BitRate = 777'000;
    const std::string forThree = folder->path + "/Setup/three.TARNB";
    ASSERT_TRUE(SaveBoxSetupFile(false, forThree, "", 3, entries));
    dialogs.fileChoices.push_back(forThree);
    window->Recall1Click();
    EXPECT_EQ(Box(3).Entry(1).setup.BitRate, 777'000u);
    EXPECT_EQ(window->CurrentSetupFile(), forThree);

    // Not a setup file: refused, nothing changes.
    const std::string bogus = folder->path + "/Setup/bogus.TARNB";
    WriteText(bogus, "[Something Else]\r\nx=1\r\n");
    dialogs.fileChoices.push_back(bogus);
    // Emptied after the file above was recalled and sent, so that the check below proves the
    // refused file caused no command at all.
    commands->Take();
    window->Recall1Click();
    EXPECT_TRUE(dialogs.Shown("INVALID SETUP FILE..ABORT LOAD"));
    EXPECT_EQ(window->CurrentSetupFile(), forThree);
    EXPECT_TRUE(commands->Take().empty());

    // Cancelled in the file dialog: nothing changes and nothing stays held.
    window->Recall1Click();
    EXPECT_FALSE(SetupInProgress);
    EXPECT_TRUE(commands->Take().empty());

    // A read-only file is not overwritten.
    ::chmod(forThree.c_str(), 0444);
    const std::string before = ReadText(forThree);
    window->SetEdited(true);
    // The file recalled last is still current, so Save goes to it without a file dialog. As
    // nothing was written, the edited mark has to stay, or the change could be lost without a
    // question at the next close.
    window->Save1Click();
    EXPECT_TRUE(dialogs.Shown("The file is set to Read Only.  Fix it before saving the file"));
    EXPECT_EQ(ReadText(forThree), before);
    EXPECT_TRUE(window->Edited());
    ::chmod(forThree.c_str(), 0644);
}

TEST_F(RemoteWindowTest, RecallSendsTheRecalledSetupsWhileTheHostKeepsSending) {
    ListHosts({"127.0.0.2"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(4, 1'000'000, 2), 0));
    // The copy gets the new rate while box and host both stay at 1'000'000, so a 2'500'000 in a
    // command can come only from the recalled file.
    BoxEntries recalled = Box(0).Entries();
    for (bitsyncentrystruct& entry : recalled) entry.setup.BitRate = 2'500'000;
    const std::string file = folder->path + "/Setup/recalled.TARNB";
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 0, recalled));

    // The host keeps sending its old setups all through the recall.
    std::atomic<bool> stop{false};
    std::thread host([&] {
        StatusSender sender("127.0.0.2");
        while (!stop) {
            sender.Send(HostRecord(4, 1'000'000, 2), folder->statusPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    commands->Take();
    dialogs.fileChoices.push_back(file);
    // The recall returns after its last send, with records arriving about every 5 ms meanwhile. If
    // one of them were taken into the box between two sends, the slots still to come would go out
    // with 1'000'000 again.
    window->Recall1Click();
    stop = true;
    // No fatal assertion stands between the start of the thread and this join: leaving the test
    // with the thread still joinable would end the whole program.
    host.join();

    const std::vector<netcommandstruct> sent = commands->Take();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(sent[slot].apply[slot]) << slot;
        EXPECT_EQ(sent[slot].setup[slot].BitRate, 2'500'000u) << "bitsync " << slot + 1 << " lost its recalled setup";
    }
}

TEST_F(RemoteWindowTest, SelectingAHostWhileARecallSendsKeepsTheRecalledSetups) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(4, 1'000'000, 2), 0));
    BoxEntries recalled = Box(0).Entries();
    for (bitsyncentrystruct& entry : recalled) entry.setup.BitRate = 2'500'000;
    const std::string file = folder->path + "/Setup/recalled.TARNB";
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 0, recalled));

    std::atomic<bool> stop{false};
    std::thread host([&] {
        StatusSender sender("127.0.0.2");
        while (!stop) {
            sender.Send(HostRecord(4, 1'000'000, 2), folder->statusPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    commands->Take();
    // The operator selects host 2 while the recall waits between its first two sends.
    QTimer::singleShot(0, window.get(), [this] { window->HostSelectItemClick(1); });
    dialogs.fileChoices.push_back(file);
    window->Recall1Click();
    stop = true;
    host.join();

    EXPECT_EQ(window->SelectedHost(), 1);
    // The selection begins and ends inside the recall. If it released the hold on finishing, the
    // host's old setups would overwrite the slots not yet sent; after both are done the flag must
    // be clear.
    EXPECT_FALSE(SetupInProgress);
    const std::vector<netcommandstruct> sent = commands->Take();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(sent[slot].apply[slot]) << slot;
        EXPECT_EQ(sent[slot].setup[slot].BitRate, 2'500'000u) << "bitsync " << slot + 1 << " lost its recalled setup";
    }
}

TEST_F(RemoteWindowTest, ATabBeyondTheInstalledBitsyncsSendsOnlyTheViewOfTheFirst) {
    ListHosts({"127.0.0.5"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.5", HostRecord(2, 2'000'000, 5), 0));
    window->View().CheckBoxViewExtFunctions->setChecked(true);
    window->CheckBoxViewExtFunctionsClick();
    // Tab 1 is a valid choice with two bitsyncs, so the wanted mark moves to slot 1 first. The
    // fallback to tab 0 is then a real change that can be seen in both slots.
    window->View().TabControlExtFuncions->setCurrentIndex(1);
    commands->Take();

    // One click on the fourth tab: the first tab comes on view and the host is told so, with
    // no setup applied to any bitsync.
    window->View().TabControlExtFuncions->setCurrentIndex(3);
    const std::vector<netcommandstruct> sent = commands->Take();
    // Falling back sends the view record alone, unlike an ordinary tab change, which also sends a
    // record that applies a setup.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetHost, 5u);
    EXPECT_EQ(Flags(sent[0].apply), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Flags(sent[0].linkAnalysis), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(window->View().SelectedExtTab(), 0);
    EXPECT_FALSE(Box(0).LinkAnalysisPanel(0)->isHidden());
    EXPECT_TRUE(Box(0).LinkAnalysisPanel(1)->isHidden());
    EXPECT_TRUE(Box(0).Entry(0).linkAnalysisWanted);
    EXPECT_FALSE(Box(0).Entry(1).linkAnalysisWanted);
}

TEST_F(RemoteWindowTest, StartUpRestoresTheLastSetupOfTheListedPositions) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    BoxEntries entries{};
    for (bitsyncentrystruct& entry : entries) SetDefaultBitsyncSetup(0, entry.setup);
    const std::string day = folder->path + "/Setup/Day.TARNB";
    // The named file only has to exist for its name to become current again. The setups themselves
    // come from the last-setup file, so this one may be empty.
    WriteText(day, "");
    entries[0].setup.BitRate = 111'000;
    ASSERT_TRUE(SaveBoxSetupFile(true, folder->Config("LastSetup.last"), day, 0, entries));
    entries[0].setup.BitRate = 222'000;
    // The first call records the file name; this one adds the section of position 1 and, with
    // false and no name, leaves that name in place, as the check of CurrentSetupFile shows.
    ASSERT_TRUE(SaveBoxSetupFile(false, folder->Config("LastSetup.last"), "", 1, entries));
    Start();
    EXPECT_EQ(window->CurrentSetupFile(), day);
    EXPECT_EQ(Caption(), "TARN Remote  Ver 1.37  Day");
    EXPECT_EQ(Box(0).Entry(0).setup.BitRate, 111'000u);
    EXPECT_EQ(Box(1).Entry(0).setup.BitRate, 222'000u);
    EXPECT_TRUE(commands->Take().empty());  // no box has bitsyncs yet
}

TEST_F(RemoteWindowTest, HostManagerChangesTheListTheMenusShow) {
    ListHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    Start();
    // Selects the position that is about to lose its address.
    window->HostSelectItemClick(2);

    // Keep only the first host: the selected position stays, now without an address.
    dialogs.onModal = [](QDialog& form) {
        auto& dialog = dynamic_cast<TTarnRemoteHostManagerDlg&>(form);
        EXPECT_TRUE(SetupInProgress);
        EXPECT_EQ(dialog.EntryText(3), "127.000.000.004");
        dialog.SetEntryText(2, "");
        dialog.SetEntryText(3, "");
        dialog.OKBtnClick();
    };
    window->MenuHostsClick();
    EXPECT_FALSE(SetupInProgress);
    EXPECT_EQ(window->Hosts().count, 1);
    EXPECT_EQ(window->SelectedHost(), 2);
    EXPECT_EQ(Text(window->PanelNetwork, "LabelHostIndex").toStdString(), "3");
    EXPECT_EQ(Text(window->PanelNetwork, "LabelHostIpAddress").toStdString(), "");
    EXPECT_TRUE(window->MenuSelectHost->actions()[0]->isVisible());
    EXPECT_FALSE(window->MenuSelectHost->actions()[1]->isVisible());

    // Accept with an empty grid: no host-list file, no host items.
    dialogs.onModal = [](QDialog& form) {
        auto& dialog = dynamic_cast<TTarnRemoteHostManagerDlg&>(form);
        dialog.SetEntryText(1, "");
        dialog.OKBtnClick();
    };
    window->MenuHostsClick();
    EXPECT_FALSE(std::filesystem::exists(folder->Config("RemHostList.host")));
    EXPECT_EQ(window->Hosts().count, 0);
    for (QAction* item : window->MenuSelectHost->actions()) EXPECT_FALSE(item->isVisible());
    for (QAction* item : window->MenuHostShutDownSingle->actions()) EXPECT_FALSE(item->isVisible());
}

TEST_F(RemoteWindowTest, AboutNamesTheRemoteAndItsLog) {
    Start();
    EXPECT_TRUE(dialogs.OpensAbout(*window->About1, "Version 1.37", [&](TVexBorAboutBoxForm& about) {
        EXPECT_EQ(about.LogFileToView(), LogPath());
    }));
}

TEST_F(RemoteWindowTest, ASecondCopyIsRefused) {
    SingleInstanceLock first;
    // Holds the lock in the same folder and under the same file name as the remote, as a running
    // copy would. The window is created without Start, which would count the refusal as a failure.
    ASSERT_TRUE(first.Acquire(folder->path, kRemoteProgram.lockFileName));
    window = std::make_unique<TBrioRemMainForm>();
    EXPECT_FALSE(window->FormCreate());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "RUN FAIL");
    EXPECT_EQ(dialogs.messages[0].text, "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!");
    // The refusal comes before the log is opened, so the second copy does not write into the log
    // of the first.
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(RemoteWindowTest, TerminationSignalRunsTheNormalClose) {
    ListHosts({"127.0.0.2"});
    Start();
    ::raise(SIGTERM);
    // The event loop has to run for the close to be carried out, so the test pumps until the
    // window reports it. The log line and the last-setup file then show that the full close was
    // done.
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }));
    EXPECT_GE(FindLine(ReadLogLines(LogPath()), "------------------PROGRAM END--------------------"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder->Config("LastSetup.last")));
}

// A last-setup file as the remote leaves it: the sections of the positions that were on view
// at its saves and closes, and the name of the setup file that was current.
struct LastSetupCase {
    // Also serves as the name of the generated test, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<int> positions;  // positions whose four sections the file holds
    bool named;                  // the file names Setup/Day.TARNB
    // Whether the named file really exists on disk. It is separate from named because a name can
    // outlive its file.
    bool namedFileThere;
    int hosts;
    std::vector<int> restored;  // positions whose setups come back at start-up
};
// GoogleTest finds this by its name and argument types and prints the case's name instead of a
// dump of its bytes.
void PrintTo(const LastSetupCase& c, std::ostream* out) { *out << c.name; }
// Adds the case parameter to the window fixture, so the parameterised test has the same folder,
// listener and helpers.
class RemoteStartUp : public RemoteWindowTest, public ::testing::WithParamInterface<LastSetupCase> {};

// Gives each position a rate of its own, 100'000 for position 0 up to 400'000 for position 3, so
// setups restored into the wrong box would be noticed.
uint32_t RateOfPosition(int position) { return 100'000u * static_cast<uint32_t>(position + 1); }

TEST_P(RemoteStartUp, RestoresEveryPositionAndKeepsTheSetupFileName) {
    const LastSetupCase& c = GetParam();
    std::vector<std::string> addresses;
    for (int i = 0; i < c.hosts; ++i) addresses.push_back("127.0.0." + std::to_string(i + 2));
    ListHosts(addresses);
    const std::string day = folder->path + "/Setup/Day.TARNB";
    if (c.namedFileThere) WriteText(day, "");
    const std::string last = folder->Config("LastSetup.last");
    // The name goes in first, because WriteText supplies the whole file. The saves below then add
    // their sections to it and leave the name alone.
    if (c.named) WriteText(last, "[Common Area]\r\nLast Setup File=" + day + "\r\n");
    for (int position : c.positions) {
        BoxEntries entries{};
        for (bitsyncentrystruct& entry : entries) SetDefaultBitsyncSetup(0, entry.setup);
        entries[0].setup.BitRate = RateOfPosition(position);
        ASSERT_TRUE(SaveBoxSetupFile(false, last, "", position, entries));
    }

    Start();
    // A name whose file is gone does not become the current setup file, although the setups stored
    // beside it are still restored.
    EXPECT_EQ(window->CurrentSetupFile(), c.named && c.namedFileThere ? day : "");
    bitsyncsetupstruct untouched;
    SetDefaultBitsyncSetup(0, untouched);
    // Looks at four positions even when two hosts are listed, so a section beyond the list that
    // was restored by mistake would show up as a rate other than the default.
    for (int position = 0; position < 4; ++position) {
        const bool restored = std::find(c.restored.begin(), c.restored.end(), position) != c.restored.end();
        EXPECT_EQ(Box(position).Entry(0).setup.BitRate, restored ? RateOfPosition(position) : untouched.BitRate)
            << "position " << position;
    }

    // A run without a save or a recall writes the name back as it found it.
    ASSERT_TRUE(window->FormCloseQuery());
    std::string kept = "unset";
    ASSERT_TRUE(ReadProfileString(last, "Common Area", "Last Setup File", kept));
    // With the named file gone the window shows no current file, yet the close must still write
    // the old name back. The name is therefore kept apart from what CurrentSetupFile returns.
    EXPECT_EQ(kept, c.named ? day : "");
}

// Covers gaps between saved positions, a missing named file, a name without sections, a saved
// position beyond the list, sections without a name, and no file. In "position_beyond_the_list"
// positions 0 and 2 are saved but two hosts are listed, so only position 0 comes back.
INSTANTIATE_TEST_SUITE_P(
    LastSetupFiles, RemoteStartUp,
    ::testing::Values(LastSetupCase{"positions_1_and_3", {1, 3}, true, true, 4, {1, 3}},
                      LastSetupCase{"positions_1_and_3_named_file_gone", {1, 3}, true, false, 4, {1, 3}},
                      LastSetupCase{"name_only", {}, true, true, 2, {}},
                      LastSetupCase{"position_beyond_the_list", {0, 2}, true, true, 2, {0}},
                      LastSetupCase{"no_name", {0, 1}, false, false, 2, {0, 1}},
                      LastSetupCase{"no_file", {}, false, false, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window and the host manager open centred on the screen, wherever their owner is.
TEST_F(RemoteWindowTest, WindowsOpenCentredOnTheScreen) {
    // Compares the centre of the window with its frame to the centre of the usable screen area.
    // Two pixels of total difference are allowed, because halving odd sizes rounds.
    const auto centredOnItsScreen = [](QWidget& shown) {
        return (shown.frameGeometry().center() - shown.screen()->availableGeometry().center()).manhattanLength() <= 2;
    };
    ListHosts({"127.0.0.2"});
    window = std::make_unique<TBrioRemMainForm>();
    ASSERT_TRUE(window->FormCreate());
    // Shows the window for real instead of through Start, so the show event runs the start-up
    // work. The wait below lets that finish before the position is read.
    window->show();
    ASSERT_TRUE(PumpUntil([&] { return !window->InCommand(); }));
    EXPECT_TRUE(centredOnItsScreen(*window)) << window->frameGeometry().x() << "," << window->frameGeometry().y();

    // Puts the owner in a corner, so that a dialog centred on its owner rather than on the screen
    // would fail the check.
    window->move(0, 0);
    bool opened = false;
    dialogs.onModal = [&](QDialog& dialog) {
        dialog.show();
        // Proves that the callback ran. Without this the position check could be skipped and the
        // test would still pass.
        opened = true;
        EXPECT_TRUE(centredOnItsScreen(dialog)) << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
        dialog.reject();
    };
    window->MenuHostsClick();
    EXPECT_TRUE(opened);
}

}  // namespace

namespace {

// Every listed host's records feed its own trends; the trend window shows the selected host's
// and follows the selection. Readouts of a slot whose link analysis the remote does not show
// (outside FSP mode) are not drawn: the record does not say whether the host still reads them.
TEST_F(RemoteWindowTest, TrendsKeepEveryHostAndTheWindowFollowsTheSelectedHost) {
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    netstatusstruct fsp = HostRecord(1, 1'000'000, 3);
    // Both flags are set, so slot 0 of this host counts as being in FSP mode and its readout is
    // kept in the trend. The other host keeps the default setup.
    fsp.setup[0].FspOptionInstalled = true;
    fsp.setup[0].UsingFsp = true;
    fsp.status[0].esno = 9.5;
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(2, 2'000'000, 2), 0));
    ASSERT_TRUE(Deliver("127.0.0.3", fsp, 1));
    // Kept under the address as the host list shows it.
    const TrendStore* first = window->Trends().Store(window->Hosts().ipTexts[0]);
    const TrendStore* second = window->Trends().Store(window->Hosts().ipTexts[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each ring belongs to one slot. The first host reported two bitsyncs and so has values in
    // ring 1; the second reported one and must have none there.
    EXPECT_FALSE(first->Ring(1).Empty());
    EXPECT_TRUE(second->Ring(1).Empty());
    // A readout that is not drawn is stored as NaN, which never compares equal to anything and so
    // needs isnan. The 9.5 below is exact in float, so a plain comparison works for it.
    EXPECT_TRUE(std::isnan(first->Ring(0).Newest().Value(TrendQuantity::EsNo)));
    EXPECT_EQ(second->Ring(0).Newest().Value(TrendQuantity::EsNo), 9.5f);

    window->MenuTrends->trigger();
    ASSERT_TRUE(window->Trends().WindowOpen());
    // The stores are compared by pointer: the window shows the host's own store, and selecting
    // another host swaps the pointer and cuts the pages from two to one.
    EXPECT_EQ(window->Trends().Window()->Store(), first);
    EXPECT_EQ(window->Trends().Window()->ShownPages(), 2);
    window->HostSelectItemClick(1);
    EXPECT_EQ(window->Trends().Window()->Store(), second);
    EXPECT_EQ(window->Trends().Window()->ShownPages(), 1);
    EXPECT_EQ(window->Trends().Window()->windowTitle().toStdString(), "Trends - " + window->Hosts().ipTexts[1]);
}

}  // namespace

namespace {

// The journal's events of today, each as "event host".
std::vector<std::string> JournalEventsOf(const std::string& folder) {
    return JournalEventsIn(ReadText(folder + "/Journal/" + UtcDateText(UtcNowMs()) + ".jsonl"));
}

TEST_F(RemoteWindowTest, AHostThatFallsSilentTurnsStaleRaisesItsAlarmAndComesBackAtOnce) {
    // A persistence of 0 lets the alarm rise on the tick that finds the host stale. Sections count
    // hosts from 1, so [Host 1] is position 0.
    WriteText(folder->Config("AlarmLimits.cfg"), "[Host 1]\r\nHostStalePersistenceS=0\r\n");
    ListHosts({"127.0.0.2", "127.0.0.3"});
    Start();
    netstatusstruct record = HostRecord(2, 1'000'000, 2);
    ASSERT_TRUE(Deliver("127.0.0.2", record, 0));
    Ticks(2);
    QLabel* linkState = window->PanelNetwork->findChild<QLabel*>("LabelLinkState");
    ASSERT_NE(linkState, nullptr);
    EXPECT_EQ(linkState->text().toStdString(), "");
    const QColor locked = window->View().ShapeBsLock[0]->BrushColor();
    EXPECT_NE(locked, RgbToQColor(kStaleLampRgb));
    // Reads the palette anew at each call, so the same label can be compared before, during and
    // after the stale period.
    const auto valueColor = [&] {
        return Box(0).SetupPanel(0)->findChild<QLabel*>("LabelBitrate")->palette().color(QPalette::WindowText);
    };
    const QColor dataColor = valueColor();

    // Nothing for more than a second: the lamps and values take the stale look, the network
    // panel says for how long nothing came, and "host stale" stands in the alarm list.
    PumpUntil([] { return false; }, 1300);
    // The silence is noticed by a tick, so one is needed after the wait. Until then lamps and
    // labels keep their live look.
    Ticks(1);
    EXPECT_EQ(window->Awareness().HostState(0), LinkState::Stale);
    EXPECT_EQ(linkState->text().left(8).toStdString(), "NO DATA ");
    EXPECT_EQ(window->View().ShapeBsLock[0]->BrushColor(), RgbToQColor(kStaleLampRgb));
    EXPECT_EQ(window->View().ShapeBsLock[1]->BrushColor(), RgbToQColor(kStaleLampRgb));
    EXPECT_NE(valueColor(), dataColor);
    // "Select Host", opened, says each host's state.
    emit window->MenuSelectHost->aboutToShow();
    EXPECT_EQ(window->MenuSelectHost->actions()[0]->text().left(37).toStdString(),
              "0  127.000.000.002    STALE  NO DATA ");
    EXPECT_EQ(window->MenuSelectHost->actions()[1]->text().toStdString(), "1  127.000.000.003    never heard");
    std::vector<AlarmView> alarms = window->Awareness().Listed();
    ASSERT_EQ(alarms.size(), 1u) << "the host never heard raises nothing";
    // The id holds the host position, then the bitsync slot, with -1 for an alarm of the host as a
    // whole, then the kind.
    EXPECT_EQ(alarms[0].id, (AlarmId{0, -1, AlarmKind::HostStale}));
    EXPECT_EQ(alarms[0].state, AlarmState::ActiveUnacknowledged);

    // The first record back ends the stale look at once, before any tick (its bit rate differs,
    // so that the delivery waits for it).
    record = HostRecord(2, 1'500'000, 2);
    record.sequenceNumber = 7;
    ASSERT_TRUE(Deliver("127.0.0.2", record, 0));
    EXPECT_EQ(window->Awareness().HostState(0), LinkState::Live);
    EXPECT_EQ(linkState->text().toStdString(), "");
    EXPECT_EQ(window->View().ShapeBsLock[0]->BrushColor(), locked);
    EXPECT_EQ(valueColor(), dataColor);

    // The order is part of the check: the state change is journaled before the alarm it raises,
    // and again before the alarm it clears. The second host was never heard and leaves no event.
    EXPECT_EQ(JournalEventsOf(folder->path),
              (std::vector<std::string>{"host.live 127.0.0.2", "host.stale 127.0.0.2", "alarm.raise 127.0.0.2",
                                        "host.live 127.0.0.2", "alarm.clear 127.0.0.2"}));
}

TEST_F(RemoteWindowTest, ASetupCommandAndAShutdownAreJournaledWithWhatTheyChange) {
    ListHosts({"127.0.0.2"});
    Start();
    ASSERT_TRUE(Deliver("127.0.0.2", HostRecord(1, 1'000'000, 2), 0));
    Ticks(1);
    // Changes the box directly, without the edit path. The journal entry then has to find the
    // difference from the 1'000'000 the host last reported, which gives the old and new values
    // checked below.
    Box(0).Entry(0).setup.BitRate = 2'000'000;
    window->SendSetup(0, 0);
    window->ShutDownHost(0);
    const std::string journal = ReadText(folder->path + "/Journal/" + UtcDateText(UtcNowMs()) + ".jsonl");
    EXPECT_NE(journal.find("\"event\":\"command.sent\",\"changes\":[{\"field\":\"BitRate\",\"old\":1000000,"
                           "\"new\":2000000}]"),
              std::string::npos)
        << journal;
    EXPECT_EQ(JournalEventsOf(folder->path),
              (std::vector<std::string>{"host.live 127.0.0.2", "command.sent 127.0.0.2", "shutdown.sent 127.0.0.2"}));
}

}  // namespace

namespace {

TEST_F(RemoteWindowTest, TheFleetsLockLossRaisesAnAlarmThatTheAlarmWindowLists) {
    // [Host 1 Bitsync 2] counts from 1 and matches the alarm id {0, 1, ...} below, which counts
    // from 0. With no persistence the alarm rises without waiting out a delay, so the 3 s fault is
    // long enough.
    WriteText(folder->Config("AlarmLimits.cfg"), "[Host 1 Bitsync 2]\r\nBitsyncLockLostPersistenceS=0\r\n");
    ListHosts({"127.0.0.2"});
    Start();
    // One host of the fleet, in this process, on the remote's status port; bitsync 2 loses lock
    // 4 s after its start for 3 s.
    FleetOptions options;
    options.hosts = 1;
    options.statusPort = folder->statusPort;
    // The fixture's listener already holds the folder's command port, so the fleet gets a free one
    // of its own. The status port must be the remote's, or no record would arrive.
    options.commandPort = FreeUdpPort();
    std::string problem;
    const std::optional<FleetFault> fault = ParseFleetFault("1:2:lock@4+3", problem);
    ASSERT_TRUE(fault) << problem;
    options.faults.push_back(*fault);
    HostFleet fleet(options);
    std::string error;
    ASSERT_TRUE(fleet.Start(error)) << error;

    const AlarmId lost{0, 1, AlarmKind::BitsyncLockLost};
    const auto listed = [&] {
        for (const AlarmView& alarm : window->Awareness().Listed()) {
            if (alarm.id == lost) return true;
        }
        return false;
    };
    // The fault begins 4 s after the fleet starts, and 15 s leaves ample room for a slow machine.
    // The list is fetched again at each try, since alarms appear while the event loop runs.
    ASSERT_TRUE(PumpUntil(listed, 15000)) << "no lock-loss alarm";
    window->MenuAlarmsClick();
    ASSERT_NE(window->Alarms(), nullptr);
    EXPECT_TRUE(window->Alarms()->isVisible());
    EXPECT_GE(window->Alarms()->RowOf(lost), 0);
    const std::string journal = ReadText(folder->path + "/Journal/" + UtcDateText(UtcNowMs()) + ".jsonl");
    // The journal counts bitsyncs from 1, so slot 1 of the alarm id appears here as 2.
    EXPECT_NE(journal.find("\"host\":\"127.0.0.2\",\"bitsync\":2,\"event\":\"alarm.raise\",\"alarm\":\"BitsyncLockLost\""),
              std::string::npos)
        << journal;
}

}  // namespace
