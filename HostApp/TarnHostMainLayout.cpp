// The host window's controls and menus: names, captions and places.
#include "HostApp/TarnHostMainUnit.h"

#include "Common/app/FormControls.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTimer>

void TBrioHostMainForm::BuildControls() {
    setObjectName("BrioHostMainForm");
    setFont(QFont("Arial", 8));
    auto* central = new QWidget(this);
    central->setObjectName("BrioHostMainClient");
    setCentralWidget(central);
    central->setAutoFillBackground(true);

    // The box's panels and lamps; the network identity above the right-hand column.
    view_ = std::make_unique<TarnBoxView>(central, 72);
    PanelNetwork = MakeFormFrame(central, "PanelNetwork", QRect(244, 4, 273, 64));
    Label4 = MakeFormHeading(PanelNetwork, "Label4", "Network Info", 273);
    Label2 = MakeFormLabel(PanelNetwork, "Label2", "Host Name", QRect(6, 22, 70, 16));
    LabelHostName = MakeFormLabel(PanelNetwork, "LabelHostName", "", QRect(80, 22, 188, 16));
    LabelHostName->setAutoFillBackground(true);
    Label3 = MakeFormLabel(PanelNetwork, "Label3", "IP Address", QRect(6, 42, 70, 16));
    LabelHostIpAddress = MakeFormLabel(PanelNetwork, "LabelHostIpAddress", "", QRect(80, 42, 188, 16));
    LabelHostIpAddress->setAutoFillBackground(true);

    TimerData = new QTimer(this);
    TimerData->setObjectName("TimerData");
    TimerData->setInterval(250);
    // The status records go out from the tick: a coarse timer would let them drift by 5 %.
    TimerData->setTimerType(Qt::PreciseTimer);

    connect(view_->CheckBoxViewExtFunctions, &QCheckBox::clicked, this, [this] { CheckBoxViewExtFunctionsClick(); });
    connect(view_->CheckBoxViewFspHistory, &QCheckBox::clicked, this, [this] { CheckBoxViewFspHistoryClick(); });
    connect(view_->TabControlExtFuncions, &QTabBar::currentChanged, this, [this] { TabControlExtFuncionsChange(); });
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
    MenuNumberofBitsyncs =
        item(config, "MenuNumberofBitsyncs", "Number of Bitsyncs", &TBrioHostMainForm::MenuNumberofBitsyncsClick);
    QMenu* colors = config->addMenu("Colors");
    colors->setObjectName("MenuColors");
    MenuBackgroundColor =
        item(colors, "MenuBackgroundColor", "Background", &TBrioHostMainForm::MenuBackgroundColorClick);
    MenuDataColor = item(colors, "MenuDataColor", "Data", &TBrioHostMainForm::MenuDataColorClick);
    MenuLabelColor = item(colors, "MenuLabelColor", "Labels", &TBrioHostMainForm::MenuLabelColorClick);
    config->addSeparator()->setObjectName("N1");
    QMenu* comm = config->addMenu("Comm Method");
    comm->setObjectName("MenuCommMethod");
    MenuCommLPT = item(comm, "MenuCommLPT", "LPT", &TBrioHostMainForm::MenuCommLPTClick);
    MenuComm232 = item(comm, "MenuComm232", "RS-232", &TBrioHostMainForm::MenuComm232Click);
    MenuCommLPT->setCheckable(true);
    MenuComm232->setCheckable(true);

    trends_ = std::make_unique<BoxTrends>(this);
    MenuReload = bar->addAction("Reload");
    MenuReload->setObjectName("MenuReload");
    connect(MenuReload, &QAction::triggered, this, [this] { MenuReloadClick(); });
    About1 = bar->addAction("About");
    About1->setObjectName("About1");
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    MenuTrends = trends_->AddMenu(bar, MenuReload);
}
