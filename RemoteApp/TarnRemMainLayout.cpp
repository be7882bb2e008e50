// The remote window's controls and menus: names, captions and places, and the two host menus
// ("Select Host" and "Host Shut Down Single") with one item per host-list position.
#include "RemoteApp/TarnRemMainUnit.h"

#include "Common/app/FormControls.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTimer>

namespace {
// Items 0 .. 32 of each host menu; only those below the host count are ever shown.
constexpr int kHostMenuItems = kMaxRemoteHosts + 1;
}  // namespace

void TBrioRemMainForm::BuildControls() {
    setObjectName("BrioRemMainForm");
    setFont(QFont("Arial", 8));
    auto* central = new QWidget(this);
    central->setObjectName("BrioRemMainClient");
    setCentralWidget(central);
    central->setAutoFillBackground(true);

    // The selected host's panels and lamps; which host is on view above the right-hand column.
    view_ = std::make_unique<TarnBoxView>(central, 72);
    PanelNetwork = MakeFormFrame(central, "PanelNetwork", QRect(244, 4, 273, 64));
    Label4 = MakeFormHeading(PanelNetwork, "Label4", "Network Info", 273);
    Label2 = MakeFormLabel(PanelNetwork, "Label2", "Viewing Tarn Number", QRect(6, 22, 120, 16));
    LabelHostIndex = MakeFormLabel(PanelNetwork, "LabelHostIndex", "", QRect(130, 22, 138, 16));
    LabelHostIndex->setAutoFillBackground(true);
    Label3 = MakeFormLabel(PanelNetwork, "Label3", "IP Address", QRect(6, 42, 120, 16));
    LabelHostIpAddress = MakeFormLabel(PanelNetwork, "LabelHostIpAddress", "", QRect(130, 42, 138, 16));
    LabelHostIpAddress->setAutoFillBackground(true);

    TimerData = new QTimer(this);
    TimerData->setObjectName("TimerData");
    TimerData->setInterval(250);

    connect(view_->CheckBoxViewExtFunctions, &QCheckBox::clicked, this, [this] { CheckBoxViewExtFunctionsClick(); });
    connect(view_->CheckBoxViewFspHistory, &QCheckBox::clicked, this, [this] { CheckBoxViewFspHistoryClick(); });
    connect(view_->TabControlExtFuncions, &QTabBar::currentChanged, this, [this] { TabControlExtFuncionsChange(); });
    connect(TimerData, &QTimer::timeout, this, [this] { TimerTick(); });

    BuildMenus();
    resize(529, 618);
}

void TBrioRemMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TBrioRemMainForm::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };

    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    Save1 = item(file, "Save1", "&Save", &TBrioRemMainForm::Save1Click);
    SaveAs1 = item(file, "SaveAs1", "Save &As", &TBrioRemMainForm::SaveAs1Click);
    Recall1 = item(file, "Recall1", "&Recall", &TBrioRemMainForm::Recall1Click);

    QMenu* config = bar->addMenu("Config");
    config->setObjectName("Config1");
    MenuHosts = item(config, "MenuHosts", "Hosts", &TBrioRemMainForm::MenuHostsClick);
    QMenu* colors = config->addMenu("Colors");
    colors->setObjectName("MenuColors");
    MenuBackgroundColor =
        item(colors, "MenuBackgroundColor", "Background", &TBrioRemMainForm::MenuBackgroundColorClick);
    MenuDataColor = item(colors, "MenuDataColor", "Data", &TBrioRemMainForm::MenuDataColorClick);
    MenuLabelColor = item(colors, "MenuLabelColor", "Labels", &TBrioRemMainForm::MenuLabelColorClick);
    config->addSeparator()->setObjectName("N1");
    MenuHostShutDownSingle = config->addMenu("Host Shut Down Single");
    MenuHostShutDownSingle->setObjectName("MenuHostShutDownSingle");
    config->addSeparator()->setObjectName("N2");
    MenuHostShutDownAll =
        item(config, "MenuHostShutDownAll", "Host Shut Down All", &TBrioRemMainForm::HostShutDownAllClick);

    MenuReload = bar->addAction("Reload");
    MenuReload->setObjectName("MenuReload");
    connect(MenuReload, &QAction::triggered, this, [this] { MenuReloadClick(); });
    MenuSelectHost = bar->addMenu("Select Host");
    MenuSelectHost->setObjectName("MenuSelectHost");
    About1 = bar->addAction("About");
    About1->setObjectName("About1");
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    trends_ = std::make_unique<BoxTrends>(this);
    MenuTrends = trends_->AddMenu(bar, MenuReload);
}

void TBrioRemMainForm::BuildHostMenus() {
    ClearSubMenu(MenuSelectHost);
    ClearSubMenu(MenuHostShutDownSingle);
    for (int index = 0; index < kHostMenuItems; ++index) {
        const std::string caption = std::to_string(index);
        QAction* select = AddSubMenuItem(MenuSelectHost, "SubMenuHostSelect" + caption, index, caption);
        select->setCheckable(true);
        select->setVisible(false);
        connect(select, &QAction::triggered, this, [this, select] { HostSelectItemClick(MenuItemTag(select)); });
        QAction* shutdown = AddSubMenuItem(MenuHostShutDownSingle, "SubMenuHostShutdown" + caption, index, caption);
        shutdown->setVisible(false);
        connect(shutdown, &QAction::triggered, this,
                [this, shutdown] { HostShutdownItemClick(MenuItemTag(shutdown)); });
    }
}

void TBrioRemMainForm::UpdateHostMenus() {
    for (QMenu* menu : {MenuSelectHost, MenuHostShutDownSingle}) {
        for (QAction* item : menu->actions()) {
            const int index = MenuItemTag(item);
            const bool listed = index < hosts_.count;
            item->setVisible(listed);
            if (listed) {
                item->setText(
                    QString::fromStdString(std::to_string(index) + "  " + hosts_.ipTexts[static_cast<size_t>(index)]));
            }
        }
    }
    UncheckSubMenu(MenuSelectHost);
    for (QAction* item : MenuSelectHost->actions()) {
        if (MenuItemTag(item) == selectedHost_) item->setChecked(true);
    }
}
