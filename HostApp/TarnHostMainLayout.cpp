// The host window's controls and menus: names, captions and places.
#include "HostApp/TarnHostMainUnit.h"

#include "Common/panels/TarnLedShape.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

// A panel with a centred caption that also hosts one child panel filling it.
QLabel* MakeCaptionPanel(QWidget* parent, const QString& name, const QString& caption) {
    auto* panel = new QLabel(caption, parent);
    panel->setObjectName(name);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

QFrame* MakeFrame(QWidget* parent, const char* name, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    frame->setGeometry(geometry);
    return frame;
}

QLabel* MakeHeading(QWidget* parent, const char* name, const QString& caption, int width) {
    QLabel* heading = MakeLabel(parent, name, caption, QRect(2, 2, width - 4, 16));
    heading->setAlignment(Qt::AlignCenter);
    heading->setAutoFillBackground(true);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

TarnLedShape* MakeLamp(QWidget* parent, const QString& name, int x, int y) {
    QByteArray utf8 = name.toUtf8();
    auto* lamp = new TarnLedShape(parent, utf8.constData(), TarnLedShape::Shape::Round, QRect(x, y, 16, 16));
    lamp->hide();
    return lamp;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setLayoutDirection(Qt::RightToLeft);  // text left of the box
    box->setGeometry(geometry);
    return box;
}

}  // namespace

void TBrioHostMainForm::BuildControls() {
    setObjectName("BrioHostMainForm");
    setFont(QFont("Arial", 8));
    auto* central = new QWidget(this);
    central->setObjectName("BrioHostMainClient");
    setCentralWidget(central);
    central->setAutoFillBackground(true);

    // Left column: bitsync setup pages and the extended functions.
    PanelBitsyncSetup = MakeFrame(central, "PanelBitsyncSetup", QRect(4, 4, 236, 244));
    Panel6 = MakeHeading(PanelBitsyncSetup, "Panel6", "Bitsync Setup", 236);
    PageControlBsSetup = new QTabWidget(PanelBitsyncSetup);
    PageControlBsSetup->setObjectName("PageControlBsSetup");
    PageControlBsSetup->setGeometry(4, 20, 228, 220);
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString("TabSheet%1").arg(i + 1));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        PanelSetupParent[i] = MakeCaptionPanel(page, QString("Panel%1").arg(i + 1),
                                               QString("Bitsync %1 Not Installed").arg(i + 1));
        layout->addWidget(PanelSetupParent[i]);
        PageControlBsSetup->addTab(page, QString("B/S %1").arg(i + 1));
        TabSheet[i] = page;
    }

    CheckBoxViewExtFunctions =
        MakeCheckBox(central, "CheckBoxViewExtFunctions", "View Extended Functions", QRect(4, 252, 180, 18));

    PanelExtFunc = MakeFrame(central, "PanelExtFunc", QRect(4, 274, 236, 304));
    Label1 = MakeHeading(PanelExtFunc, "Label1", "Extended Functions", 236);
    TabControlExtFuncions = new QTabBar(PanelExtFunc);
    TabControlExtFuncions->setObjectName("TabControlExtFuncions");
    TabControlExtFuncions->setGeometry(4, 20, 228, 24);
    // Four "Bitsync n" tabs share the panel's width: narrow padding, no scroll arrows.
    TabControlExtFuncions->setExpanding(true);
    TabControlExtFuncions->setUsesScrollButtons(false);
    TabControlExtFuncions->setStyleSheet("QTabBar::tab { padding: 2px 3px; }");
    for (int i = 0; i < 4; ++i) TabControlExtFuncions->addTab(QString("Bitsync %1").arg(i + 1));
    PanelLinkAnal = MakeCaptionPanel(PanelExtFunc, "PanelLinkAnal", "PanelLinkAnal");
    PanelLinkAnal->setGeometry(12, 48, 212, 232);
    PanelExtFunc->hide();

    // Right column: network identity, status scan, lock state and the history pages.
    PanelNetwork = MakeFrame(central, "PanelNetwork", QRect(244, 4, 273, 64));
    Label4 = MakeHeading(PanelNetwork, "Label4", "Network Info", 273);
    Label2 = MakeLabel(PanelNetwork, "Label2", "Host Name", QRect(6, 22, 70, 16));
    LabelHostName = MakeLabel(PanelNetwork, "LabelHostName", "", QRect(80, 22, 188, 16));
    LabelHostName->setAutoFillBackground(true);
    Label3 = MakeLabel(PanelNetwork, "Label3", "IP Address", QRect(6, 42, 70, 16));
    LabelHostIpAddress = MakeLabel(PanelNetwork, "LabelHostIpAddress", "", QRect(80, 42, 188, 16));
    LabelHostIpAddress->setAutoFillBackground(true);

    PanelStatusScan = MakeFrame(central, "PanelStatusScan", QRect(244, 72, 273, 44));
    Label5 = MakeHeading(PanelStatusScan, "Label5", "Bitsync Status Scan", 273);
    for (int i = 0; i < 4; ++i) Shape[i] = MakeLamp(PanelStatusScan, QString("Shape%1").arg(i + 1), 40 + 60 * i, 22);

    PanelBsLockState = MakeFrame(central, "PanelBsLockState", QRect(244, 120, 273, 66));
    Label6 = MakeHeading(PanelBsLockState, "Label6", "Lock State", 273);
    LabelBsLockLabel = MakeLabel(PanelBsLockState, "LabelBsLockLabel", "B/S", QRect(6, 22, 30, 16));
    LabelFsLockLabel = MakeLabel(PanelBsLockState, "LabelFsLockLabel", "F/S", QRect(6, 44, 30, 16));
    for (int i = 0; i < 4; ++i) {
        ShapeBsLock[i] = MakeLamp(PanelBsLockState, QString("ShapeBsLock%1").arg(i + 1), 40 + 60 * i, 22);
        ShapeFsLock[i] = MakeLamp(PanelBsLockState, QString("ShapeFsLock%1").arg(i + 1), 40 + 60 * i, 44);
    }

    CheckBoxViewFspHistory =
        MakeCheckBox(central, "CheckBoxViewFspHistory", "View History", QRect(244, 192, 150, 18));

    PanelFspHistory = MakeFrame(central, "PanelFspHistory", QRect(244, 214, 273, 364));
    Panel5 = MakeHeading(PanelFspHistory, "Panel5", "Bitsync FSP / BER History", 273);
    PageControlFspHistory = new QTabWidget(PanelFspHistory);
    PageControlFspHistory->setObjectName("PageControlFspHistory");
    PageControlFspHistory->setGeometry(4, 20, 265, 340);
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString("TabSheetFspBs%1").arg(i + 1));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        PanelFspHistoryParent[i] =
            MakeCaptionPanel(page, QString("PanelFspHistory%1").arg(i + 1), QString("PanelFspHistory%1").arg(i + 1));
        layout->addWidget(PanelFspHistoryParent[i]);
        PageControlFspHistory->addTab(page, QString("B/S %1").arg(i + 1));
        TabSheetFspBs[i] = page;
    }

    TimerData = new QTimer(this);
    TimerData->setObjectName("TimerData");
    TimerData->setInterval(250);

    connect(CheckBoxViewExtFunctions, &QCheckBox::clicked, this, [this] { CheckBoxViewExtFunctionsClick(); });
    connect(CheckBoxViewFspHistory, &QCheckBox::clicked, this, [this] { CheckBoxViewFspHistoryClick(); });
    connect(TabControlExtFuncions, &QTabBar::currentChanged, this, [this] { TabControlExtFuncionsChange(); });
    connect(TimerData, &QTimer::timeout, this, [this] { TimerTick(); });

    BuildMenus();
    resize(521, 626);
}

void TBrioHostMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TBrioHostMainForm::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };

    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    Save1 = item(file, "Save1", "&Save", &TBrioHostMainForm::Save1Click);
    SaveAs1 = item(file, "SaveAs1", "Save &As", &TBrioHostMainForm::SaveAs1Click);
    Recall1 = item(file, "Recall1", "&Recall", &TBrioHostMainForm::Recall1Click);

    QMenu* config = bar->addMenu("Config");
    config->setObjectName("Config1");
    MenuNumberofBitsyncs = item(config, "MenuNumberofBitsyncs", "Number of Bitsyncs",
                                &TBrioHostMainForm::MenuNumberofBitsyncsClick);
    QMenu* colors = config->addMenu("Colors");
    colors->setObjectName("MenuColors");
    MenuBackgroundColor = item(colors, "MenuBackgroundColor", "Background", &TBrioHostMainForm::MenuBackgroundColorClick);
    MenuDataColor = item(colors, "MenuDataColor", "Data", &TBrioHostMainForm::MenuDataColorClick);
    MenuLabelColor = item(colors, "MenuLabelColor", "Labels", &TBrioHostMainForm::MenuLabelColorClick);
    config->addSeparator()->setObjectName("N1");
    QMenu* comm = config->addMenu("Comm Method");
    comm->setObjectName("MenuCommMethod");
    MenuCommLPT = item(comm, "MenuCommLPT", "LPT", &TBrioHostMainForm::MenuCommLPTClick);
    MenuComm232 = item(comm, "MenuComm232", "RS-232", &TBrioHostMainForm::MenuComm232Click);
    MenuCommLPT->setCheckable(true);
    MenuComm232->setCheckable(true);

    MenuReload = bar->addAction("Reload");
    MenuReload->setObjectName("MenuReload");
    connect(MenuReload, &QAction::triggered, this, [this] { MenuReloadClick(); });
    About1 = bar->addAction("About");
    About1->setObjectName("About1");
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}
