/*
 * Builds the COM configuration dialog at fixed pixel positions and turns its clicks into calls on
 * session_, which acts on the cards. Once the constructor has wired the signals, RefreshDialog is
 * the one place that copies a card's state into the widgets: a tab change, a port choice, a ping
 * and a reset all end in it. Its updating_ flag keeps signals raised by its own widget changes
 * from passing as user input. RunComConfigDialog shows the dialog modally and hands the outcome to
 * the session.
 */
#include "Common/rs232/ui/TarnHost_ConfigUnit.h"

#include "VexLibs/ui/VexPrompts.h"

#include <QComboBox>
#include <QScreen>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* Label(QWidget* parent, const char* text, bool bold = false, const char* name = nullptr)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void Place(QWidget* widget, int x, int y, int w, int h)
{
    widget->setGeometry(x, y, w, h);
}

}  // namespace

TTarnHost_ConfigDlg::TTarnHost_ConfigDlg(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), session_(cards, bitsyncCount)
{
    setObjectName("TTarnHost_ConfigDlg");
    setWindowTitle("Configuration");
    setFont(QFont("Arial", 8));
    // The three bands stack to this height, 24 + 145 + 40 = 209; positions are absolute, so
    // resizing one band means moving the others by hand.
    setFixedSize(313, 209);

    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    Place(TabControl1, 0, 0, 313, 24);

    Panel3 = new QFrame(this);
    Panel3->setObjectName("Panel3");
    Panel3->setAutoFillBackground(true);
    // The selector names the frame, so the navy background stays off child frames, while labels at
    // any depth below Panel3 turn white.
    Panel3->setStyleSheet("QFrame#Panel3 { background-color: #000080; } QFrame#Panel3 QLabel { color: white; }");
    Place(Panel3, 0, 24, 313, 145);

    PanelComInfo = new QFrame(Panel3);
    PanelComInfo->setObjectName("PanelComInfo");
    PanelComInfo->setFrameShape(QFrame::Panel);
    Place(PanelComInfo, 6, 6, 190, 133);
    QLabel* title = Label(PanelComInfo, "Com Settings");
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    Place(title, 6, 4, 170, 16);
    const char* captions[] = {"Com Port", "Baud", "Parity Check", "Data Bits", "Stop Bits"};
    for (int i = 0; i < 5; ++i) Place(Label(PanelComInfo, captions[i]), 6, 26 + i * 21, 80, 18);
    ComboPortSelect = new QComboBox(PanelComInfo);
    ComboPortSelect->setObjectName("ComboPortSelect");
    Place(ComboPortSelect, 92, 24, 90, 20);
    LabelBaud = Label(PanelComInfo, "", true, "LabelBaud");
    LabelParity = Label(PanelComInfo, "", true, "LabelParity");
    LabelDataBits = Label(PanelComInfo, "", true, "LabelDataBits");
    LabelStopBits = Label(PanelComInfo, "", true, "LabelStopBits");
    QLabel* values[] = {LabelBaud, LabelParity, LabelDataBits, LabelStopBits};
    // The values start one row down, at 47 = 26 + 21, because the combo box takes the "Com Port"
    // row; each then lines up with its caption.
    for (int i = 0; i < 4; ++i) Place(values[i], 92, 47 + i * 21, 95, 18);

    Place(Label(Panel3, "Card Status"), 206, 10, 100, 16);
    LabelCardStatus = Label(Panel3, "", true, "LabelCardStatus");
    Place(LabelCardStatus, 206, 30, 100, 16);
    PanelPing = new QFrame(Panel3);
    PanelPing->setObjectName("PanelPing");
    PanelPing->setAutoFillBackground(true);
    Place(PanelPing, 206, 54, 96, 34);
    SpeedButtonPing = new QToolButton(PanelPing);
    SpeedButtonPing->setObjectName("SpeedButtonPing");
    SpeedButtonPing->setText("Ping");
    Place(SpeedButtonPing, 8, 5, 80, 24);
    ButtonReset = new QPushButton("Reset", Panel3);
    ButtonReset->setObjectName("ButtonReset");
    Place(ButtonReset, 214, 100, 80, 25);

    auto* bottom = new QFrame(this);
    bottom->setObjectName("PanelButtons");
    bottom->setAutoFillBackground(true);
    bottom->setStyleSheet("QFrame#PanelButtons { background-color: #C0C0C0; }");
    Place(bottom, 0, 169, 313, 40);
    OKBtn = new QPushButton("Accept", bottom);
    OKBtn->setObjectName("OKBtn");
    Place(OKBtn, 70, 8, 75, 25);
    CancelBtn = new QPushButton("Cancel", bottom);
    CancelBtn->setObjectName("CancelBtn");
    Place(CancelBtn, 168, 8, 75, 25);

    // Filled before the signals are connected: the first item added becomes current and raises
    // currentIndexChanged, which would otherwise reach ChangePort through OnPortSelected.
    for (int i = 0; i < kComPortCount; ++i) ComboPortSelect->addItem(QString::fromStdString(PortNameText(i)));

    connect(TabControl1, &QTabBar::currentChanged, this, [this](int) { RefreshDialog(); });
    connect(ComboPortSelect, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnPortSelected(index); });
    connect(SpeedButtonPing, &QToolButton::clicked, this, [this] { OnPing(); });
    connect(ButtonReset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // cancelled_ starts true, so the dialog counts as cancelled unless this button clears it;
        // that happens before accept() ends the modal run.
        cancelled_ = false;
        accept();
    });
    // Escape rejects the dialog as "Cancel" does.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { cancelled_ = true; });
    OKBtn->setDefault(true);

    updating_ = false;
    RefreshDialog();
    if (TabControl1->count() > 0) TabControl1->setCurrentIndex(0);
}

int TTarnHost_ConfigDlg::SelectedCard() const
{
    // currentIndex() is -1 while there are no tabs; index 0 is used then, so a bitsync count of 0
    // still yields a valid card index.
    return std::max(0, TabControl1->currentIndex());
}

void TTarnHost_ConfigDlg::RefreshDialog()
{
    // Changing the tabs or the combo box below raises signals at once, which lead back here or to
    // OnPortSelected; the flag makes both return, so showing a card does not change its port.
    if (updating_) return;
    updating_ = true;
    const int count = std::clamp(session_.BitsyncCount(), 0, 4);
    if (TabControl1->count() != count) {
        while (TabControl1->count() > 0) TabControl1->removeTab(0);
        for (int i = 0; i < count; ++i) TabControl1->addTab(QString("Card %1").arg(i + 1));
        TabControl1->setCurrentIndex(0);
    }
    // Chosen after the tabs are settled, since a rebuild moves the selection to the first card.
    briobs232cardclass& card = session_.Card(SelectedCard());
    const ComPortConfig& s = card.Settings;
    // A port index that is not valid shows as a blank choice, -1, which OnPortSelected ignores.
    ComboPortSelect->setCurrentIndex(ValidPortIndex(s.PortIndex) ? s.PortIndex : -1);
    LabelBaud->setText(QString::fromStdString(std::to_string(s.UserBaud).substr(0, 7)));
    LabelParity->setText(QString::fromStdString(ParityText(s.Parity)));
    LabelDataBits->setText(QString::fromStdString(DataBitsText(s.DataBits)));
    LabelStopBits->setText(QString::fromStdString(StopBitsText(s.StopBits)));
    LabelCardStatus->setText(card.CommOk ? "Valid" : "Invalid");
    PanelPing->setStyleSheet(card.CommOk ? "QFrame#PanelPing { background-color: #00FF00; }"
                                         : "QFrame#PanelPing { background-color: #FF0000; }");
    updating_ = false;
}

void TTarnHost_ConfigDlg::OnPortSelected(int index)
{
    if (updating_ || index < 0) return;
    session_.ChangePort(SelectedCard(), index);
    RefreshDialog();
}

void TTarnHost_ConfigDlg::OnPing()
{
    session_.Ping(SelectedCard());
    RefreshDialog();
}

void TTarnHost_ConfigDlg::OnReset()
{
    session_.Reset(SelectedCard());
    RefreshDialog();
}

bool RunComConfigDialog(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount, QWidget* parent)
{
    TTarnHost_ConfigDlg dialog(cards, bitsyncCount, parent);
    // Centres the dialog on its screen: with a 1920 x 1080 screen at the origin the centres are
    // (959, 539) and (156, 104), so the top left corner goes to (803, 435).
    dialog.move(dialog.screen() != nullptr ? dialog.screen()->geometry().center() - dialog.rect().center()
                                           : dialog.pos());
    const bool accepted = RunModalForm(dialog) == QDialog::Accepted && !dialog.Cancelled();
    // Finish runs for both outcomes, and before the dialog, which owns the session, goes out of
    // scope.
    dialog.Session().Finish(accepted);
    return accepted;
}
