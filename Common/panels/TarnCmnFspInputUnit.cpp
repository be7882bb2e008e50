/*
 * Lets the operator edit five frame sync fields of a setup record in a modal dialog, working on a
 * private copy. Execute takes the copy, shows it and runs the dialog; meanwhile each menu handler
 * prompts for one value, stores it in working_ and redraws the labels. The caller's record is
 * written once, after the dialog has ended, with the edited copy on Accept or the saved one
 * otherwise. When the program is closing it is not written at all.
 */
#include "Common/panels/TarnCmnFspInputUnit.h"

#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnPanelLook.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/ui/VexPrompts.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Row pitch in pixels; the labels are two pixels lower than the pitch to leave a gap. The last
// row, 4, starts at 6 + 4 * 19 = 82 and ends at 99, inside the 104-pixel inset panel.
constexpr int kRow = 19;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

QRect CaptionRect(int row) { return QRect(8, 6 + row * kRow, 96, kRow - 2); }
QRect ValueRect(int row) { return QRect(110, 6 + row * kRow, 96, kRow - 2); }

}  // namespace

// CustomizeWindowHint with only the title hint leaves the title bar without a close button, so the
// normal ways out are the two buttons and the keyboard.
TTarnCmnFspInputDlg::TTarnCmnFspInputDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("TarnCmnFspInputDlg"));
    setWindowTitle(QStringLiteral("FSP MODE DATA"));
    setToolTip(QStringLiteral("Right Click To Edit"));
    setFixedSize(216, 149);

    panelInset_ = new QFrame(this);
    panelInset_->setObjectName(QStringLiteral("PanelInset"));
    panelInset_->setFrameShape(QFrame::Panel);
    panelInset_->setFrameShadow(QFrame::Sunken);
    panelInset_->setGeometry(4, 4, 208, 104);
    MakePanelLabel(panelInset_, "StaticTextBitsPerFrame", QStringLiteral("Bits Per Frame"), CaptionRect(0));
    labelBitsPerFrame_ = MakePanelLabel(panelInset_, "LabelBitsPerFrame", QString(), ValueRect(0));
    MakePanelLabel(panelInset_, "StaticTextFspLength", QStringLiteral("FSP Length"), CaptionRect(1));
    labelFspLength_ = MakePanelLabel(panelInset_, "LabelFspLength", QString(), ValueRect(1));
    MakePanelLabel(panelInset_, "StaticTextFspMsw", QStringLiteral("FSP  Msw"), CaptionRect(2));
    labelFspMsw_ = MakePanelLabel(panelInset_, "LabelFspMsw", QString(), ValueRect(2));
    MakePanelLabel(panelInset_, "StaticTextFspLsw", QStringLiteral("FSP  Lsw"), CaptionRect(3));
    labelFspLsw_ = MakePanelLabel(panelInset_, "LabelFspLsw", QString(), ValueRect(3));
    MakePanelLabel(panelInset_, "StaticTextFspTolerance", QStringLiteral("FSP Tolerance"), CaptionRect(4));
    labelFspTolerance_ = MakePanelLabel(panelInset_, "LabelFspTolerance", QString(), ValueRect(4));

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("PanelButtons"));
    bottom->setGeometry(0, 112, 216, 37);
    SetControlColors(bottom, QColor(0xC0, 0xC0, 0xC0), QColor());
    okBtn_ = new QPushButton(QStringLiteral("Accept"), bottom);
    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    okBtn_->setGeometry(24, 6, 75, 25);
    // Makes Enter press Accept while the dialog has the focus.
    okBtn_->setDefault(true);
    cancelBtn_ = new QPushButton(QStringLiteral("Cancel"), bottom);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setGeometry(117, 6, 75, 25);
    connect(okBtn_, &QPushButton::clicked, this, &TTarnCmnFspInputDlg::OKBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &TTarnCmnFspInputDlg::CancelBtnClick);

    // The menu must exist before the first MakeMenuItem call, which adds its action to popup_.
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    MakeMenuItem("MenuBitsPerFrame", QStringLiteral("Bits Per Frame"), &TTarnCmnFspInputDlg::MenuBitsPerFrameClick);
    MakeMenuItem("MenuFspLength", QStringLiteral("FSP Length"), &TTarnCmnFspInputDlg::MenuFspLengthClick);
    MakeMenuItem("MenuFspTolerance", QStringLiteral("FSP Tolerance"), &TTarnCmnFspInputDlg::MenuFspToleranceClick);
    popup_->addSeparator();
    MakeMenuItem("MenuFspLsw", QStringLiteral("FSP Lsw"), &TTarnCmnFspInputDlg::MenuFspLswClick);
    MakeMenuItem("MenuFspMsw", QStringLiteral("FSP Msw"), &TTarnCmnFspInputDlg::MenuFspMswClick);
    panelInset_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panelInset_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(panelInset_->mapToGlobal(pos)); });
}

// The action belongs to the pop-up menu, so callers may ignore the returned pointer. The handler
// is a member function pointer, which lets the compiler check it against the signal.
QAction* TTarnCmnFspInputDlg::MakeMenuItem(const char* name, const QString& caption,
                                           void (TTarnCmnFspInputDlg::*handler)()) {
    QAction* item = popup_->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
    return item;
}

// Returns true only when the operator accepted and the program is not closing, so a caller can
// take true as the sign that new values are in the record. Each run starts from fresh copies, and
// nothing carries over from an earlier run of the same dialog object.
bool TTarnCmnFspInputDlg::Execute(bitsyncsetupstruct& setup) {
    cancelled_ = false;
    working_ = setup;
    saved_ = setup;
    RefreshDisplay();
    // Escape, a window-manager close or anything else that is not "Accept" counts as Cancel,
    // so the record never takes a half-edited copy the operator did not confirm.
    if (RunModalForm(*this) != QDialog::Accepted) cancelled_ = true;
    // Ended by a close: the record, which goes with its box, is left alone.
    if (ProgramClosing) return false;
    // Both branches assign the whole record, not just the five fields edited here.
    setup = cancelled_ ? saved_ : working_;
    return !cancelled_;
}

void TTarnCmnFspInputDlg::showEvent(QShowEvent* event) {
    // The base class handles the event first; the dialog is then centred each time it is shown,
    // not just the first time.
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

// Reads only working_, so the labels show edits that are not yet in the caller's record. The two
// pattern words are shown in hex, the other fields in decimal.
void TTarnCmnFspInputDlg::RefreshDisplay() {
    labelBitsPerFrame_->setText(Qs(FixedPointText(9, 0, working_.BitsPerFrame)));
    labelFspLength_->setText(Qs(FixedPointText(9, 0, working_.FspLen)));
    labelFspTolerance_->setText(Qs(FixedPointText(9, 0, working_.FspTolerance)));
    labelFspMsw_->setText(Qs(HexText(working_.FspMsw, 8, true)));
    labelFspLsw_->setText(Qs(HexText(working_.FspLsw, 8, true)));
}

void TTarnCmnFspInputDlg::MenuBitsPerFrameClick() {
    int32_t value = working_.BitsPerFrame;
    // The lower limit is the current pattern length, since a frame has to hold its own sync
    // pattern: with FspLen 32 the prompt takes 32 to 65535. As lengths entered here are at least
    // 1, this also keeps 0 out of the frame length.
    if (PromptSigned("Enter the Bits Per Minor Frame", value, 65535, working_.FspLen, 10))
        working_.BitsPerFrame = value;
    RefreshDisplay();
}

void TTarnCmnFspInputDlg::MenuFspLengthClick() {
    int32_t value = working_.FspLen;
    // The limit of 64 matches the two 32-bit pattern words.
    if (PromptSigned("Enter the FSP Length", value, 64, 1, 10)) {
        working_.FspLen = value;
        std::string pattern;
        // An accepted length also loads the table's pattern for it, replacing both words even if
        // they were typed by hand, so the length should be set before a custom pattern is entered.
        // If the table has no pattern for the length, both words keep their values.
        if (FspPatternForLength(working_.FspLen, pattern)) {
            working_.FspMsw = HexTextToUnsigned(pattern);
            working_.FspLsw = 0;
        }
    }
    RefreshDisplay();
}

void TTarnCmnFspInputDlg::MenuFspToleranceClick() {
    int32_t value = working_.FspTolerance;
    // Accepts 0 to 14; a refused or cancelled prompt leaves the working copy as it was, and the
    // redraw then shows the same value.
    if (PromptSigned("Enter the FSP Tolerance", value, 14, 0, 10)) working_.FspTolerance = value;
    RefreshDisplay();
}

void TTarnCmnFspInputDlg::MenuFspMswClick() {
    uint32_t value = working_.FspMsw;
    // The whole 32-bit range is allowed and digits are read in base 16. The upper and lower words
    // are edited separately, so a 64-bit pattern 123456789ABCDEF0 is entered as 12345678 here and
    // 9ABCDEF0 in the Lsw prompt.
    if (PromptUnsigned("Enter the Framesync Pattern (Upper 32 bits)(in hex)", value, kAllBits, 0, 16))
        working_.FspMsw = value;
    RefreshDisplay();
}

void TTarnCmnFspInputDlg::MenuFspLswClick() {
    uint32_t value = working_.FspLsw;
    if (PromptUnsigned("Enter the Framesync Pattern (Lower 32 bits)(in hex)", value, kAllBits, 0, 16))
        working_.FspLsw = value;
    RefreshDisplay();
}

void TTarnCmnFspInputDlg::OKBtnClick() {
    // Sets the flag before accept ends the modal run, because Execute reads it as soon as
    // RunModalForm returns.
    cancelled_ = false;
    accept();
}

void TTarnCmnFspInputDlg::CancelBtnClick() {
    // The edits stay in working_, but Execute now chooses saved_, and the next run overwrites the
    // working copy.
    cancelled_ = true;
    reject();
}
