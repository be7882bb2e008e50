// The link-analysis panel: lamps, health flags, readout formats and the BER functions menu.
#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "VexLibs/VexGlobals.h"
#include "tests/panels/PanelTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <memory>

namespace {

// Sets fields in records shared with the panel, calls one of its drawing methods or triggers a
// menu item, and reads labels and lamps back by object name. RefreshDisplay, ShowReadouts,
// ShowHealth and ShowStatus only draw what the records hold, except that ShowReadouts also stores
// the computed BER in status. Menu commands go the other way: they change setup and report it in a
// message that the fixture records. The slot number is not 0, so a message that lacked it would be
// noticed.
constexpr int kLinkSlot = 2;
const QColor kLime(0, 0xFF, 0), kRed(0xFF, 0, 0), kGray(0x80, 0x80, 0x80), kYellow(0xFF, 0xFF, 0);

class LinkAnalysisPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultBitsyncSetup(0, setup);
        parent = std::make_unique<QWidget>();
        panel = std::make_unique<TTarnCmnBitsyncLaMmiForm>(parent.get(), state, status, setup, kLinkSlot);
    }
    // The flag is global. Resetting it here also works when a test ends early, so a closing state
    // cannot leak into the next test.
    void TearDown() override { ProgramClosing = false; }

    template <typename T = QLabel>
    T* Find(const char* name) {
        T* found = panel->findChild<T*>(QString::fromLatin1(name));
        // Records a failure with the name but still returns the null pointer, so a test that must
        // stop there needs its own ASSERT.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string Label(const char* name) { return Text(Find(name)); }
    // Reads the fill colour, which is how a lamp shows its state.
    QColor Lamp(const char* name) { return Find<TarnLedShape>(name)->BrushColor(); }
    QAction* Item(const char* name) { return Find<QAction>(name); }

    bitsyncstate state = kStateDoesNotExist;
    bitsyncsetupstruct setup{};
    bitsyncstatusstruct status{};
    MessageRecorder messages;
    // Declared before the panel, so the panel is destroyed first and the parent no longer has it
    // as a child to delete.
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<TTarnCmnBitsyncLaMmiForm> panel;
};

TEST_F(LinkAnalysisPanelTest, LampsCarryTheirHints) {
    const std::pair<const char*, const char*> lamps[] = {
        {"ShapeLinkAnalBitStatus", "Bitsync Status"},
        {"ShapeInputSignalThreshold", "Input Signal Above Threshold"},
        {"ShapePllLocked", "PLL Lock"},
        {"ShapeInputQualityThreshold", "Input Quality Above Threshold"},
        {"ShapePrnPatternLocked", "PRN Correlator Locked"},
        {"ShapePrnPatternSyncLost", "PRN Correlator History"},
        {"ShapeErrorCountOverflow", "Error Count Overflow"},
        {"ShapeBit0", "Overall Health Flag"},
        {"ShapeBit1", "Power-Up BIT Error"},
        {"ShapeBit3", "Hardware Error"},
        {"ShapeBit4", "Serial Error"},
        {"ShapeBit5", "Power Source Error"},
        {"ShapeBit7", "Synchronization Flag"},
        {"ShapeSintf1", "Protocol Error"},
        {"ShapeSintf2", "Syntax Error"},
        {"ShapeSintf3", "Semantic Error"},
        {"ShapeSintf4", "Overflow"},
        {"ShapePw0", "VCC (5 VDC)"},
        {"ShapePw1", "+ 12 VDC"},
        {"ShapePw2", "- 12 VDC"},
        {"ShapePw3", "+5VDC (Analog Ref)"},
        {"ShapePw4", "-5VDC (Analog Ref)"},
        {"ShapePw5", "+3.3 VDC"},
    };
    for (const auto& [name, hint] : lamps) {
        auto* lamp = Find<TarnLedShape>(name);
        // The lamp is used in the next lines, so a missing one ends the test here.
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->toolTip().toStdString(), hint) << name;
        EXPECT_EQ(lamp->ShapeKind(), TarnLedShape::Shape::Round) << name;
    }
    EXPECT_EQ(Find<QWidget>("Panel2")->toolTip().toStdString(), "Right click to change ber functions");
    EXPECT_EQ(Find<QWidget>("Panel1")->toolTip().toStdString(), "Link Analysis Data");
}

TEST_F(LinkAnalysisPanelTest, CaptionsAndMenus) {
    const std::pair<const char*, const char*> captions[] = {
        {"Label2", "Pattern Source"}, {"LabelPrnPattern", "PRN Pattern"},
        {"LabelFErrorLabel", "Forced Error"}, {"Label16", "BIT"},
        {"Label15", "Communications"}, {"Label5", "SW Version"},
        {"Label3", "Power Mon"}, {"LabelErrorCountLabel", "Error Count"},
        {"Label10", "Clock Count"}, {"Label11", "Offset Freq (Hz)"},
        {"Label12", "AGC Threshold (V)"}, {"Label14", "Es/No (dB)"},
        {"LabelBerLabel", "BER"},
    };
    for (const auto& [name, caption] : captions) EXPECT_EQ(Label(name), caption) << name;
    // Names and texts are checked apart: the texts are what the user sees, the names are the keys
    // by which the other tests find the items.
    EXPECT_EQ(MenuItemNames(Find<QMenu>("PopupMenu1")),
              (std::vector<std::string>{"MenuPatternSource", "MenuPattern", "MenuForcedError", "-"}));
    EXPECT_EQ(MenuItemTexts(Find<QMenu>("PopupMenu1")),
              (std::vector<std::string>{"Pattern Source", "PRN Pattern", "Forced Error", "-"}));
    EXPECT_EQ(MenuItemTexts(Find<QMenu>("MenuPatternSource")),
              (std::vector<std::string>{"Internal", "External", "Disabled"}));
    EXPECT_EQ(MenuItemNames(Find<QMenu>("MenuPatternSource")),
              (std::vector<std::string>{"MenuInternal", "MenuExternal", "MenuDisabled"}));
    EXPECT_EQ(MenuItemTexts(Find<QMenu>("MenuPattern")), (std::vector<std::string>{"11 Bit", "15 Bit"}));
    EXPECT_EQ(MenuItemNames(Find<QMenu>("MenuPattern")), (std::vector<std::string>{"Menu11Bit", "Menu15Bit"}));
}

TEST_F(LinkAnalysisPanelTest, BerTestingOffHidesTheBerItemsAndGraysItsLamps) {
    setup.BerTestingEnabled = false;
    // Counts and flags are all set to nonzero values, so the gray lamps and the "0" below can come
    // only from BER testing being off.
    status.errorcount = 5;
    status.clockcount = 100;
    status.prnlocked = 1;
    status.prnhistory = 1;
    status.errorcountoverflow = 1;
    panel->RefreshDisplay();
    EXPECT_EQ(Label("LabelPatternSource"), "Disabled");
    EXPECT_TRUE(Item("MenuDisabled")->isChecked());
    for (const char* name : {"LabelPrnPattern", "LabelPatternBit", "LabelFErrorLabel", "LabelForcedError",
                             "LabelErrorCountLabel", "LabelErrorCount", "LabelBerLabel", "LabelBer"})
        EXPECT_TRUE(Find(name)->isHidden()) << name;
    EXPECT_FALSE(Item("MenuPattern")->isVisible());
    EXPECT_FALSE(Item("MenuForcedError")->isVisible());
    for (const char* name : {"ShapePrnPatternLocked", "ShapePrnPatternSyncLost", "ShapeErrorCountOverflow"})
        EXPECT_EQ(Lamp(name), kGray) << name;
    // The record holds 5, but the error count is not drawn while testing is off.
    EXPECT_EQ(Label("LabelErrorCount"), "0");

    // The command turns testing on and redraws by itself, so the values set above appear without
    // another RefreshDisplay.
    Item("MenuInternal")->trigger();
    for (const char* name : {"LabelPrnPattern", "LabelErrorCount", "LabelBer"}) EXPECT_FALSE(Find(name)->isHidden());
    EXPECT_TRUE(Item("MenuPattern")->isVisible());
    EXPECT_EQ(Label("LabelErrorCount"), "5");
    for (const char* name : {"ShapePrnPatternLocked", "ShapePrnPatternSyncLost", "ShapeErrorCountOverflow"})
        EXPECT_EQ(Lamp(name), kRed) << name;
}

TEST_F(LinkAnalysisPanelTest, BerFunctionCommands) {
    // The three sources are coded in two flags: Disabled clears only BerTestingEnabled and leaves
    // ExtBerMode as External set it, while Internal sets the first and clears the second. Forced
    // Error is a toggle, and its On state survives the change of pattern to 15 Bit.
    struct Case {
        const char* item;
        bool ber, ext, pattern15, forced;
        const char* source;
        const char* pattern;
        const char* forcedText;
    };
    // Run in order: each starts from the record the previous one left.
    const Case cases[] = {
        {"MenuExternal", true, true, true, false, "External", "15 Bit", "Off"},
        {"MenuDisabled", false, true, true, false, "Disabled", "15 Bit", "Off"},
        {"MenuInternal", true, false, true, false, "Internal", "15 Bit", "Off"},
        {"Menu11Bit", true, false, false, false, "Internal", "11 Bit", "Off"},
        {"MenuForcedError", true, false, false, true, "Internal", "11 Bit", "On"},
        {"Menu15Bit", true, false, true, true, "Internal", "15 Bit", "On"},
        {"MenuForcedError", true, false, true, false, "Internal", "15 Bit", "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Taken before the trigger, so that the check below finds exactly one new message per
        // command.
        const std::size_t before = messages.Messages().size();
        Item(c.item)->trigger();
        EXPECT_EQ(setup.BerTestingEnabled, c.ber);
        EXPECT_EQ(setup.ExtBerMode, c.ext);
        EXPECT_EQ(setup.Pattern15Bit, c.pattern15);
        EXPECT_EQ(setup.KnownErrorMode, c.forced);
        EXPECT_EQ(Label("LabelPatternSource"), c.source);
        EXPECT_EQ(Label("LabelPatternBit"), c.pattern);
        EXPECT_EQ(Label("LabelForcedError"), c.forcedText);
        EXPECT_EQ(Item("Menu15Bit")->isChecked(), c.pattern15);
        EXPECT_EQ(Item("Menu11Bit")->isChecked(), !c.pattern15);
        EXPECT_EQ(Item("MenuForcedError")->isChecked(), c.forced);
        // Adds the three check marks as 0 or 1: exactly one source may be marked, also after
        // Disabled.
        const int checkedSources = Item("MenuInternal")->isChecked() + Item("MenuExternal")->isChecked() +
                                   Item("MenuDisabled")->isChecked();
        EXPECT_EQ(checkedSources, 1);
        ASSERT_EQ(messages.Messages().size(), before + 1);
        EXPECT_EQ(messages.Messages().back().message, SetupChangedMessage);
        // The slot number travels in both parameters.
        EXPECT_EQ(messages.Messages().back().wParam, kLinkSlot);
        EXPECT_EQ(messages.Messages().back().lParam, kLinkSlot);
    }
}

TEST_F(LinkAnalysisPanelTest, WithoutMainWindowChangesAreNeitherReportedNorDrawn) {
    // Without a window to report to, the command still changes the record but stops before the
    // redraw.
    MainWindowHandle = nullptr;
    Item("MenuExternal")->trigger();
    EXPECT_TRUE(setup.BerTestingEnabled);
    EXPECT_TRUE(setup.ExtBerMode);
    EXPECT_TRUE(messages.Messages().empty());
    // The record now says External, while the label keeps the text from before the command.
    EXPECT_EQ(Label("LabelPatternSource"), "Disabled");
}

TEST_F(LinkAnalysisPanelTest, ReadoutFormats) {
    struct Case {
        const char* what;
        uint32_t errors, clocks;
        double offset, voltage, esno;
        std::vector<std::pair<const char*, const char*>> labels;
    };
    // 5 / 5000000 gives 1.0000E-0006, and 1234.56 is rounded to four decimals as 1.2346E+0003.
    // Voltage and Es/No have one decimal, so 3.14 shows as 3.1 and -7.86 as -7.9. A clock count of
    // 0 gives a BER of 0 and no division. The largest unsigned 32-bit counts must not turn
    // negative, and their quotient is 1.
    const Case cases[] = {
        {"five errors in five million",
         5, 5000000, 1234.56, 3.14, -7.86,
         {{"LabelErrorCount", "5"},
          {"LabelClockCount", "5000000"},
          {"LabelBer", "1.0000E-0006"},
          {"LabelOffsetFreq", "1.2346E+0003"},
          {"LabelSignalVoltage", "3.1"},
          {"LabelEsNo", "-7.9"}}},
        {"no clock count gives a BER of 0",
         7, 0, 0.0, 0.0, 0.0,
         {{"LabelErrorCount", "7"}, {"LabelClockCount", "0"}, {"LabelBer", "0.0000E+0000"}}},
        {"largest counts", 4294967295u, 4294967295u, -0.5, 12.0, 99.95,
         {{"LabelErrorCount", "4294967295"}, {"LabelClockCount", "4294967295"}, {"LabelBer", "1.0000E+0000"},
          {"LabelOffsetFreq", "-5.0000E-0001"}}},
    };
    // Needed for the error count, which stays undrawn while testing is off.
    setup.BerTestingEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.errorcount = c.errors;
        status.clockcount = c.clocks;
        status.ber = 12345.0;  // replaced by the quotient of the counts
        status.offsetfrequency = c.offset;
        status.signalvoltage = c.voltage;
        status.esno = c.esno;
        panel->ShowReadouts();
        for (const auto& [name, text] : c.labels) EXPECT_EQ(Label(name), text) << name;
        // ShowReadouts writes to the status record and does not just read it. Exact comparison
        // works because both sides make the same division in double.
        EXPECT_EQ(status.ber, c.clocks == 0 ? 0.0 : double(c.errors) / double(c.clocks));
    }
}

TEST_F(LinkAnalysisPanelTest, UnformattableReadoutsShowNaN) {
    // One value of each kind that has no digits: the offset uses the exponent format, the voltage
    // the one-decimal format.
    status.offsetfrequency = std::numeric_limits<double>::quiet_NaN();
    status.signalvoltage = std::numeric_limits<double>::infinity();
    panel->ShowReadouts();
    // The two formats spell the text differently, NaN here and Nan for the voltage; an infinite
    // value gets the same text as one that is not a number.
    EXPECT_EQ(Label("LabelOffsetFreq"), "NaN");
    EXPECT_EQ(Label("LabelSignalVoltage"), "Nan");
}

TEST_F(LinkAnalysisPanelTest, HealthLampsTestOneBitEach) {
    struct Case {
        uint8_t bit, comms, power;
        std::vector<const char*> lime;
    };
    // All sixteen health lamps. The digit in the name is the bit number for the ShapeBit,
    // ShapeSintf and ShapePw lamps alike, each group reading its own status byte.
    const std::vector<const char*> all = {"ShapeBit0", "ShapeBit1", "ShapeBit3", "ShapeBit4", "ShapeBit5",
                                          "ShapeBit7", "ShapeSintf1", "ShapeSintf2", "ShapeSintf3",
                                          "ShapeSintf4", "ShapePw0", "ShapePw1", "ShapePw2", "ShapePw3",
                                          "ShapePw4", "ShapePw5"};
    // A set bit lights its lamp lime, a clear one red. 0x81 has bits 0 and 7, and 0x3A has bits 1,
    // 3, 4 and 5. 0x44, 0xE1 and 0xC0 hold just the bits without a lamp, so everything stays red.
    // In the last case 0x04 is bit 2 and 0x21 is bits 0 and 5.
    const Case cases[] = {
        {0x81, 0x00, 0x00, {"ShapeBit0", "ShapeBit7"}},
        {0x44, 0xE1, 0xC0, {}},  // bits that no lamp shows
        {0x3A, 0x1E, 0x3F, {"ShapeBit1", "ShapeBit3", "ShapeBit4", "ShapeBit5", "ShapeSintf1", "ShapeSintf2",
                            "ShapeSintf3", "ShapeSintf4", "ShapePw0", "ShapePw1", "ShapePw2", "ShapePw3",
                            "ShapePw4", "ShapePw5"}},
        {0x00, 0x04, 0x21, {"ShapeSintf2", "ShapePw0", "ShapePw5"}},
    };
    for (const Case& c : cases) {
        status.overallbitstatus = c.bit;
        status.serialinterfacestatus = c.comms;
        status.powermonitorstatus = c.power;
        panel->ShowHealth();
        // Every lamp is checked in every case, including those that must be red, so a lamp that
        // tests a neighbouring bit is found.
        for (const char* name : all) {
            // The string_view makes find() compare the text. Plain const char* values would be
            // compared as addresses, and equal literals need not share one.
            const bool lime = std::find(c.lime.begin(), c.lime.end(), std::string_view(name)) != c.lime.end();
            EXPECT_EQ(Lamp(name), lime ? kLime : kRed) << name << " with " << int(c.bit) << "/" << int(c.comms)
                                                       << "/" << int(c.power);
        }
    }
}

TEST_F(LinkAnalysisPanelTest, SoftwareVersionInFourHexDigits) {
    // The version is a single byte, so the first two of the four digits are always 0. Letters are
    // upper case.
    const std::pair<uint8_t, const char*> cases[] = {{0x0B, "000B"}, {0x1A, "001A"}, {0xFF, "00FF"}, {0, "0000"}};
    for (const auto& [version, text] : cases) {
        status.internalswversionstatus = version;
        panel->ShowHealth();
        EXPECT_EQ(Label("LabelSwVersionStatus"), text);
    }
}

TEST_F(LinkAnalysisPanelTest, LampRowFollowsStateAndFlags) {
    // With testing off the last three lamps would be gray whatever their flags say.
    setup.BerTestingEnabled = true;
    struct Case {
        bitsyncstate state;
        uint8_t signal, pll, quality, prnLocked, prnHistory, overflow;
        QColor want[7];
    };
    // The first lamp follows the state: 2 is lime, 6 yellow, 0 black and 9 red. Signal, PLL and
    // quality are lime when their flag is set. The last three work the other way round and are red
    // when set, so prnLocked = 1 gives a red lamp.
    const Case cases[] = {
        {2, 1, 1, 1, 0, 0, 0, {kLime, kLime, kLime, kLime, kLime, kLime, kLime}},
        {6, 1, 1, 0, 1, 0, 0, {kYellow, kLime, kLime, kRed, kRed, kLime, kLime}},
        {0, 0, 0, 0, 0, 1, 1, {QColor(0, 0, 0), kRed, kRed, kRed, kLime, kRed, kRed}},
        {9, 0, 0, 0, 0, 0, 0, {kRed, kRed, kRed, kRed, kLime, kLime, kLime}},
    };
    // The order must match the colours in want, since both are read with the same index.
    const char* lamps[] = {"ShapeLinkAnalBitStatus", "ShapeInputSignalThreshold", "ShapePllLocked",
                           "ShapeInputQualityThreshold", "ShapePrnPatternLocked", "ShapePrnPatternSyncLost",
                           "ShapeErrorCountOverflow"};
    for (const Case& c : cases) {
        status.inputsignalabovethreshold = c.signal;
        status.plllocked = c.pll;
        status.inputqualityabovethreshold = c.quality;
        status.prnlocked = c.prnLocked;
        status.prnhistory = c.prnHistory;
        status.errorcountoverflow = c.overflow;
        // The state is passed as an argument here; the fixture's own state does not change.
        panel->ShowStatus(c.state);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(Lamp(lamps[i]), c.want[i]) << "state " << c.state << " " << lamps[i];
    }
}

TEST_F(LinkAnalysisPanelTest, RefreshUsesTheStateItWasGiven) {
    // Changed after the panel was built. RefreshDisplay takes no argument, so the yellow lamp
    // proves that the panel reads the caller's variable and not a copy from construction.
    state = 6;
    panel->RefreshDisplay();
    EXPECT_EQ(Lamp("ShapeLinkAnalBitStatus"), kYellow);
}

TEST_F(LinkAnalysisPanelTest, NothingIsDrawnWhileClosing) {
    // Each value differs from what the new panel shows, so a method that still drew something
    // would change one of the items checked below.
    status.errorcount = 1;
    status.clockcount = 2;
    status.overallbitstatus = 0x01;
    status.internalswversionstatus = 0x0B;
    setup.BerTestingEnabled = true;
    ProgramClosing = true;
    panel->RefreshDisplay();
    panel->ShowReadouts();
    panel->ShowHealth();
    panel->ShowStatus(2);
    // The BER would be 1 / 2 = 0.5 if ShowReadouts had run, so the record must be left alone too,
    // not just the labels.
    EXPECT_EQ(status.ber, 0.0);
    EXPECT_EQ(Label("LabelClockCount"), "0");
    EXPECT_EQ(Label("LabelSwVersionStatus"), "0000");
    EXPECT_EQ(Label("LabelPatternSource"), "Disabled");
    // Bit 0 is set and would turn this lamp lime. Red is how it starts, before any drawing.
    EXPECT_EQ(Lamp("ShapeBit0"), kRed);
    // State 2 would make it lime. Unlike the health lamps, this one starts gray.
    EXPECT_EQ(Lamp("ShapeLinkAnalBitStatus"), kGray);
}

TEST_F(LinkAnalysisPanelTest, SetColorsSplitsCaptionsAndValues) {
    // Background, data and label colour, with blue in the highest of the three bytes, so
    // 0x00FF0000 is pure blue.
    panel->SetColors(0x00202020, 0x0000FF00, 0x00FF0000);
    const QColor background(0x20, 0x20, 0x20), data(0, 0xFF, 0), label(0, 0, 0xFF);
    // A sample of the captions, which take the label colour.
    for (const char* name : {"Label2", "LabelPrnPattern", "Label16", "Label10", "Label14", "LabelBerLabel"}) {
        EXPECT_EQ(TextColor(Find(name)), label) << name;
        EXPECT_EQ(BackColor(Find(name)), background) << name;
    }
    // A sample of the values, which take the data colour on the same background.
    for (const char* name : {"LabelPatternSource", "LabelSwVersionStatus", "LabelClockCount", "LabelEsNo", "LabelBer"}) {
        EXPECT_EQ(TextColor(Find(name)), data) << name;
        EXPECT_EQ(BackColor(Find(name)), background) << name;
    }
    // The panels themselves are painted too, or their old colour would show between the labels.
    for (const char* name : {"PanelLeds", "Panel1", "Panel2", "Panel3"})
        EXPECT_EQ(BackColor(Find<QWidget>(name)), background) << name;
    // Lamps keep their state colours.
    EXPECT_EQ(Lamp("ShapeLinkAnalBitStatus"), kGray);
}

}  // namespace
