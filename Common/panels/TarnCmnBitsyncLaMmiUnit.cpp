/*
 * Shows one bitsync's link-analysis data and lets the operator change its BER settings from a
 * pop-up menu. The form keeps references to the caller's state, status and setup records and
 * copies none of them, so each Show method draws what the records hold at that moment. A menu
 * click edits the setup record, then ReportChange messages the main window and redraws through
 * RefreshDisplay. BuildControls and BuildPopupMenu must both have run before the first
 * RefreshDisplay, which dereferences the widgets they create. Once ProgramClosing is set, the
 * display methods return without drawing.
 */
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"

#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexTextUnit.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>

namespace {

constexpr int kLedWidth = 13;
constexpr int kLedHeight = 11;
constexpr int kRow = 15;

// Row 2 starts at y = 2 + 2 * 15 = 32 and is 14 high, so it ends at 46, inside the 49-pixel
// Panel2. A default caption ends at x = 108, just short of the values at 110.
QRect Caption(int row, int width = 104) { return QRect(4, 2 + row * kRow, width, kRow - 1); }
QRect Value(int row, int x = 110, int width = 96) { return QRect(x, 2 + row * kRow, width, kRow - 1); }

// The caller decides what counts as good, because some status fields are good when nonzero and
// others when zero.
QColor FlagColor(bool good) { return good ? kLedLime : kLedRed; }

}  // namespace

// The three records are held by reference and must outlive the form. The data colour is set in the
// initialiser list because RefreshDisplay at the end already draws with it.
TTarnCmnBitsyncLaMmiForm::TTarnCmnBitsyncLaMmiForm(QWidget* parent, bitsyncstate& state,
                                                   bitsyncstatusstruct& status, bitsyncsetupstruct& setup,
                                                   int slot)
    : QWidget(parent), state_(state), status_(status), setup_(setup), slot_(slot), dataColor_(kPanelWhite) {
    setObjectName(QStringLiteral("TarnCmnBitsyncLaMmiForm"));
    resize(212, 232);
    setMinimumSize(212, 232);
    setFont(QFont(QStringLiteral("Arial"), 8));
    BuildControls();
    BuildPopupMenu();
    SetControlColors(this, kPanelNavy, kPanelWhite);
    // QLabel derives from QFrame, so this loop colours the labels as well as the four frames.
    for (QFrame* panel : findChildren<QFrame*>()) SetControlColors(panel, kPanelNavy, kPanelWhite);
    RefreshDisplay();
}

// The frame is a child of the form, so Qt deletes it with the form and findChildren can reach it
// in SetColors. Pass an empty hint for a frame without a tooltip.
QFrame* TTarnCmnBitsyncLaMmiForm::MakePanel(const char* name, const QRect& geometry, const QString& hint) {
    auto* panel = new QFrame(this);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(geometry);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    if (!hint.isEmpty()) panel->setToolTip(hint);
    return panel;
}

TarnLedShape* TTarnCmnBitsyncLaMmiForm::MakeLed(QWidget* parent, const char* name, int x, int y, const char* hint) {
    return new TarnLedShape(parent, name, TarnLedShape::Shape::Round, QRect(x, y, kLedWidth, kLedHeight),
                            QString::fromLatin1(hint));
}

// Four frames are stacked without gaps: heights 19, 49, 64 and 100 put their tops at 0, 19, 68 and
// 132 and end at 232, the form's height. Changing one height means moving the frames below it and
// resizing the form.
void TTarnCmnBitsyncLaMmiForm::BuildControls() {
    QFrame* leds = MakePanel("PanelLeds", QRect(0, 0, 212, 19), QString());
    struct RowLed {
        TarnLedShape** field;
        const char* name;
        const char* hint;
    };
    // Each row carries the address of the member that receives its lamp, so the loop below fills
    // the named fields that ShowStatus later uses.
    const RowLed rowLeds[] = {
        {&shapeLinkAnalBitStatus_, "ShapeLinkAnalBitStatus", "Bitsync Status"},
        {&shapeInputSignalThreshold_, "ShapeInputSignalThreshold", "Input Signal Above Threshold"},
        {&shapePllLocked_, "ShapePllLocked", "PLL Lock"},
        {&shapeInputQualityThreshold_, "ShapeInputQualityThreshold", "Input Quality Above Threshold"},
        {&shapePrnPatternLocked_, "ShapePrnPatternLocked", "PRN Correlator Locked"},
        {&shapePrnPatternSyncLost_, "ShapePrnPatternSyncLost", "PRN Correlator History"},
        {&shapeErrorCountOverflow_, "ShapeErrorCountOverflow", "Error Count Overflow"},
    };
    // Seven lamps at a pitch of 28 start at x = 12, 40 and so on up to 180; the last ends at 193,
    // inside the 212-pixel frame.
    int x = 12;
    for (const RowLed& led : rowLeds) {
        *led.field = MakeLed(leds, led.name, x, 4, led.hint);
        x += 28;
    }

    QFrame* ber = MakePanel("Panel2", QRect(0, 19, 212, 49), QStringLiteral("Right click to change ber functions"));
    // Captions that never change are not kept in members; SetColors finds them again by object
    // name.
    MakePanelLabel(ber, "Label2", QStringLiteral("Pattern Source"), Caption(0));
    labelPatternSource_ = MakePanelLabel(ber, "LabelPatternSource", QString(), Value(0));
    // This caption is kept in a member, unlike the one above, because RefreshDisplay hides it
    // while BER testing is off.
    labelPrnPattern_ = MakePanelLabel(ber, "LabelPrnPattern", QStringLiteral("PRN Pattern"), Caption(1));
    labelPatternBit_ = MakePanelLabel(ber, "LabelPatternBit", QString(), Value(1));
    labelFErrorLabel_ = MakePanelLabel(ber, "LabelFErrorLabel", QStringLiteral("Forced Error"), Caption(2));
    labelForcedError_ = MakePanelLabel(ber, "LabelForcedError", QString(), Value(2));

    QFrame* health = MakePanel("Panel3", QRect(0, 68, 212, 64), QString());
    MakePanelLabel(health, "Label16", QStringLiteral("BIT"), Caption(0, 60));
    MakePanelLabel(health, "Label15", QStringLiteral("Communications"), Caption(1, 98));
    MakePanelLabel(health, "Label5", QStringLiteral("SW Version"), Caption(2, 90));
    labelSwVersionStatus_ = MakePanelLabel(health, "LabelSwVersionStatus", QString(), Value(2, 104, 60));
    MakePanelLabel(health, "Label3", QStringLiteral("Power Mon"), Caption(3, 90));

    // The byte pointer refers into the live status record, so ShowHealth sees new values without
    // the table being rebuilt. Lamps use rows 0, 1 and 3, since row 2 holds the software version
    // text.
    struct HealthLed {
        const char* name;
        const char* hint;
        const uint8_t* byte;
        int bit;
        int row;
        int x;
    };
    const HealthLed healthLeds[] = {
        {"ShapeBit0", "Overall Health Flag", &status_.overallbitstatus, 0, 0, 76},
        {"ShapeBit7", "Synchronization Flag", &status_.overallbitstatus, 7, 0, 104},
        {"ShapeBit5", "Power Source Error", &status_.overallbitstatus, 5, 0, 121},
        {"ShapeBit4", "Serial Error", &status_.overallbitstatus, 4, 0, 138},
        {"ShapeBit3", "Hardware Error", &status_.overallbitstatus, 3, 0, 155},
        {"ShapeBit1", "Power-Up BIT Error", &status_.overallbitstatus, 1, 0, 172},
        {"ShapeSintf4", "Overflow", &status_.serialinterfacestatus, 4, 1, 104},
        {"ShapeSintf3", "Semantic Error", &status_.serialinterfacestatus, 3, 1, 121},
        {"ShapeSintf2", "Syntax Error", &status_.serialinterfacestatus, 2, 1, 138},
        {"ShapeSintf1", "Protocol Error", &status_.serialinterfacestatus, 1, 1, 155},
        {"ShapePw5", "+3.3 VDC", &status_.powermonitorstatus, 5, 3, 104},
        {"ShapePw4", "-5VDC (Analog Ref)", &status_.powermonitorstatus, 4, 3, 121},
        {"ShapePw3", "+5VDC (Analog Ref)", &status_.powermonitorstatus, 3, 3, 138},
        {"ShapePw2", "- 12 VDC", &status_.powermonitorstatus, 2, 3, 155},
        {"ShapePw1", "+ 12 VDC", &status_.powermonitorstatus, 1, 3, 172},
        {"ShapePw0", "VCC (5 VDC)", &status_.powermonitorstatus, 0, 3, 189},
    };
    // The loop below is bounded by the local table, so a row added without enlarging healthLeds_
    // would write past the member array. A smaller table would leave null lamps that ShowHealth
    // dereferences.
    static_assert(std::size(healthLeds) == std::size(decltype(healthLeds_){}));
    for (std::size_t i = 0; i < std::size(healthLeds); ++i) {
        const HealthLed& led = healthLeds[i];
        // Row 3 gives y = 3 + 3 * 15 = 48, and an 11-pixel lamp ends at 59, inside the 64-pixel
        // frame.
        healthLeds_[i] = {MakeLed(health, led.name, led.x, 3 + led.row * kRow, led.hint), led.byte, led.bit};
    }

    QFrame* readouts = MakePanel("Panel1", QRect(0, 132, 212, 100), QStringLiteral("Link Analysis Data"));
    // The Error Count and BER captions are kept in members so that RefreshDisplay can hide them
    // together with their values.
    labelErrorCountLabel_ = MakePanelLabel(readouts, "LabelErrorCountLabel", QStringLiteral("Error Count"), Caption(0));
    labelErrorCount_ = MakePanelLabel(readouts, "LabelErrorCount", QString(), Value(0));
    MakePanelLabel(readouts, "Label10", QStringLiteral("Clock Count"), Caption(1));
    labelClockCount_ = MakePanelLabel(readouts, "LabelClockCount", QString(), Value(1));
    MakePanelLabel(readouts, "Label11", QStringLiteral("Offset Freq (Hz)"), Caption(2));
    labelOffsetFreq_ = MakePanelLabel(readouts, "LabelOffsetFreq", QString(), Value(2));
    MakePanelLabel(readouts, "Label12", QStringLiteral("AGC Threshold (V)"), Caption(3));
    labelSignalVoltage_ = MakePanelLabel(readouts, "LabelSignalVoltage", QString(), Value(3));
    MakePanelLabel(readouts, "Label14", QStringLiteral("Es/No (dB)"), Caption(4));
    labelEsNo_ = MakePanelLabel(readouts, "LabelEsNo", QString(), Value(4));
    labelBerLabel_ = MakePanelLabel(readouts, "LabelBerLabel", QStringLiteral("BER"), Caption(5));
    labelBer_ = MakePanelLabel(readouts, "LabelBer", QString(), Value(5));
}

// Handlers hang on triggered, which Qt emits when the user activates an item but not when code
// calls setChecked. RefreshDisplay can therefore set the check marks without running the handlers.
QAction* TTarnCmnBitsyncLaMmiForm::MakeMenuItem(QMenu* menu, const char* name, const QString& caption,
                                                void (TTarnCmnBitsyncLaMmiForm::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

// A submenu and the action that represents it in the parent menu are separate objects, so both get
// the object name. Check marks are not set here; RefreshDisplay derives them from the setup
// record.
void TTarnCmnBitsyncLaMmiForm::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    menuPatternSource_ = popup_->addMenu(QStringLiteral("Pattern Source"));
    menuPatternSource_->setObjectName(QStringLiteral("MenuPatternSource"));
    menuPatternSource_->menuAction()->setObjectName(QStringLiteral("MenuPatternSource"));
    menuInternal_ = MakeMenuItem(menuPatternSource_, "MenuInternal", QStringLiteral("Internal"),
                                 &TTarnCmnBitsyncLaMmiForm::MenuInternalClick);
    menuExternal_ = MakeMenuItem(menuPatternSource_, "MenuExternal", QStringLiteral("External"),
                                 &TTarnCmnBitsyncLaMmiForm::MenuExternalClick);
    menuDisabled_ = MakeMenuItem(menuPatternSource_, "MenuDisabled", QStringLiteral("Disabled"),
                                 &TTarnCmnBitsyncLaMmiForm::MenuDisabledClick);
    menuPattern_ = popup_->addMenu(QStringLiteral("PRN Pattern"));
    menuPattern_->setObjectName(QStringLiteral("MenuPattern"));
    menuPattern_->menuAction()->setObjectName(QStringLiteral("MenuPattern"));
    menu11Bit_ = MakeMenuItem(menuPattern_, "Menu11Bit", QStringLiteral("11 Bit"),
                              &TTarnCmnBitsyncLaMmiForm::Menu11BitClick);
    menu15Bit_ = MakeMenuItem(menuPattern_, "Menu15Bit", QStringLiteral("15 Bit"),
                              &TTarnCmnBitsyncLaMmiForm::Menu15BitClick);
    menuForcedError_ = MakeMenuItem(popup_, "MenuForcedError", QStringLiteral("Forced Error"),
                                    &TTarnCmnBitsyncLaMmiForm::MenuForcedErrorClick);
    popup_->addSeparator();

    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a position in the form's own coordinates, while popup expects screen
    // coordinates.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(mapToGlobal(pos)); });
}

// Call this after the setup record has been edited, since both the message and the redraw concern
// the new values. With no main window it returns before either of them happens.
void TTarnCmnBitsyncLaMmiForm::ReportChange() {
    if (MainWindowHandle == nullptr) return;
    SendMainWindowMessage(SetupChangedMessage, slot_, slot_);
    RefreshDisplay();
}

// The pattern source is stored as two flags: BerTestingEnabled turns testing on, and ExtBerMode
// then picks external or internal. Both are written, so the result does not depend on the earlier
// choice.
void TTarnCmnBitsyncLaMmiForm::MenuInternalClick() {
    setup_.BerTestingEnabled = true;
    setup_.ExtBerMode = false;
    ReportChange();
}

void TTarnCmnBitsyncLaMmiForm::MenuExternalClick() {
    setup_.BerTestingEnabled = true;
    setup_.ExtBerMode = true;
    ReportChange();
}

// ExtBerMode keeps its old value, which RefreshDisplay ignores while testing is off. Choosing
// Internal or External later sets it afresh.
void TTarnCmnBitsyncLaMmiForm::MenuDisabledClick() {
    setup_.BerTestingEnabled = false;
    ReportChange();
}

void TTarnCmnBitsyncLaMmiForm::Menu11BitClick() {
    setup_.Pattern15Bit = false;
    ReportChange();
}

void TTarnCmnBitsyncLaMmiForm::Menu15BitClick() {
    setup_.Pattern15Bit = true;
    ReportChange();
}

// The new value comes from the record and not from the item's check mark, which Qt has already
// toggled by now. The redraw then sets the mark from the record.
void TTarnCmnBitsyncLaMmiForm::MenuForcedErrorClick() {
    setup_.KnownErrorMode = !setup_.KnownErrorMode;
    ReportChange();
}

// The first lamp takes its colour from the state passed in, while the other six read the status
// record.
void TTarnCmnBitsyncLaMmiForm::ShowStatus(bitsyncstate state) {
    if (ProgramClosing) return;
    shapeLinkAnalBitStatus_->SetBrushColor(RgbToQColor(StateDisplay(state).rgb));
    shapeInputSignalThreshold_->SetBrushColor(FlagColor(status_.inputsignalabovethreshold != 0));
    shapePllLocked_->SetBrushColor(FlagColor(status_.plllocked != 0));
    shapeInputQualityThreshold_->SetBrushColor(FlagColor(status_.inputqualityabovethreshold != 0));
    const bool ber = setup_.BerTestingEnabled;
    // These three fields are good when zero, the reverse of the three signal lamps above:
    // prnlocked of 0 shows lime and 1 shows red. With BER testing off they go gray whatever the
    // record holds.
    shapePrnPatternLocked_->SetBrushColor(ber ? FlagColor(status_.prnlocked == 0) : kLedGray);
    shapePrnPatternSyncLost_->SetBrushColor(ber ? FlagColor(status_.prnhistory == 0) : kLedGray);
    shapeErrorCountOverflow_->SetBrushColor(ber ? FlagColor(status_.errorcountoverflow == 0) : kLedGray);
}

// A set bit shows lime and a clear one red, including for the lamps whose hints name an error.
// With overallbitstatus at 0x81, bits 0 and 7 are lime while 5, 4, 3 and 1 are red.
void TTarnCmnBitsyncLaMmiForm::ShowHealth() {
    if (ProgramClosing) return;
    for (const FlagLed& flag : healthLeds_) flag.led->SetBrushColor(FlagColor(TestBit(*flag.byte, flag.bit)));
    ShowValue(labelSwVersionStatus_, HexText(status_.internalswversionstatus, 4, false), dataColor_);
}

void TTarnCmnBitsyncLaMmiForm::ShowReadouts() {
    if (ProgramClosing) return;
    // Must come before the rows are drawn, because the last one prints status_.ber.
    ComputeBer(status_);
    // With BER testing off the row is given a plain 0, so an old count in the record does not
    // reappear.
    ShowValue(labelErrorCount_, setup_.BerTestingEnabled ? FixedPointText(12, 0, status_.errorcount) : "0",
              dataColor_);
    ShowValue(labelClockCount_, FixedPointText(12, 0, status_.clockcount), dataColor_);
    ShowValue(labelOffsetFreq_, ExpFormText(5, 4, status_.offsetfrequency), dataColor_);
    ShowValue(labelSignalVoltage_, FixedPointText(12, 1, status_.signalvoltage), dataColor_);
    ShowValue(labelEsNo_, FixedPointText(12, 1, status_.esno), dataColor_);
    ShowValue(labelBer_, ExpFormText(5, 4, status_.ber), dataColor_);
}

// Redraws the whole form from the records: values and lamps first, then the menu marks and
// settings, and last what is visible. It is used both at construction and after a menu change.
void TTarnCmnBitsyncLaMmiForm::RefreshDisplay() {
    if (ProgramClosing) return;
    ShowHealth();
    ShowReadouts();
    ShowStatus(state_);

    // The items are not in an exclusive action group, so all three marks are cleared before the
    // one that applies is set.
    for (QAction* item : {menuInternal_, menuExternal_, menuDisabled_}) item->setChecked(false);
    // BerTestingEnabled is tested first because ExtBerMode only counts while testing is on: with
    // false and true in the record, the row reads Disabled and not External.
    if (!setup_.BerTestingEnabled) {
        menuDisabled_->setChecked(true);
        ShowValue(labelPatternSource_, "Disabled", dataColor_);
    } else if (setup_.ExtBerMode) {
        menuExternal_->setChecked(true);
        ShowValue(labelPatternSource_, "External", dataColor_);
    } else {
        menuInternal_->setChecked(true);
        ShowValue(labelPatternSource_, "Internal", dataColor_);
    }

    // Both marks come from one flag, so exactly one of the two items is checked.
    menu11Bit_->setChecked(!setup_.Pattern15Bit);
    menu15Bit_->setChecked(setup_.Pattern15Bit);
    ShowValue(labelPatternBit_, setup_.Pattern15Bit ? "15 Bit" : "11 Bit", dataColor_);

    menuForcedError_->setChecked(setup_.KnownErrorMode);
    ShowValue(labelForcedError_, setup_.KnownErrorMode ? "On" : "Off", dataColor_);

    const bool ber = setup_.BerTestingEnabled;
    // Only the rows that depend on the PRN test disappear. Pattern Source stays, so the operator
    // can see that testing is off, and so do the clock, frequency, voltage and Es/No rows.
    for (QLabel* label : {labelPrnPattern_, labelPatternBit_, labelFErrorLabel_, labelForcedError_,
                          labelErrorCountLabel_, labelErrorCount_, labelBerLabel_, labelBer_})
        label->setVisible(ber);
    // The submenu's entry in the pop-up is its menuAction, so that is what must be hidden. The
    // Pattern Source submenu remains available to turn testing back on.
    menuPattern_->menuAction()->setVisible(ber);
    menuForcedError_->setVisible(ber);
}

void TTarnCmnBitsyncLaMmiForm::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    const QColor labelColor = WinColorToQColor(label);
    // Stored for later, as the Show methods pass this colour each time they write a value.
    dataColor_ = WinColorToQColor(data);
    SetControlColors(this, back, labelColor);
    for (QFrame* panel : findChildren<QFrame*>()) {
        // Labels are QFrames too; they are skipped here and handled by the next loop.
        if (qobject_cast<QLabel*>(panel) == nullptr) SetControlColors(panel, back, QColor());
    }
    for (QLabel* control : findChildren<QLabel*>()) SetControlColors(control, back, QColor());
    // These names must match the ones given in BuildControls, because findChild returns null for a
    // name it cannot find. The general pass over the labels supplies only a background, so
    // captions get their text colour here.
    for (const char* name : {"Label2", "LabelPrnPattern", "LabelFErrorLabel", "Label16", "Label15", "Label5", "Label3",
                             "LabelErrorCountLabel", "Label10", "Label11", "Label12", "Label14", "LabelBerLabel"})
        SetControlColors(findChild<QLabel*>(QString::fromLatin1(name)), QColor(), labelColor);
    // A value label added to the form must be listed here too, or its text is not repainted when
    // the colours change.
    for (QLabel* value : {labelPatternSource_, labelPatternBit_, labelForcedError_, labelSwVersionStatus_,
                          labelErrorCount_, labelClockCount_, labelOffsetFreq_, labelSignalVoltage_, labelEsNo_,
                          labelBer_})
        RepaintValue(value, dataColor_);
}
