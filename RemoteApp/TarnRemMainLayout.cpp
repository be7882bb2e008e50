// The remote window's own controls and menu items, and the two host menus ("Select Host" and
// "Host Shut Down Single") with one item per host-list position.
#include "RemoteApp/TarnRemMainUnit.h"

#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
// Items 0 .. 32 of each host menu; only those below the host count are ever shown.
constexpr int kHostMenuItems = kMaxRemoteHosts + 1;
}  // namespace

void TBrioRemMainForm::BuildOwnControls() {
    LabelHostIndex = IdentityLabel();
    FileMenu()->addSeparator()->setObjectName("N3");
    MenuReplay = AddMenuItem(FileMenu(), "MenuReplay", "Replay...", [this] { MenuReplayClick(); });

    QMenu* config = ConfigMenu();
    MenuHosts = AddMenuItem(config, "MenuHosts", "Hosts", [this] { MenuHostsClick(); }, ColorsMenu()->menuAction());
    MenuHostShutDownSingle = config->addMenu("Host Shut Down Single");
    MenuHostShutDownSingle->setObjectName("MenuHostShutDownSingle");
    config->addSeparator()->setObjectName("N2");
    MenuHostShutDownAll =
        AddMenuItem(config, "MenuHostShutDownAll", "Host Shut Down All", [this] { HostShutDownAllClick(); });

    MenuSelectHost = new QMenu("Select Host", menuBar());
    MenuSelectHost->setObjectName("MenuSelectHost");
    menuBar()->insertMenu(About1, MenuSelectHost);
    // Open, each host's item says how its link is: live, stale or never heard, its record rate
    // and its loss over the last minute (kept up to date by every refresh while it is open).
    connect(MenuSelectHost, &QMenu::aboutToShow, this, [this] { UpdateHostMenus(true); });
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

void TBrioRemMainForm::UpdateHostMenus(bool opening) {
    for (QMenu* menu : {MenuSelectHost, MenuHostShutDownSingle}) {
        const bool withState = menu == MenuSelectHost && (opening || menu->isVisible());
        for (QAction* item : menu->actions()) {
            const int index = MenuItemTag(item);
            const bool listed = index < hosts_.count;
            item->setVisible(listed);
            if (!listed) continue;
            std::string text = std::to_string(index) + "  " + hosts_.ipTexts[static_cast<size_t>(index)];
            if (withState) text += "    " + Awareness().HostSummary(index);
            if (item->text() != QString::fromStdString(text)) item->setText(QString::fromStdString(text));
        }
    }
    UncheckSubMenu(MenuSelectHost);
    for (QAction* item : MenuSelectHost->actions()) {
        if (MenuItemTag(item) == selectedHost_) item->setChecked(true);
    }
}
