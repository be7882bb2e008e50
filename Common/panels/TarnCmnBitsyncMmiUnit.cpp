/*
 * Shows one bitsync's settings and lock status and lets the operator change them by menu, check
 * box or double click. Handlers write to the caller's setup record or quick-react flag, bring
 * dependent values back within limits, then call NotifySetupChanged, which messages the main
 * window and redraws. RefreshDisplay draws the settings and ShowStatus the lamps, so a full update
 * needs both. The refreshing_ flag separates changes made by code from clicks: without it, setting
 * the check box during a redraw would count as an edit. The records are held by reference and must
 * outlive the form.
 */
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"

#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>

namespace {

constexpr int kRowHeight = 15;
constexpr int kCaptionX = 6;
constexpr int kCaptionWidth = 100;
constexpr int kValueX = 110;
constexpr int kValueWidth = 96;
// Narrower than a normal value to leave room for a lamp: 110 + 68 = 178, and the lamp starts at
// 182.
constexpr int kLedValueWidth = 68;

// Twelve rows are used, 0 to 11. The last starts at y = 2 + 11 * 15 = 167 and ends at 181, inside
// the form's height of 186.
QRect CaptionRect(int row) { return QRect(kCaptionX, 2 + row * kRowHeight, kCaptionWidth, kRowHeight - 1); }
QRect ValueRect(int row, int width = kValueWidth) {
    return QRect(kValueX, 2 + row * kRowHeight, width, kRowHeight - 1);
}
// The extra 2 pixels roughly centre the 10-pixel lamp in its 14-pixel row; row 1 gives y = 2 + 15
// + 2 = 19.
QRect LedRect(int row) { return QRect(182, 2 + row * kRowHeight + 2, 24, 10); }

}  // namespace

// Controls and menus must be built before RefreshDisplay, which dereferences both. The two status
// rows get no lamp colours here, so the creator has to call ShowStatus afterwards.
TTarnCmnBitsyncMmiForm::TTarnCmnBitsyncMmiForm(QWidget* parent, bitsyncstatusstruct& status,
                                               bool& quickReactMode, bitsyncsetupstruct& setup, int slot)
    : QWidget(parent), status_(status), quickReact_(&quickReactMode), setup_(setup), slot_(slot),
      dataColor_(kPanelWhite) {
    setObjectName(QStringLiteral("TarnCmnBitsyncMmiForm"));
    resize(212, 186);
    setMinimumSize(212, 186);
    setFont(QFont(QStringLiteral("Arial"), 8));
    setToolTip(QStringLiteral("Right click to set up the bitsync"));
    BuildControls();
    BuildPopupMenu();
    // Slots count from 0 and the caption from 1, so slot 0 is shown as Bitsync #1.
    staticTextBitsync_->setText(QStringLiteral("Bitsync #") + QString::number(slot_ + 1));
    SetControlColors(this, kPanelNavy, kPanelWhite);
    for (QLabel* label : findChildren<QLabel*>()) SetControlColors(label, kPanelNavy, kPanelWhite);
    SetControlColors(checkBox90DegClkOut_, kPanelNavy, kPanelWhite);

    ShowFramesyncRow();
    RefreshDisplay();
}

// Creates each row's widgets with empty values, which RefreshDisplay and ShowStatus fill in.
// Object names matter here: SetColors looks up the captions by them.
void TTarnCmnBitsyncMmiForm::BuildControls() {
    staticTextBitsync_ = MakePanelLabel(this, "StaticTextBitsync", QStringLiteral("Bitsync #"), CaptionRect(0));
    labelBitsyncStatus_ = MakePanelLabel(this, "LabelBitsyncStatus", QString(), ValueRect(0, kLedValueWidth));
    shapeBitsyncStatus_ = new TarnLedShape(this, "ShapeBitsyncStatus", TarnLedShape::Shape::RoundRect, LedRect(0));
    staticTextFramesync_ =
        MakePanelLabel(this, "StaticTextFramesync", QStringLiteral("Framesync Status"), CaptionRect(1));
    labelFramesyncStatus_ = MakePanelLabel(this, "LabelFramesyncStatus", QString(), ValueRect(1, kLedValueWidth));
    shapeFramesyncStatus_ =
        new TarnLedShape(this, "ShapeFramesyncStatus", TarnLedShape::Shape::RoundRect, LedRect(1));
    label1_ = MakePanelLabel(this, "Label1", QStringLiteral("Bit Rate"), CaptionRect(2));
    labelBitrate_ = MakePanelLabel(this, "LabelBitrate", QString(), ValueRect(2));
    MakePanelLabel(this, "StaticTextInputSource", QStringLiteral("Input Source"), CaptionRect(3));
    labelInputSource_ = MakePanelLabel(this, "LabelInputSource", QString(), ValueRect(3));
    MakePanelLabel(this, "StaticText38", QStringLiteral("Input Code"), CaptionRect(4));
    labelInputCode_ = MakePanelLabel(this, "LabelInputCode", QString(), ValueRect(4));
    MakePanelLabel(this, "StaticText49", QStringLiteral("Loop Width"), CaptionRect(5));
    labelBw_ = MakePanelLabel(this, "LabelBw", QString(), ValueRect(5));
    label2_ = MakePanelLabel(this, "Label2", QStringLiteral("Filter Method"), CaptionRect(6));
    labelFilterMethod_ = MakePanelLabel(this, "LabelFilterMethod", QString(), ValueRect(6));
    staticTextOutputCode_ =
        MakePanelLabel(this, "StaticTextOutputCode", QStringLiteral("Output Code"), CaptionRect(7));
    labelOutputCode_ = MakePanelLabel(this, "LabelOutputCode", QString(), ValueRect(7));

    // Row 8 holds the check box in place of a caption and value pair, so the labels continue at
    // row 9.
    checkBox90DegClkOut_ = new QCheckBox(QStringLiteral("90 Deg Clk Out"), this);
    checkBox90DegClkOut_->setObjectName(QStringLiteral("CheckBox90DegClkOut"));
    checkBox90DegClkOut_->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
    checkBox90DegClkOut_->setGeometry(kCaptionX, 2 + 8 * kRowHeight, 120, kRowHeight - 1);
    // Fires on clicks and on state changes made by code, which the refreshing flag filters out.
    connect(checkBox90DegClkOut_, &QCheckBox::toggled, this, &TTarnCmnBitsyncMmiForm::CheckBox90DegClkOutClick);

    staticTextQuickReact_ = MakePanelLabel(this, "StaticTextQuickReact", QStringLiteral("Quick React"), CaptionRect(9));
    labelQuickReact_ = MakePanelLabel(this, "LabelQuickReact", QString(), ValueRect(9));
    staticTextFspMode_ = MakePanelLabel(this, "StaticTextFspMode", QStringLiteral("FSP Mode"), CaptionRect(10));
    labelFspMode_ = MakePanelLabel(this, "LabelFspMode", QString(), ValueRect(10));
    staticTextFspRate_ = MakePanelLabel(this, "StaticTextFspRate", QStringLiteral("FSP Rate"), CaptionRect(11));
    labelFspRate_ = MakePanelLabel(this, "LabelFspRate", QString(), ValueRect(11));

    // A QLabel has no double-click signal, so the form watches these four for the event itself;
    // eventFilter opens the bit rate prompt or toggles the filter.
    for (QLabel* label : {label1_, labelBitrate_, label2_, labelFilterMethod_}) label->installEventFilter(this);
}

// Uses triggered and not toggled, so the setChecked calls in RefreshDisplay do not run the
// handlers.
QAction* TTarnCmnBitsyncMmiForm::MakeMenuItem(QMenu* menu, const char* name, const QString& caption,
                                              bool checkable, void (TTarnCmnBitsyncMmiForm::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(checkable);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

// The name goes on both the submenu and its menuAction, which is a separate object and the one
// that is shown or hidden in the parent menu.
QMenu* TTarnCmnBitsyncMmiForm::MakeSubMenu(QMenu* menu, const char* name, const QString& caption) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(QString::fromLatin1(name));
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    return sub;
}

// Creates the fixed items at once but leaves the code and bandwidth submenus empty. RefreshDisplay
// therefore touches only the fixed items and the submenu entries, never an item inside the empty
// ones.
void TTarnCmnBitsyncMmiForm::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    menuBitRate_ = MakeMenuItem(popup_, "MenuBitRate", QStringLiteral("Bit Rate "), false,
                                &TTarnCmnBitsyncMmiForm::MenuBitRateClick);
    menuInputSource_ = MakeSubMenu(popup_, "MenuInputSource", QStringLiteral("Input Source"));
    menuSourceSingleEnded_ = MakeMenuItem(menuInputSource_, "MenuSourceSingleEnded", QStringLiteral("Single Ended"),
                                          true, &TTarnCmnBitsyncMmiForm::MenuSourceSingleEndedClick);
    menuSourceDifferential_ = MakeMenuItem(menuInputSource_, "MenuSourceDifferential", QStringLiteral("Differential"),
                                           true, &TTarnCmnBitsyncMmiForm::MenuSourceDifferentialClick);
    menuInputCode_ = MakeSubMenu(popup_, "MenuInputCode", QStringLiteral("Input Code"));
    menuLoopBandwidth_ = MakeSubMenu(popup_, "MenuLoopBandwidth", QStringLiteral("Loop Bandwidth"));
    menuUseFilter_ = MakeMenuItem(popup_, "MenuUseFilter", QStringLiteral("Use Filter"), true,
                                  &TTarnCmnBitsyncMmiForm::MenuUseFilterClick);
    menuOutputCode_ = MakeSubMenu(popup_, "MenuOutputCode", QStringLiteral("Output Code"));
    popup_->addSeparator();
    menuQuickReactMode_ = MakeMenuItem(popup_, "MenuQuickReactMode", QStringLiteral("Quick React Mode"), true,
                                       &TTarnCmnBitsyncMmiForm::MenuQuickReactModeClick);
    popup_->addSeparator();
    menuFSPMode_ = MakeMenuItem(popup_, "MenuFSPMode", QStringLiteral("FSP Mode"), true,
                                &TTarnCmnBitsyncMmiForm::MenuFSPModeClick);
    popup_->addSeparator();
    menuFSPModeSetup_ = MakeMenuItem(popup_, "MenuFSPModeSetup", QStringLiteral("FSP Mode Setup"), false,
                                     &TTarnCmnBitsyncMmiForm::MenuFSPModeSetupClick);

    // The code and loop bandwidth submenus hold 57 items, and a remote watching 32 hosts has 128
    // of these panels: their items (about 11 MB) are made when the pop-up menu first opens.
    connect(popup_, &QMenu::aboutToShow, this, [this] {
        // One empty submenu stands for all three, because BuildSubMenus fills them in a single
        // pass. Later openings find it filled and do nothing.
        if (menuInputCode_->isEmpty()) BuildSubMenus();
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(mapToGlobal(pos)); });
}

// Fills each submenu from its text table and tags every item with its table index. The click
// handlers store that tag in the setup record, and RefreshDisplay uses it to look up the text in
// the same table, so the table order defines the stored values.
void TTarnCmnBitsyncMmiForm::BuildSubMenus() {
    struct SubMenu {
        QMenu* parent;
        const char* const* texts;
        std::size_t count;
        const char* prefix;
        void (TTarnCmnBitsyncMmiForm::*handler)();
    };
    const SubMenu menus[] = {
        {menuLoopBandwidth_, gLoopBwTextBrio.data(), gLoopBwTextBrio.size(), "SubMenuLoopBandwidth",
         &TTarnCmnBitsyncMmiForm::LoopBandwidthItemClick},
        {menuInputCode_, gInputCodeText.data(), gInputCodeText.size(), "SubMenuInputCode",
         &TTarnCmnBitsyncMmiForm::InputCodeItemClick},
        {menuOutputCode_, gOutputCodeText.data(), gOutputCodeText.size(), "SubMenuOutputCode",
         &TTarnCmnBitsyncMmiForm::OutputCodeItemClick},
    };
    for (const SubMenu& menu : menus) {
        ClearSubMenu(menu.parent);
        for (std::size_t i = 0; i < menu.count; ++i) {
            const int tag = static_cast<int>(i);
            // The object name is the prefix plus the index, so the first input code item is
            // SubMenuInputCode0.
            QAction* item = AddSubMenuItem(menu.parent, std::string(menu.prefix) + std::to_string(tag), tag,
                                           menu.texts[i]);
            if (item != nullptr) connect(item, &QAction::triggered, this, menu.handler);
        }
    }
}

// The limit depends on the input code, so a new code must be stored before this is asked.
uint32_t TTarnCmnBitsyncMmiForm::MaxBitRate() const { return MaxBitRateFor(setup_.Model, setup_.InputCode); }

// Raises the stored loop bandwidth index to the lowest one allowed at the current bit rate. If the
// limit is 5, a stored 3 becomes 5 while 5 or 7 is left alone. Call it after storing a new rate or
// bandwidth and before NotifySetupChanged, so that the corrected value is what gets reported.
void TTarnCmnBitsyncMmiForm::CheckLoopBandwidth() {
    const int32_t narrowest = static_cast<int32_t>(LoopBwIndexForBitRate(static_cast<int32_t>(setup_.BitRate)));
    if (static_cast<int32_t>(setup_.LoopBandwidth) >= narrowest) return;
    LogInfo("Exceeded Maximum Loop BandWidth for Bitrate selected", 0);
    LogInfo(" ... setting to maximum Loop BandWidth", 0);
    BeepClick();
    // Keeps the two beeps apart; the calling thread waits for those 10 ms.
    SleepMs(10);
    BeepClick();
    setup_.LoopBandwidth = static_cast<uint32_t>(narrowest);
}

// Call this last, once the record holds its final values. With no main window it returns before
// the redraw, which is why several handlers call RefreshDisplay themselves afterwards.
void TTarnCmnBitsyncMmiForm::NotifySetupChanged() {
    if (MainWindowHandle == nullptr) return;
    SendMainWindowMessage(SetupChangedMessage, slot_, slot_);
    RefreshDisplay();
}

void TTarnCmnBitsyncMmiForm::MenuBitRateClick() {
    // The prompt edits a local copy, so nothing reaches the setup record if the program closes
    // while it is open.
    uint32_t value = setup_.BitRate;
    PromptUnsigned("Enter the Bit Rate", value, MaxBitRate(), kMinBitRate, 10);
    if (ProgramClosing) return;  // the prompt was ended by a close: the box is going
    setup_.BitRate = value;  // also after Cancel: the prompt has clamped it into range
    // The new rate may allow fewer loop bandwidths, so the stored index is checked against it
    // before the change is reported.
    CheckLoopBandwidth();
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::MenuSourceSingleEndedClick() {
    setup_.InputSource = 0;
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::MenuSourceDifferentialClick() {
    // RefreshDisplay treats any nonzero source as differential, so only 0 reads as single ended.
    setup_.InputSource = 8;
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::InputCodeItemClick() {
    // All items of the submenu share this handler; the sender tells which one was clicked, and its
    // tag is the input code.
    QAction* item = SenderMenuItem(sender());
    if (item == nullptr) return;
    setup_.InputCode = static_cast<uint32_t>(MenuItemTag(item));
    // A new code can lower the top rate. With a limit of 10,000,000 and a stored 15,000,000, the
    // rate drops to 10,000,000 and the loop bandwidth is checked again; a rate within the limit
    // leaves both as they are.
    if (setup_.BitRate > MaxBitRate()) {
        setup_.BitRate = MaxBitRate();
        CheckLoopBandwidth();
    }
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::LoopBandwidthItemClick() {
    QAction* item = SenderMenuItem(sender());
    if (item == nullptr) return;
    // The choice is stored first and then checked, so picking a bandwidth not allowed at this rate
    // ends with the nearest allowed index.
    setup_.LoopBandwidth = static_cast<uint32_t>(MenuItemTag(item));
    CheckLoopBandwidth();
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::MenuUseFilterClick() {
    // The flag is the reverse of the menu text: true means no filter, so the item is checked while
    // it is false.
    setup_.BitDecisionDetector = !setup_.BitDecisionDetector;
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::OutputCodeItemClick() {
    QAction* item = SenderMenuItem(sender());
    if (item == nullptr) return;
    setup_.OutputCode = static_cast<uint32_t>(MenuItemTag(item));
    NotifySetupChanged();
}

void TTarnCmnBitsyncMmiForm::CheckBox90DegClkOutClick() {
    // Reached from setChecked inside RefreshDisplay, this is no edit; going on would report a
    // change the operator did not make.
    if (refreshing_) return;
    // The box has already changed state when toggled arrives, so its current state is the new
    // setting.
    setup_.Do90DegClkOut = checkBox90DegClkOut_->isChecked();
    NotifySetupChanged();
    // Redraws even when NotifySetupChanged returned early for lack of a main window.
    RefreshDisplay();
}

void TTarnCmnBitsyncMmiForm::MenuQuickReactModeClick() {
    // The quick-react flag lives outside the setup record, so it is changed through its own
    // pointer.
    if (quickReact_ != nullptr) *quickReact_ = !*quickReact_;
    NotifySetupChanged();
    RefreshDisplay();
}

// Without the installed option the record stays untouched, even if the slot is called directly and
// not through the disabled menu item.
void TTarnCmnBitsyncMmiForm::MenuFSPModeClick() {
    if (!setup_.FspOptionInstalled) return;
    setup_.UsingFsp = !setup_.UsingFsp;
    // Shows or hides the framesync row at once, whether or not a main window exists to be
    // notified.
    ShowFramesyncRow();
    NotifySetupChanged();
    RefreshDisplay();
}

void TTarnCmnBitsyncMmiForm::MenuFSPModeSetupClick() {
    if (!setup_.FspOptionInstalled) return;
    {
        // The inner block destroys the dialog before the closing check and before the main window
        // hears of the change.
        TTarnCmnFspInputDlg dialog(this);
        dialog.Execute(setup_);
    }
    if (ProgramClosing) return;  // the dialog was ended by a close: the box is going
    NotifySetupChanged();
    RefreshDisplay();
}

// Double clicks on the Bit Rate or Filter Method row, caption or value, act like the matching menu
// item. Returning true stops the label from handling the event as well; everything else goes to
// the base class.
bool TTarnCmnBitsyncMmiForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == label1_ || watched == labelBitrate_) {
            MenuBitRateClick();
            return true;
        }
        if (watched == label2_ || watched == labelFilterMethod_) {
            MenuUseFilterClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The row only means something while FSP is in use, and ShowStatus updates its text and lamp under
// the same condition.
void TTarnCmnBitsyncMmiForm::ShowFramesyncRow() {
    const bool fsp = setup_.UsingFsp;
    staticTextFramesync_->setVisible(fsp);
    labelFramesyncStatus_->setVisible(fsp);
    shapeFramesyncStatus_->setVisible(fsp);
}

// Draws all settings from the records and derives the menu marks from them, so the display follows
// the data and not the last click. It leaves the lock texts and lamps to ShowStatus.
void TTarnCmnBitsyncMmiForm::RefreshDisplay() {
    if (refreshing_) return;
    // Holds the flag for the rest of this method, so the check box handler ignores the setChecked
    // call below and a nested refresh returns at once.
    FlagGuard refreshing(refreshing_);

    ShowFramesyncRow();
    labelOutputCode_->setVisible(true);
    staticTextOutputCode_->setVisible(true);
    menuOutputCode_->menuAction()->setVisible(true);

    ShowValue(labelBitrate_, FormatBitRateMbps(setup_.BitRate), dataColor_);

    const bool differential = setup_.InputSource != 0;
    ShowValue(labelInputSource_, differential ? "Differential" : "Single Ended", dataColor_);
    menuSourceSingleEnded_->setChecked(!differential);
    menuSourceDifferential_->setChecked(differential);

    // The stored code is an index into the same table that supplied the menu texts.
    ShowValue(labelInputCode_, TableDisplay(gInputCodeText, setup_.InputCode), dataColor_);
    ShowValue(labelBw_, TableDisplay(gLoopBwTextBrio, setup_.LoopBandwidth), dataColor_);

    // Shown inverted: a true BitDecisionDetector reads NONE and clears the Use Filter mark.
    ShowValue(labelFilterMethod_, setup_.BitDecisionDetector ? "NONE" : "USE RRC FILTER", dataColor_);
    menuUseFilter_->setChecked(!setup_.BitDecisionDetector);

    ShowValue(labelOutputCode_, TableDisplay(gOutputCodeText, setup_.OutputCode), dataColor_);

    const bool haveQuickReact = quickReact_ != nullptr;
    staticTextQuickReact_->setVisible(haveQuickReact);
    labelQuickReact_->setVisible(haveQuickReact);
    // Guards the dereference; without a flag to show, the row is hidden and the menu mark stays as
    // it was.
    if (haveQuickReact) {
        menuQuickReactMode_->setChecked(*quickReact_);
        ShowValue(labelQuickReact_, *quickReact_ ? "ON" : "OFF", dataColor_);
    }

    // Emits toggled whenever the value differs from the box, which is the case the refreshing flag
    // exists for.
    checkBox90DegClkOut_->setChecked(setup_.Do90DegClkOut);

    const bool fspOption = setup_.FspOptionInstalled;
    // The FSP items and rows are grayed but stay visible when the option is not installed, unlike
    // the framesync row, which is hidden.
    for (QAction* item : {menuFSPMode_, menuFSPModeSetup_}) item->setEnabled(fspOption);
    for (QWidget* control : std::initializer_list<QWidget*>{labelFspMode_, staticTextFspMode_, labelFspRate_,
                                                            staticTextFspRate_})
        control->setEnabled(fspOption);

    menuFSPMode_->setChecked(setup_.UsingFsp);
    if (setup_.UsingFsp) {
        ShowValue(labelFspMode_, "Enabled", dataColor_);
        // The cast keeps the low 16 bits, so the number shown lies between 0 and 65535.
        ShowValue(labelFspRate_, FixedPointText(5, 0, static_cast<uint16_t>(status_.fspcount)), dataColor_);
    } else {
        ShowValue(labelFspMode_, "Disabled", dataColor_);
        ShowValue(labelFspRate_, "0", dataColor_);
    }
}

// Draws the live status and is called apart from RefreshDisplay, so lock changes can be shown
// without redrawing the settings.
void TTarnCmnBitsyncMmiForm::ShowStatus(bitsyncstate state) {
    if (ProgramClosing) return;
    // With FSP off the framesync row is hidden, so its text and lamp are left alone.
    if (setup_.UsingFsp) {
        const bool locked = status_.framesynclocked != 0;
        ShowValue(labelFramesyncStatus_, locked ? "LOCK" : "SEARCH", dataColor_);
        shapeFramesyncStatus_->SetBrushColor(locked ? kLedLime : kLedBlue);
    }
    // Text and lamp colour come from the same lookup, so the two agree.
    const DisplayText shown = StateDisplay(state);
    ShowValue(labelBitsyncStatus_, shown, dataColor_);
    shapeBitsyncStatus_->SetBrushColor(RgbToQColor(shown.rgb));
}

void TTarnCmnBitsyncMmiForm::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    const QColor dataColor = WinColorToQColor(data);
    const QColor labelColor = WinColorToQColor(label);
    // Kept for the ShowValue calls of later refreshes, which would otherwise go on using the old
    // colour.
    dataColor_ = dataColor;
    SetControlColors(this, back, labelColor);
    // This pass gives the labels only a background; the text colours follow in two groups,
    // captions and then values.
    for (QLabel* control : findChildren<QLabel*>()) SetControlColors(control, back, QColor());
    SetControlColors(checkBox90DegClkOut_, back, labelColor);
    // The names must match those in BuildControls, since findChild returns null for an unknown
    // one. A new caption has to be added here to follow the label colour.
    for (const char* name : {"StaticTextBitsync", "StaticTextFramesync", "Label1", "StaticTextInputSource",
                             "StaticText38", "StaticText49", "StaticTextOutputCode", "Label2",
                             "StaticTextQuickReact", "StaticTextFspMode", "StaticTextFspRate"})
        SetControlColors(findChild<QLabel*>(QString::fromLatin1(name)), QColor(), labelColor);
    // Repaints the existing values in the new data colour at once, without waiting for the next
    // refresh or status update.
    for (QLabel* value : {labelBitsyncStatus_, labelFramesyncStatus_, labelBitrate_, labelInputSource_,
                          labelInputCode_, labelBw_, labelFilterMethod_, labelOutputCode_, labelQuickReact_,
                          labelFspMode_, labelFspRate_})
        RepaintValue(value, dataColor_);
}
