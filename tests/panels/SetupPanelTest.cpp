// The bitsync setup panel: controls, menus, display of the record, the commands with their
// limits, the change report and the guards.
#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "VexLibs/VexGlobals.h"
#include "tests/panels/PanelTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Zero-based: slot 1 is captioned "Bitsync #2". Being non-zero, it also tells a reported slot from
// a zeroed parameter.
constexpr int kSlot = 1;
// The two log lines, in this order, that accompany a narrowed loop, whether a new bit rate or a
// loop choice caused it.
const std::vector<std::string> kNarrowingLines = {"Exceeded Maximum Loop BandWidth for Bitrate selected",
                                                  " ... setting to maximum Loop BandWidth"};

// The panel works on the fixture's own setup, status and quickReact, so a test either edits these
// and calls RefreshDisplay, or triggers a command and reads them back. Members are destroyed in
// reverse order: the panel goes before its parent widget, and both go before the recorder, the
// prompts and the records the panel uses.
class SetupPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultBitsyncSetup(0, setup);
        Build();
    }
    // ProgramClosing is global and outlives the fixture. Left true by one test, it would keep the
    // panel of the next one from drawing.
    void TearDown() override { ProgramClosing = false; }

    void Build() {
        // The old panel must go before its parent is replaced. A QWidget deletes its children, so
        // destroying the parent first would leave panel holding a deleted object and delete it
        // twice.
        panel.reset();
        parent = std::make_unique<QWidget>();
        panel = std::make_unique<TTarnCmnBitsyncMmiForm>(parent.get(), status, quickReact, setup, kSlot);
    }

    template <typename T = QLabel>
    T* Find(const char* name) {
        // The search goes by object name and type through all descendants. A miss is a non-fatal
        // failure that reports the name, and null is still returned.
        T* found = panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAction* Item(const char* name) { return Find<QAction>(name); }
    // Opens the pop-up menu as a right click does, which fills the run-time submenus.
    void OpenPopup() {
        // popup() returns at once, unlike exec(), so the menu can be hidden on the next line;
        // showing it is what fills the submenus.
        panel->PopupMenu()->popup(panel->mapToGlobal(QPoint(10, 10)));
        panel->PopupMenu()->hide();
    }
    // A run-time submenu's item, as the operator reaches it.
    QAction* RunTimeItem(const char* menu, int index) {
        OpenPopup();
        return Find<QMenu>(menu)->actions().at(index);
    }
    std::string Label(const char* name) { return Text(Find(name)); }
    TarnLedShape* Led(const char* name) { return Find<TarnLedShape>(name); }
    int Reports() const { return static_cast<int>(messages.Messages().size()); }

    bitsyncsetupstruct setup{};
    bitsyncstatusstruct status{};
    bool quickReact = false;
    ScriptedPrompts prompts;
    MessageRecorder messages;
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<TTarnCmnBitsyncMmiForm> panel;
};

TEST_F(SetupPanelTest, ControlsCarryTheirNamesCaptionsAndHint) {
    const std::pair<const char*, const char*> captions[] = {
        {"StaticTextBitsync", "Bitsync #2"},       {"StaticTextFramesync", "Framesync Status"},
        {"Label1", "Bit Rate"},                    {"StaticTextInputSource", "Input Source"},
        {"StaticText38", "Input Code"},            {"StaticText49", "Loop Width"},
        {"Label2", "Filter Method"},               {"StaticTextOutputCode", "Output Code"},
        {"StaticTextQuickReact", "Quick React"},   {"StaticTextFspMode", "FSP Mode"},
        {"StaticTextFspRate", "FSP Rate"},
    };
    for (const auto& [name, caption] : captions) EXPECT_EQ(Label(name), caption) << name;
    EXPECT_EQ(Find<QCheckBox>("CheckBox90DegClkOut")->text().toStdString(), "90 Deg Clk Out");
    EXPECT_EQ(panel->toolTip().toStdString(), "Right click to set up the bitsync");
    for (const char* led : {"ShapeBitsyncStatus", "ShapeFramesyncStatus"})
        EXPECT_EQ(Led(led)->ShapeKind(), TarnLedShape::Shape::RoundRect) << led;
}

TEST_F(SetupPanelTest, PopupMenuHoldsItsItemsInOrder) {
    QMenu* popup = Find<QMenu>("PopupMenu1");
    // The trailing space in "Bit Rate " belongs to the expected text. This list and the list of
    // names below have the same twelve positions, so an item's text and name can be matched by
    // index.
    EXPECT_EQ(MenuItemTexts(popup),
              (std::vector<std::string>{"Bit Rate ", "Input Source", "Input Code", "Loop Bandwidth", "Use Filter",
                                        "Output Code", "-", "Quick React Mode", "-", "FSP Mode", "-",
                                        "FSP Mode Setup"}));
    EXPECT_EQ(MenuItemNames(popup),
              (std::vector<std::string>{"MenuBitRate", "MenuInputSource", "MenuInputCode", "MenuLoopBandwidth",
                                        "MenuUseFilter", "MenuOutputCode", "-", "MenuQuickReactMode", "-",
                                        "MenuFSPMode", "-", "MenuFSPModeSetup"}));
    // A submenu and the action that opens it share one object name. The type passed to Find
    // selects the QMenu here, while the list above read the name from the QAction.
    EXPECT_EQ(MenuItemTexts(Find<QMenu>("MenuInputSource")),
              (std::vector<std::string>{"Single Ended", "Differential"}));
    EXPECT_EQ(MenuItemNames(Find<QMenu>("MenuInputSource")),
              (std::vector<std::string>{"MenuSourceSingleEnded", "MenuSourceDifferential"}));
}

TEST_F(SetupPanelTest, RunTimeSubMenusFollowTheTables) {
    struct Case {
        const char* menu;
        const char* prefix;
        std::vector<std::string> texts;
    };
    // The expected texts come from the shared tables, so this test checks the order and
    // completeness of the items and not the wording of the tables.
    auto texts = [](const auto& table) { return std::vector<std::string>(table.begin(), table.end()); };
    const Case cases[] = {
        {"MenuInputCode", "SubMenuInputCode", texts(gInputCodeText)},
        {"MenuLoopBandwidth", "SubMenuLoopBandwidth", texts(gLoopBwTextBrio)},
        {"MenuOutputCode", "SubMenuOutputCode", texts(gOutputCodeText)},
    };
    // The items are made when the pop-up menu first opens, once.
    for (const Case& c : cases) EXPECT_TRUE(Find<QMenu>(c.menu)->isEmpty()) << c.menu;
    // The second opening must leave the items alone; if it filled the submenus again, the text
    // lists below would be twice as long.
    OpenPopup();
    OpenPopup();
    for (const Case& c : cases) {
        QMenu* menu = Find<QMenu>(c.menu);
        EXPECT_EQ(MenuItemTexts(menu), c.texts) << c.menu;
        const QList<QAction*> items = menu->actions();
        // Position, name suffix and tag must agree: the first input code item is SubMenuInputCode0
        // with tag 0. The items carry no check mark, not even the one matching the record.
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->objectName().toStdString(), c.prefix + std::to_string(i));
            EXPECT_EQ(MenuItemTag(items[i]), i);
            EXPECT_FALSE(items[i]->isChecked());
        }
    }
    // Building again replaces the items instead of adding a second set.
    panel->BuildSubMenus();
    // Thirty items stand for input codes 0 to 29. Appending a second set would give 60.
    EXPECT_EQ(Find<QMenu>("MenuInputCode")->actions().size(), 30);
}

TEST_F(SetupPanelTest, RefreshShowsTheRecord) {
    struct Case {
        const char* what;
        std::function<void(bitsyncsetupstruct&, bool&)> change;
        std::vector<std::pair<const char*, const char*>> labels;
    };
    const Case cases[] = {
        {"defaults",
         [](bitsyncsetupstruct&, bool&) {},
         {{"LabelBitrate", "2.0 Mbps"},
          {"LabelInputSource", "Single Ended"},
          {"LabelInputCode", "NRZL"},
          {"LabelBw", "0.2"},
          {"LabelFilterMethod", "NONE"},
          {"LabelOutputCode", "BIOL"},
          {"LabelQuickReact", "OFF"},
          {"LabelFspMode", "Disabled"},
          {"LabelFspRate", "0"}}},
        {"edited values",
         [](bitsyncsetupstruct& s, bool& quick) {
             // This rate needs all six decimals in its label, while the default 2000000 is cut to
             // "2.0 Mbps".
             s.BitRate = 1234567;
             s.InputSource = 3;  // any non-zero source is differential
             // 29 is the last valid input code and 18, set below, the last valid output code; one
             // more in either shows ERROR.
             s.InputCode = 29;
             s.LoopBandwidth = 7;
             // The flag works against the filter: false means that the filter is in use.
             s.BitDecisionDetector = false;
             s.OutputCode = 18;
             quick = true;
         },
         {{"LabelBitrate", "1.234567 Mbps"},
          {"LabelInputSource", "Differential"},
          {"LabelInputCode", "INV_RNRZ23"},
          {"LabelBw", "0.01"},
          {"LabelFilterMethod", "USE RRC FILTER"},
          {"LabelOutputCode", "RNRZ9"},
          {"LabelQuickReact", "ON"}}},
        {"FSP mode shows the count unsigned",
         [](bitsyncsetupstruct& s, bool&) {
             // The option must be installed and the mode switched on for the row to show a live
             // count.
             s.FspOptionInstalled = true;
             s.UsingFsp = true;
         },
         {{"LabelFspMode", "Enabled"}, {"LabelFspRate", "65535"}}},
    };
    // The label shows the count as an unsigned 16-bit value, so -1 reads 65535. The count is set
    // for all cases, yet the defaults case expects "0" because FSP mode is off there.
    status.fspcount = -1;
    for (const Case& c : cases) {
        // Each case starts again from the defaults, so edits from an earlier case cannot reach a
        // later one.
        SetDefaultBitsyncSetup(0, setup);
        quickReact = false;
        c.change(setup, quickReact);
        panel->RefreshDisplay();
        for (const auto& [name, text] : c.labels) EXPECT_EQ(Label(name), text) << c.what << ": " << name;
    }
    // Redrawing alone is not a change, so none of the refreshes above may send a report.
    EXPECT_EQ(Reports(), 0);
}

TEST_F(SetupPanelTest, MenuChecksFollowTheRecord) {
    // 8 is the value that the Differential command writes; Single Ended writes 0.
    setup.InputSource = 8;
    setup.BitDecisionDetector = false;
    quickReact = true;
    setup.FspOptionInstalled = true;
    setup.UsingFsp = true;
    panel->RefreshDisplay();
    EXPECT_FALSE(Item("MenuSourceSingleEnded")->isChecked());
    EXPECT_TRUE(Item("MenuSourceDifferential")->isChecked());
    EXPECT_TRUE(Item("MenuUseFilter")->isChecked());
    EXPECT_TRUE(Item("MenuQuickReactMode")->isChecked());
    EXPECT_TRUE(Item("MenuFSPMode")->isChecked());
}

TEST_F(SetupPanelTest, IndexesOutsideTheirTablesShowErrorInRed) {
    // 30 and 19 are the first indexes past their tables. The loop value is the largest unsigned
    // one; read as a signed int it would be -1 and would slip past a check that tests only the
    // upper bound.
    setup.InputCode = 30;
    setup.OutputCode = 19;
    setup.LoopBandwidth = 0xFFFFFFFFu;
    panel->RefreshDisplay();
    for (const char* name : {"LabelInputCode", "LabelOutputCode", "LabelBw"}) {
        EXPECT_EQ(Label(name), "ERROR") << name;
        EXPECT_EQ(TextColor(Find(name)), QColor(Qt::red)) << name;
    }
    // Colours applied later keep the warning; a valid value again takes the data colour.
    panel->SetColors(0x00000000, 0x0000FFFF, 0x00FFFFFF);
    // The warning colour depends on the value shown and not on the order of calls, so recolouring
    // the panel must not paint over it.
    EXPECT_EQ(TextColor(Find("LabelInputCode")), QColor(Qt::red));
    setup.InputCode = 1;
    panel->RefreshDisplay();
    EXPECT_EQ(Label("LabelInputCode"), "NRZM");
    // The data colour given above was 0x0000FFFF: red and green full, blue zero, which is yellow.
    EXPECT_EQ(TextColor(Find("LabelInputCode")), QColor(0xFF, 0xFF, 0x00));
}

// Follows an answer through two steps: the rate is limited to the range in the caption, then the
// loop is checked against the new rate. A higher loop index means a narrower loop. The widest
// index allowed is 3 at 2 Mbps, 4 at 5 Mbps and 6 at 20 Mbps; a lower index is raised to it and
// logged, while a higher one within the table stays. So 25000000 with loop 0 ends as 20000000 with
// loop 6.
TEST_F(SetupPanelTest, BitRatePromptClampsAndNarrowsTheLoop) {
    struct Case {
        const char* what;
        uint32_t model;
        uint32_t inputCode;
        uint32_t bitRate;
        uint32_t loop;
        std::string answer;
        std::string caption;
        uint32_t wantRate;
        uint32_t wantLoop;
        bool narrowed;
    };
    const Case cases[] = {
        {"clamped to the BRIO_20 limit", 0, 0, 2000000, 0, "25000000", "Input Range 10 - 20000000", 20000000, 6,
         true},
        {"exponent form", 0, 0, 2000000, 3, "5e6", "Input Range 10 - 20000000", 5000000, 4, true},
        {"lower rate keeps a narrow loop", 0, 0, 2000000, 6, "1000000", "Input Range 10 - 20000000", 1000000, 6,
         false},
        {"BRIO_10 with BIOL halves the limit", 1, 3, 2000000, 6, "9000000", "Input Range 10 - 5000000", 5000000, 6,
         false},
        {"below the minimum", 0, 0, 2000000, 3, "3", "Input Range 10 - 20000000", 10, 3, false},
        {"text that is no number leaves the rate", 0, 0, 2000000, 3, "12abc", "Input Range 10 - 20000000",
         2000000, 3, false},
        {"cancel keeps an in-range rate", 0, 0, 2000000, 3, kCancel, "Input Range 10 - 20000000", 2000000, 3,
         false},
        {"cancel still clamps a foreign rate", 0, 0, 30000000, 0, kCancel, "Input Range 10 - 20000000", 20000000,
         6, true},
        {"cancel still narrows a foreign loop", 0, 0, 2000000, 0xFFFFFFFFu, kCancel, "Input Range 10 - 20000000",
         2000000, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is shared by the loop, so each case writes all four fields that the command
        // depends on.
        setup.Model = c.model;
        setup.InputCode = c.inputCode;
        setup.BitRate = c.bitRate;
        setup.LoopBandwidth = c.loop;
        // Prompts and reports pile up over the cases, so the checks compare against counts taken
        // just before the command.
        const std::size_t promptsBefore = prompts.Calls().size();
        const int reportsBefore = Reports();
        // The prompt is answered inside trigger(), so the answer has to be queued first.
        prompts.Answer(c.answer);
        LogWatch log;
        Item("MenuBitRate")->trigger();

        // Fatal on purpose: the lines below read the last recorded call.
        ASSERT_EQ(prompts.Calls().size(), promptsBefore + 1);
        const auto& call = prompts.Calls().back();
        EXPECT_EQ(call.prompt, "Enter the Bit Rate");
        EXPECT_EQ(call.caption, c.caption);
        // The prompt offers the rate as it stands, even when it is out of range. That is why a
        // cancel still clamps: 30000000 comes back as the default text and takes the same path as
        // a typed number, ending at 20000000.
        EXPECT_EQ(call.defaultText, std::to_string(c.bitRate));
        EXPECT_EQ(setup.BitRate, c.wantRate);
        EXPECT_EQ(setup.LoopBandwidth, c.wantLoop);
        EXPECT_EQ(log.NewLines(), c.narrowed ? kNarrowingLines : std::vector<std::string>{});
        if (c.narrowed) {
            // Both lines of the notice are logged with code 0.
            EXPECT_EQ(log.NewCodes(), (std::vector<int>{0, 0}));
        }
        // Confirmed or cancelled, a setup goes out and the panel shows the result.
        ASSERT_EQ(Reports(), reportsBefore + 1);
        EXPECT_EQ(Label("LabelBitrate"), FormatBitRateMbps(c.wantRate));
    }
}

// Choosing an input code may lower the rate to the limit for that code, but unlike the bit rate
// command it neither prompts nor writes to the log.
TEST_F(SetupPanelTest, InputCodeCutsTheBitRateSilently) {
    struct Case {
        const char* what;
        uint32_t model;
        uint32_t bitRate;
        uint32_t loop;
        int code;
        uint32_t wantRate;
    };
    // The limit depends on model and code together. On model 0, code 11 brings 15000000 down to
    // 10000000, while codes 20 and 21 leave it alone, so it would be wrong to halve the limit for
    // all codes with BIO in their name.
    const Case cases[] = {
        {"BRIO_10 to BIOL", 1, 9000000, 5, 3, 5000000},
        {"BRIO_20 to INV_BIOM keeps the full limit", 0, 15000000, 6, 20, 15000000},
        {"BRIO_20 to INV_BIOS keeps the full limit", 0, 15000000, 6, 21, 15000000},
        {"BRIO_20 to INV_BIOL", 0, 15000000, 6, 11, 10000000},
        {"HAWKX to BIOS", 3, 20000000, 6, 5, 10000000},
        {"HAWK to NRZM", 2, 12000000, 6, 1, 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.Model = c.model;
        setup.BitRate = c.bitRate;
        setup.LoopBandwidth = c.loop;
        // Code 0 is not among the chosen codes, so each case is a real change and the check below
        // cannot pass on a leftover value.
        setup.InputCode = 0;
        const int reportsBefore = Reports();
        LogWatch log;
        RunTimeItem("MenuInputCode", c.code)->trigger();
        EXPECT_EQ(setup.InputCode, static_cast<uint32_t>(c.code));
        EXPECT_EQ(setup.BitRate, c.wantRate);
        EXPECT_EQ(setup.LoopBandwidth, c.loop);  // a lower rate never needs a narrower loop
        EXPECT_TRUE(log.NewLines().empty());
        EXPECT_EQ(Reports(), reportsBefore + 1);
        EXPECT_EQ(Label("LabelInputCode"), gInputCodeText[c.code]);
    }
    // The queue of answers stayed empty throughout; a prompt would have failed the test already in
    // InputBox.
    EXPECT_TRUE(prompts.Calls().empty());
}

// The same limit applies when the loop itself is chosen. A choice wider than the rate permits is
// replaced by the widest permitted one and not by the previous setting: at 1 Mbps index 0 becomes
// 2, whatever the record held before.
TEST_F(SetupPanelTest, LoopBandwidthWiderThanTheRateAllowsReverts) {
    struct Case {
        uint32_t bitRate;
        int chosen;
        uint32_t want;
    };
    const Case cases[] = {
        {1000000, 0, 2},   // "2.0" at 1 Mbps reverts to "0.5"
        {1000000, 2, 2},   // the widest permitted loop is taken as chosen
        {1000000, 7, 7},   // "0.01" is never forced away
        {20000000, 5, 6},  // "0.05" at 20 Mbps reverts to "0.02"
        {100000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitRate) + " chosen " + std::to_string(c.chosen));
        // Written straight to the record without a refresh, because the command must judge the
        // loop by the rate the record holds at that moment.
        setup.BitRate = c.bitRate;
        LogWatch log;
        RunTimeItem("MenuLoopBandwidth", c.chosen)->trigger();
        EXPECT_EQ(setup.LoopBandwidth, c.want);
        // The notice is expected only when the stored index differs from the chosen one; a
        // permitted choice leaves the log untouched.
        EXPECT_EQ(log.NewLines(), c.want != static_cast<uint32_t>(c.chosen) ? kNarrowingLines
                                                                             : std::vector<std::string>{});
        EXPECT_EQ(Label("LabelBw"), gLoopBwTextBrio[c.want]);
    }
}

// The cases run in order on one record, and the filter cases depend on it. The detector flag
// starts true, and the four filter actions turn it false, true, false and true again. Inserting or
// removing one of them flips what the later ones must expect.
TEST_F(SetupPanelTest, SimpleCommandsEditTheRecordAndReportTheSlot) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    // The lambdas capture by reference, so done() reads the record as it is after act() has run.
    const Case cases[] = {
        {"Differential", [&] { Item("MenuSourceDifferential")->trigger(); }, [&] { return setup.InputSource == 8; }},
        {"Single Ended", [&] { Item("MenuSourceSingleEnded")->trigger(); }, [&] { return setup.InputSource == 0; }},
        {"Use Filter", [&] { Item("MenuUseFilter")->trigger(); }, [&] { return !setup.BitDecisionDetector; }},
        {"Use Filter again", [&] { Item("MenuUseFilter")->trigger(); }, [&] { return setup.BitDecisionDetector; }},
        {"filter label double-click", [&] { DoubleClick(Find("LabelFilterMethod")); },
         [&] { return !setup.BitDecisionDetector; }},
        {"filter caption double-click", [&] { DoubleClick(Find("Label2")); },
         [&] { return setup.BitDecisionDetector; }},
        {"output code RNRZ9", [&] { RunTimeItem("MenuOutputCode", 18)->trigger(); },
         [&] { return setup.OutputCode == 18; }},
        {"Quick React Mode", [&] { Item("MenuQuickReactMode")->trigger(); }, [&] { return quickReact; }},
        {"90 Deg Clk Out", [&] { Find<QCheckBox>("CheckBox90DegClkOut")->click(); },
         [&] { return setup.Do90DegClkOut; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = messages.Messages().size();
        c.act();
        EXPECT_TRUE(c.done());
        // Exactly one more report per command: none would mean a lost change, two a command that
        // reports twice. It is fatal because back() needs an entry.
        ASSERT_EQ(messages.Messages().size(), before + 1);
        const auto& m = messages.Messages().back();
        EXPECT_EQ(m.message, SetupChangedMessage);
        // The slot travels in both parameters.
        EXPECT_EQ(m.wParam, kSlot);
        EXPECT_EQ(m.lParam, kSlot);
    }
    // No refresh was called in this test, so these labels show that the commands redraw the panel
    // themselves.
    EXPECT_EQ(Label("LabelOutputCode"), "RNRZ9");
    EXPECT_EQ(Label("LabelQuickReact"), "ON");
}

TEST_F(SetupPanelTest, BitRateLabelsOpenThePromptOnDoubleClick) {
    for (const char* name : {"Label1", "LabelBitrate"}) {
        prompts.Answer("3000000");
        DoubleClick(Find(name));
        EXPECT_EQ(setup.BitRate, 3000000u) << name;
        // Puts the rate back so that the second label has to write 3000000 itself to pass.
        setup.BitRate = 2000000;
    }
    EXPECT_EQ(prompts.Calls().size(), 2u);
}

TEST_F(SetupPanelTest, TheMainWindowHandlerRunsBeforeTheRedraw) {
    std::string seenDuringHandler;
    // Reads the label at the moment the report arrives, which fixes the order: report first,
    // redraw second. A handler can therefore still alter the record and have the redraw show the
    // result.
    messages.duringHandler = [&] { seenDuringHandler = Label("LabelInputSource"); };
    Item("MenuSourceDifferential")->trigger();
    EXPECT_EQ(seenDuringHandler, "Single Ended");
    EXPECT_EQ(Label("LabelInputSource"), "Differential");
}

TEST_F(SetupPanelTest, CheckBoxSetByARefreshSendsNoChange) {
    // Changing the record and refreshing ticks the box from code, which must not be taken for a
    // click by the operator.
    setup.Do90DegClkOut = true;
    panel->RefreshDisplay();
    EXPECT_TRUE(Find<QCheckBox>("CheckBox90DegClkOut")->isChecked());
    // A refresh run by the main window from inside its change handler.
    messages.duringHandler = [&] {
        setup.Do90DegClkOut = false;
        panel->RefreshDisplay();
    };
    Item("MenuUseFilter")->trigger();
    EXPECT_FALSE(Find<QCheckBox>("CheckBox90DegClkOut")->isChecked());
    // The one report belongs to Use Filter. Had the refresh inside the handler sent its own, the
    // count would be higher and the handler would have been entered again.
    EXPECT_EQ(Reports(), 1);
}

TEST_F(SetupPanelTest, WithoutMainWindowChangesAreNeitherReportedNorDrawn) {
    // Only the handle is cleared. The recorder's handler stays installed, so a count of zero shows
    // that the panel looks at the handle before it reports.
    MainWindowHandle = nullptr;
    Item("MenuSourceDifferential")->trigger();
    // The edit itself does not depend on the main window; only the report and the redraw are
    // skipped.
    EXPECT_EQ(setup.InputSource, 8u);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(Label("LabelInputSource"), "Single Ended");
}

TEST_F(SetupPanelTest, FspCommandsNeedTheFspOption) {
    panel->RefreshDisplay();
    for (const char* name : {"MenuFSPMode", "MenuFSPModeSetup"}) EXPECT_FALSE(Item(name)->isEnabled()) << name;
    for (const char* name : {"LabelFspMode", "StaticTextFspMode", "LabelFspRate", "StaticTextFspRate"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    const bitsyncsetupstruct before = setup;
    // Called directly because triggering a disabled QAction does nothing. This way the guards
    // inside the two methods are tested and not just the greyed items.
    panel->MenuFSPModeClick();
    panel->MenuFSPModeSetupClick();  // would block in a modal dialog if it opened
    // Compares the whole record, so a change to an unrelated field would be noticed too.
    EXPECT_EQ(setup, before);
    EXPECT_EQ(Reports(), 0);

    setup.FspOptionInstalled = true;
    panel->RefreshDisplay();
    for (const char* name : {"MenuFSPMode", "MenuFSPModeSetup"}) EXPECT_TRUE(Item(name)->isEnabled()) << name;
    EXPECT_TRUE(Find("LabelFspRate")->isEnabled());
}

TEST_F(SetupPanelTest, FspModeTogglesTheFramesyncRow) {
    setup.FspOptionInstalled = true;
    panel->RefreshDisplay();
    const char* row[] = {"StaticTextFramesync", "LabelFramesyncStatus"};
    // The fixture never shows the parent, so isVisible() would be false whatever the panel did.
    // isHidden() tells whether the widget itself is hidden.
    for (const char* name : row) EXPECT_TRUE(Find(name)->isHidden()) << name;
    EXPECT_TRUE(Led("ShapeFramesyncStatus")->isHidden());

    Item("MenuFSPMode")->trigger();
    EXPECT_TRUE(setup.UsingFsp);
    EXPECT_EQ(Reports(), 1);
    for (const char* name : row) EXPECT_FALSE(Find(name)->isHidden()) << name;
    EXPECT_FALSE(Led("ShapeFramesyncStatus")->isHidden());
    EXPECT_EQ(Label("LabelFspMode"), "Enabled");

    // The same item switches the mode off again, and the framesync row has to disappear with it.
    Item("MenuFSPMode")->trigger();
    EXPECT_FALSE(setup.UsingFsp);
    EXPECT_TRUE(Find("LabelFramesyncStatus")->isHidden());
    EXPECT_EQ(Label("LabelFspMode"), "Disabled");
}

// Text and lamp have to be read together. States 2, 3 and 6 all read LOCK, but only 2 is green;
// red appears for SEARCH as well as for ERROR. Values outside the known states, such as -1 and
// 1000000, must end in ERROR and never be used as an index.
TEST_F(SetupPanelTest, StatusRowShowsTextAndLampColour) {
    struct Case {
        bitsyncstate state;
        const char* text;
        QColor lamp;
    };
    const Case cases[] = {
        {0, "NOCLK_NOSIG", QColor(0, 0, 0)},   {1, "SEARCH", QColor(0xFF, 0, 0)},
        {2, "LOCK", QColor(0, 0xFF, 0)},       {3, "LOCK", QColor(0xFF, 0xFF, 0)},
        {4, "ERROR", QColor(0xFF, 0, 0)},      {5, "DOES NOT EXIST", QColor(0x80, 0x80, 0x80)},
        {6, "LOCK", QColor(0xFF, 0xFF, 0)},    {7, "ERROR", QColor(0xFF, 0, 0)},
        {-1, "ERROR", QColor(0xFF, 0, 0)},     {1000000, "ERROR", QColor(0xFF, 0, 0)},
    };
    for (const Case& c : cases) {
        panel->ShowStatus(c.state);
        EXPECT_EQ(Label("LabelBitsyncStatus"), c.text) << c.state;
        EXPECT_EQ(Led("ShapeBitsyncStatus")->BrushColor(), c.lamp) << c.state;
    }
}

TEST_F(SetupPanelTest, FramesyncLampFollowsTheLockOnlyInFspMode) {
    TarnLedShape* lamp = Led("ShapeFramesyncStatus");
    // Remembered instead of assumed, so the test does not depend on the colour that the lamp
    // starts with.
    const QColor untouched = lamp->BrushColor();
    // The lock flag is set while FSP mode is off, so it must change neither the lamp nor the text.
    status.framesynclocked = 1;
    panel->ShowStatus(2);
    EXPECT_EQ(lamp->BrushColor(), untouched);
    EXPECT_EQ(Label("LabelFramesyncStatus"), "");

    // No refresh follows, so ShowStatus has to look at the mode on each call.
    setup.UsingFsp = true;
    panel->ShowStatus(2);
    EXPECT_EQ(Label("LabelFramesyncStatus"), "LOCK");
    EXPECT_EQ(lamp->BrushColor(), QColor(0, 0xFF, 0));
    status.framesynclocked = 0;
    panel->ShowStatus(2);
    EXPECT_EQ(Label("LabelFramesyncStatus"), "SEARCH");
    // A searching framesync lamp is blue, while the bitsync lamp is red in its SEARCH state.
    EXPECT_EQ(lamp->BrushColor(), QColor(0, 0, 0xFF));
}

TEST_F(SetupPanelTest, NothingIsDrawnWhileClosing) {
    panel->ShowStatus(2);
    ProgramClosing = true;
    // State 5 would read DOES NOT EXIST with a grey lamp. The checks below expect the text and
    // colour of state 2, which was drawn before the closing began.
    panel->ShowStatus(5);
    EXPECT_EQ(Label("LabelBitsyncStatus"), "LOCK");
    EXPECT_EQ(Led("ShapeBitsyncStatus")->BrushColor(), QColor(0, 0xFF, 0));
}

TEST_F(SetupPanelTest, SetColorsSplitsCaptionsAndValues) {
    // Windows colour values are 0x00BBGGRR.
    panel->SetColors(0x00400000, 0x0000FFFF, 0x00C0C0C0);
    // The arguments are background, data and label colour in that order. 0x00400000 has 0x40 in
    // its blue byte, so it becomes QColor(0, 0, 0x40).
    const QColor background(0x00, 0x00, 0x40), data(0xFF, 0xFF, 0x00), label(0xC0, 0xC0, 0xC0);
    // The name prefix does not decide the group: Label1 and Label2 are captions and take the label
    // colour, unlike the value labels in the next loop.
    for (const char* name : {"StaticTextBitsync", "Label1", "StaticText38", "Label2", "StaticTextFspRate"}) {
        EXPECT_EQ(TextColor(Find(name)), label) << name;
        EXPECT_EQ(BackColor(Find(name)), background) << name;
    }
    for (const char* name : {"LabelBitsyncStatus", "LabelBitrate", "LabelBw", "LabelFspRate"}) {
        EXPECT_EQ(TextColor(Find(name)), data) << name;
        EXPECT_EQ(BackColor(Find(name)), background) << name;
    }
    // The check box counts as a caption, and the panel's own surface takes the background colour
    // too.
    EXPECT_EQ(TextColor(Find<QCheckBox>("CheckBox90DegClkOut")), label);
    EXPECT_EQ(BackColor(panel.get()), background);
}

TEST_F(SetupPanelTest, DefaultColoursAreNavyAndWhite) {
    // SetColors is not called here, so these colours come from building the panel.
    EXPECT_EQ(BackColor(panel.get()), QColor(0, 0, 0x80));
    EXPECT_EQ(TextColor(Find("LabelBitrate")), QColor(Qt::white));
    EXPECT_EQ(TextColor(Find("Label1")), QColor(Qt::white));
}

// The FSP setup dialog runs modally; the script acts on it once its loop is running.
void WhenDialogOpens(std::function<void(TTarnCmnFspInputDlg&)> script) {
    // A zero timer fires only once an event loop runs, which here is the dialog's own. It must
    // therefore be set before the command that opens the dialog, since that command blocks. The
    // script is captured by copy because it runs after this function has returned.
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<TTarnCmnFspInputDlg*>(QApplication::activeModalWidget());
        // Stops before the dereference when some other window, or none, is modal. The fatal assert
        // is allowed here because the lambda returns void.
        ASSERT_NE(dialog, nullptr);
        script(*dialog);
    });
}

// A close that begins while the bit-rate prompt or the FSP setup dialog is open (they then end
// as Cancel) leaves the record as it was and reports nothing: the box is going.
TEST_F(SetupPanelTest, AClosingWhileAPromptOrDialogIsOpenLeavesTheRecordAlone) {
    setup.FspOptionInstalled = true;
    setup.BitRate = 30'000'000;  // above the card's limit: even a cancelled prompt would clamp it
    panel->RefreshDisplay();
    const bitsyncsetupstruct before = setup;

    // The flag goes up after the command has started and before the answer comes back, so a check
    // made only on entry would miss it. The command has to look again once the prompt returns.
    prompts.whileOpen = [] { ProgramClosing = true; };
    prompts.Answer(kCancel);
    Item("MenuBitRate")->trigger();
    EXPECT_EQ(setup, before);
    EXPECT_EQ(Reports(), 0);

    // Lowered so that the second half also starts in a running program and the closing begins only
    // while the dialog is open.
    ProgramClosing = false;
    prompts.whileOpen = nullptr;
    WhenDialogOpens([](TTarnCmnFspInputDlg& dialog) {
        ProgramClosing = true;
        // Ends the dialog's modal loop; without it the trigger below would not return.
        dialog.reject();
    });
    Item("MenuFSPModeSetup")->trigger();
    EXPECT_EQ(setup, before);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(SetupPanelTest, FspModeSetupReportsAfterAcceptOrCancel) {
    setup.FspOptionInstalled = true;
    panel->RefreshDisplay();
    const bitsyncsetupstruct before = setup;

    // Meant for the prompt that the tolerance item opens from inside the dialog.
    prompts.Answer("9");
    WhenDialogOpens([](TTarnCmnFspInputDlg& dialog) {
        dialog.findChild<QAction*>("MenuFspTolerance")->trigger();
        dialog.findChild<QPushButton*>("CancelBtn")->click();
    });
    Item("MenuFSPModeSetup")->trigger();
    // The 9 entered before Cancel must not remain in the record, yet a report still goes out. Only
    // a closing program suppresses it, as in the test above.
    EXPECT_EQ(setup, before);
    EXPECT_EQ(Reports(), 1);

    prompts.Answer("9");
    WhenDialogOpens([](TTarnCmnFspInputDlg& dialog) {
        dialog.findChild<QAction*>("MenuFspTolerance")->trigger();
        dialog.findChild<QPushButton*>("OKBtn")->click();
    });
    Item("MenuFSPModeSetup")->trigger();
    // The same steps ended with OK store the 9, and the second report brings the total to 2.
    EXPECT_EQ(setup.FspTolerance, 9);
    EXPECT_EQ(Reports(), 2);
}

}  // namespace
