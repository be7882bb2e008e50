/*
 * Builds text lines from the shared status and setup records and keeps them in a read-only memo
 * that serves as the ring's storage. AddHistoryLine picks the mode, refreshes the captions,
 * formats a line and hands it to StoreLine, which either appends it or overwrites the row at
 * ringIndex_. The index moves on only after a line is stored, so row number and index stay in
 * step. The pop-up menu on the top panel pauses the recording, changes the maximum or empties the
 * memo together with the index.
 */
#include "Common/panels/TarnCmnFspHistoryUnit.h"

#include "Common/panels/TarnPanelLook.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <limits>

// Keeps references to the three records and copies none of them, so they must outlive the panel.
// Later changes to the records show up in the next line without any further call.
TTarnCmnFspHistoryForm::TTarnCmnFspHistoryForm(QWidget* parent, bitsyncstate& state, bitsyncstatusstruct& status,
                                               bitsyncsetupstruct& setup, int slot)
    : QWidget(parent), state_(state), status_(status), setup_(setup), slot_(slot) {
    setObjectName(QStringLiteral("TarnCmnFspHistoryForm"));
    resize(215, 207);
    setMinimumSize(215, 160);
    setFont(QFont(QStringLiteral("Courier New"), 8));

    panelControl_ = new QFrame(this);
    panelControl_->setObjectName(QStringLiteral("PanelControl"));
    panelControl_->setGeometry(0, 0, 215, 53);
    panelControl_->setFixedHeight(53);
    panelControl_->setToolTip(QStringLiteral("Right Click for options"));
    labelLabelTheoryFspRateLabel_ = MakePanelLabel(panelControl_, "LabelLabelTheoryFspRateLabel",
                                                   QStringLiteral("Expected FSP Rate"), QRect(4, 3, 126, 14));
    labelTheoryFspRate_ = MakePanelLabel(panelControl_, "LabelTheoryFspRate", QString(), QRect(134, 3, 78, 14));
    labelTime_ = MakePanelLabel(panelControl_, "LabelTime", QStringLiteral("Time"), QRect(4, 36, 80, 14));
    labelState_ = MakePanelLabel(panelControl_, "LabelState", QStringLiteral("State"), QRect(90, 36, 60, 14));
    labelFsp1_ = MakePanelLabel(panelControl_, "LabelFsp1", QStringLiteral("Rate"), QRect(156, 22, 56, 14));
    labelFsp2_ = MakePanelLabel(panelControl_, "LabelFsp2", QStringLiteral("FSP"), QRect(156, 36, 56, 14));

    memoHistory_ = new QPlainTextEdit(this);
    memoHistory_->setObjectName(QStringLiteral("MemoHistory"));
    memoHistory_->setGeometry(0, 53, 215, 154);
    memoHistory_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoHistory_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoHistory_->setReadOnly(true);  // the lines are the record of the ring; typing would shift it

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panelControl_);
    layout->addWidget(memoHistory_);

    // Pause is checkable because its check mark is the only place where the pause state is kept;
    // Paused reads it back from the action.
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    menuPause_ = popup_->addAction(QStringLiteral("Pause"));
    menuPause_->setObjectName(QStringLiteral("MenuPause"));
    menuPause_->setCheckable(true);
    connect(menuPause_, &QAction::triggered, this, &TTarnCmnFspHistoryForm::MenuPauseClick);
    menuMaxHistoryLength_ = popup_->addAction(QStringLiteral("Max History Length"));
    menuMaxHistoryLength_->setObjectName(QStringLiteral("MenuMaxHistoryLength"));
    connect(menuMaxHistoryLength_, &QAction::triggered, this, &TTarnCmnFspHistoryForm::MenuMaxHistoryLengthClick);
    menuClearHistory_ = popup_->addAction(QStringLiteral("Clear History"));
    menuClearHistory_->setObjectName(QStringLiteral("MenuClearHistory"));
    connect(menuClearHistory_, &QAction::triggered, this, &TTarnCmnFspHistoryForm::MenuClearHistoryClick);
    // The menu opens only from the top panel, not from the memo. The signal gives a position
    // relative to that panel, which must be mapped to screen coordinates before the menu can be
    // placed.
    panelControl_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panelControl_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(panelControl_->mapToGlobal(pos)); });

    SetControlColors(this, kPanelNavy, kPanelWhite);
    SetControlColors(panelControl_, kPanelNavy, kPanelWhite);
    for (QLabel* label : panelControl_->findChildren<QLabel*>()) SetControlColors(label, kPanelNavy, kPanelWhite);
    QPalette memo = memoHistory_->palette();
    memo.setColor(QPalette::Text, Qt::black);
    memo.setColor(QPalette::Base, Qt::white);
    memoHistory_->setPalette(memo);

    setVisible(true);
    memoHistory_->clear();
    maxLines_ = kDefaultMaxLines;
    ringIndex_ = 0;
}

bool TTarnCmnFspHistoryForm::Paused() const { return menuPause_->isChecked(); }

// A QTextDocument has at least one block even without text, so blockCount alone would report 1 for
// an empty memo. The isEmpty test turns that case into 0, which StoreLine needs to treat the first
// line as an append.
int TTarnCmnFspHistoryForm::LineCount() const {
    const QTextDocument* doc = memoHistory_->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

// Returns the rows from top to bottom, which is storage order. Once the ring has wrapped this is
// no longer time order: with 120 rows and ringIndex_ 5, the newest line is row 4 and the oldest is
// row 5.
QStringList TTarnCmnFspHistoryForm::HistoryLines() const {
    QStringList lines;
    if (LineCount() == 0) return lines;
    for (QTextBlock block = memoHistory_->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

std::string TTarnCmnFspHistoryForm::TimeStamp() const {
    std::string text = ElapsedText(GetErrorLogTime());
    const std::size_t dot = text.find('.');
    // Removes the dot and up to three characters after it, so a text like 01:02:03.456 becomes
    // 01:02:03. A text without a dot is left as it is.
    if (dot != std::string::npos) text.erase(dot, 4);
    return text;
}

// Does nothing unless one of the two modes is on; when both are on, FSP mode wins. The captions
// are set on each call, so they follow a mode change made elsewhere in the setup record.
void TTarnCmnFspHistoryForm::AddHistoryLine() {
    if (!setup_.UsingFsp && !setup_.BerTestingEnabled) return;
    const std::string time = TimeStamp();
    std::string line;
    if (setup_.UsingFsp) {
        labelState_->setText(QStringLiteral("State"));
        labelFsp1_->setText(QStringLiteral("Rate"));
        labelFsp2_->setText(QStringLiteral("FSP"));
        labelLabelTheoryFspRateLabel_->setVisible(true);
        labelTheoryFspRate_->setVisible(true);
        // A frame length of 0 only comes from a foreign record; show "not a number" for it.
        const double expected = setup_.BitsPerFrame != 0
                                    ? static_cast<double>(setup_.BitRate) / static_cast<double>(setup_.BitsPerFrame)
                                    : std::numeric_limits<double>::quiet_NaN();
        labelTheoryFspRate_->setText(Qs(FixedPointText(9, 2, expected)));
        const std::string state = status_.framesynclocked != 0 ? "LOCK" : "SEARCH";
        // The cast keeps the low 16 bits as an unsigned number, so the value lies between 0 and
        // 65535 and fits the five-character field.
        const std::string value = FixedPointText(5, 0, static_cast<uint16_t>(status_.fspcount));
        line = time + "  " + state + "     " + value;
    } else {
        labelState_->setText(QStringLiteral("BER"));
        labelFsp1_->setText(QStringLiteral("Count"));
        labelFsp2_->setText(QStringLiteral("Error"));
        labelLabelTheoryFspRateLabel_->setVisible(false);
        labelTheoryFspRate_->setVisible(false);
        line = time + "  " + ExpFormText(5, 4, status_.ber) + " " + FixedPointText(12, 0, status_.errorcount);
    }
    // The test comes after the label updates, so the captions and the expected rate stay current
    // during a pause. Returning before StoreLine leaves the index alone, and recording resumes at
    // the same row.
    if (Paused()) return;
    StoreLine(Qs(line));
    ++ringIndex_;
    // Wraps to the top row: with a maximum of 120, storing at index 119 gives 120 and then 0.
    // Testing with >= also catches an index left above a maximum that has since been lowered.
    if (ringIndex_ >= maxLines_) ringIndex_ = 0;
}

void TTarnCmnFspHistoryForm::StoreLine(const QString& line) {
    // With a maximum of 3, the first three lines are appended at indexes 0 to 2, and the fourth
    // finds count 3 and index 0 and overwrites row 0. If 50 lines are held at index 50 and the
    // maximum drops to 10, the next line is appended as row 50 and the index then wraps to 0.
    const int count = LineCount();
    // After the maximum was lowered below the ring index the index can point past the last
    // line; that one line is appended rather than lost.
    if (count < maxLines_ || ringIndex_ >= count) {
        memoHistory_->appendPlainText(line);
        return;
    }
    QTextCursor cursor(memoHistory_->document()->findBlockByNumber(ringIndex_));
    cursor.movePosition(QTextCursor::StartOfBlock);
    // The selection stops before the block separator, so insertText replaces just this row's text
    // and the number of rows does not change.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

void TTarnCmnFspHistoryForm::MenuPauseClick() {
    // The check mark is the pause state; the checkable item has already toggled it.
}

void TTarnCmnFspHistoryForm::MenuMaxHistoryLengthClick() {
    // Edits a copy, so maxLines_ changes only after an accepted prompt. The lower limit of 1 keeps
    // the ring usable; the upper one, 86400, is a full day at one line per second. ProgramClosing
    // is read after the prompt returns because it may change while the prompt is open.
    uint32_t value = static_cast<uint32_t>(maxLines_);
    // A prompt ended by a close leaves the panel, which goes with its box, alone.
    if (PromptUnsigned("Enter the Max History Length (in seconds)", value, kLargestMaxLines, 1, 10) &&
        !ProgramClosing)
        maxLines_ = static_cast<int>(value);
}

void TTarnCmnFspHistoryForm::MenuClearHistoryClick() {
    memoHistory_->clear();
    // The index must restart with the memo. If it stayed at 40, new lines would fill the memo from
    // row 0 while the index ran 40 rows ahead, and the first overwrite would hit row 40 instead of
    // the oldest row.
    ringIndex_ = 0;
}

void TTarnCmnFspHistoryForm::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    const QColor labelColor = WinColorToQColor(label);
    SetControlColors(this, back, labelColor);
    SetControlColors(panelControl_, back, labelColor);
    for (QLabel* control : {labelTime_, labelFsp1_, labelFsp2_, labelState_, labelLabelTheoryFspRateLabel_})
        SetControlColors(control, back, labelColor);
    // The expected rate is the one label that takes the data colour. The memo is set back to black
    // on white below, whatever colours were passed in.
    SetControlColors(labelTheoryFspRate_, back, WinColorToQColor(data));
    QPalette memo = memoHistory_->palette();
    memo.setColor(QPalette::Text, Qt::black);
    memo.setColor(QPalette::Base, Qt::white);
    memoHistory_->setPalette(memo);
}
