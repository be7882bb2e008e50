// The controls and menu items both main windows have: names, captions and places.
#include "Common/app/ui/TarnWindowCore.h"

#include "Common/app/ui/FormControls.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTimer>

namespace {

// Where an item of both windows goes: the "&File" menu, the "Config > Colors" menu, the bar.
enum class MenuPlace { File, Colors, Bar };

// One row of the table below. Handler and action are pointers to members, so the table can be
// constant and needs no window; BuildMenus binds them to its own window, calling the one and
// storing the new QAction through the other.
struct SharedMenuItem {
    MenuPlace place;
    const char* name;
    const char* caption;
    void (TarnWindowCore::*handler)();
    QAction* TarnWindowCore::*action;
};

// In the order shown; each window adds its own items around them.
constexpr SharedMenuItem kSharedMenuItems[] = {
    {MenuPlace::File, "Save1", "&Save", &TarnWindowCore::Save1Click, &TarnWindowCore::Save1},
    {MenuPlace::File, "SaveAs1", "Save &As", &TarnWindowCore::SaveAs1Click, &TarnWindowCore::SaveAs1},
    {MenuPlace::File, "Recall1", "&Recall", &TarnWindowCore::Recall1Click, &TarnWindowCore::Recall1},
    {MenuPlace::Colors, "MenuBackgroundColor", "Background", &TarnWindowCore::MenuBackgroundColorClick,
     &TarnWindowCore::MenuBackgroundColor},
    {MenuPlace::Colors, "MenuDataColor", "Data", &TarnWindowCore::MenuDataColorClick, &TarnWindowCore::MenuDataColor},
    {MenuPlace::Colors, "MenuLabelColor", "Labels", &TarnWindowCore::MenuLabelColorClick,
     &TarnWindowCore::MenuLabelColor},
    {MenuPlace::Bar, "MenuReload", "Reload", &TarnWindowCore::MenuReloadClick, &TarnWindowCore::MenuReload},
    {MenuPlace::Bar, "About1", "About", &TarnWindowCore::About1Click, &TarnWindowCore::About1},
};

}  // namespace

// Order matters: the central widget is the parent of the box view and the network panel, and view_
// must exist before its check boxes and tabs are connected. The names, captions and sizes come
// from setup_, which has to be filled in before this call.
void TarnWindowCore::BuildControls() {
    setObjectName(setup_.formName);
    setFont(QFont("Arial", 8));
    auto* central = new QWidget(this);
    central->setObjectName(setup_.clientName);
    setCentralWidget(central);
    central->setAutoFillBackground(true);

    // The box's panels and lamps; the network panel above the right-hand column.
    view_ = std::make_unique<TarnBoxView>(central, 72);
    const int caption = setup_.captionWidth;
    // The value labels start at caption + 10 and end 5 pixels inside the panel. A caption width of
    // 100 leaves 158: from 110 to 268 of 273.
    const int value = 273 - caption - 15;
    PanelNetwork = MakeFormFrame(central, "PanelNetwork", QRect(244, 4, 273, 64));
    Label4 = MakeFormHeading(PanelNetwork, "Label4", "Network Info", 273);
    Label2 = MakeFormLabel(PanelNetwork, "Label2", setup_.identityCaption, QRect(6, 22, caption, 16));
    identity_ = MakeFormLabel(PanelNetwork, setup_.identityLabelName, "", QRect(caption + 10, 22, value, 16));
    // A label doesn't fill its own background by default, so the colour set for it in ApplyColors
    // would not show without this.
    identity_->setAutoFillBackground(true);
    Label3 = MakeFormLabel(PanelNetwork, "Label3", "IP Address", QRect(6, 42, caption, 16));
    LabelHostIpAddress = MakeFormLabel(PanelNetwork, "LabelHostIpAddress", "", QRect(caption + 10, 42, value, 16));
    LabelHostIpAddress->setAutoFillBackground(true);
    // Right of the heading: "NO DATA 12 s" while the host on view sends nothing (remote), the
    // cards that stopped answering (host); empty while all is current.
    linkState_ = MakeFormLabel(PanelNetwork, "LabelLinkState", "", QRect(180, 3, 90, 15));
    linkState_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The style sheet outranks the palette, so the text stays red whatever label colour the
    // operator picks.
    linkState_->setStyleSheet("QLabel { color: #C00000; font-weight: bold; }");

    // Only set up here: no tick comes until the timer is started.
    TimerData = new QTimer(this);
    TimerData->setObjectName("TimerData");
    TimerData->setInterval(250);
    // Qt's default coarse timer may be off by 5 %, about 12 ms of these 250.
    if (setup_.preciseTimer) TimerData->setTimerType(Qt::PreciseTimer);

    connect(view_->CheckBoxViewExtFunctions, &QCheckBox::clicked, this, [this] { CheckBoxViewExtFunctionsClick(); });
    connect(view_->CheckBoxViewFspHistory, &QCheckBox::clicked, this, [this] { CheckBoxViewFspHistoryClick(); });
    // Unlike clicked on the check boxes, currentChanged also fires when code changes the tab; the
    // handler therefore returns at once while refreshing_ is set.
    connect(view_->TabControlExtFuncions, &QTabBar::currentChanged, this, [this] { TabControlExtFuncionsChange(); });
    connect(TimerData, &QTimer::timeout, this, [this] { TimerTick(); });

    BuildMenus();
    resize(setup_.width, setup_.height);
}

// Builds File, Config and Colors first, since the shared items go into them, and the trends menu
// last, since it needs MenuReload. The menus kept in members stay open to further items.
void TarnWindowCore::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    fileMenu_ = file;
    config_ = bar->addMenu("Config");
    config_->setObjectName("Config1");
    colorsMenu_ = config_->addMenu("Colors");
    colorsMenu_->setObjectName("MenuColors");
    MenuAlarmLimits = AddMenuItem(config_, "MenuAlarmLimits", "Alarm Limits", [this] { MenuAlarmLimitsClick(); });
    config_->addSeparator()->setObjectName("N1");

    for (const SharedMenuItem& item : kSharedMenuItems) {
        const auto handler = item.handler;
        // Captures the window and the member pointer by value, so one form of callback serves
        // every row.
        std::function<void()> run = [this, handler] { (this->*handler)(); };
        QAction* action = nullptr;
        switch (item.place) {
            case MenuPlace::File: action = AddMenuItem(file, item.name, item.caption, run); break;
            case MenuPlace::Colors: action = AddMenuItem(colorsMenu_, item.name, item.caption, run); break;
            // These items sit directly on the bar and act on a click, so they bypass AddMenuItem,
            // which needs a menu to put them in.
            case MenuPlace::Bar:
                action = bar->addAction(item.caption);
                action->setObjectName(item.name);
                connect(action, &QAction::triggered, this, run);
                break;
        }
        // Fills the member the row names, such as Save1 or MenuReload. A new MenuPlace needs its
        // own case above, or null would be stored here.
        this->*item.action = action;
    }

    trends_ = std::make_unique<BoxTrends>(this);
    // Has to follow the loop: MenuReload is null or unset until its row has been handled.
    MenuTrends = trends_->AddMenu(bar, MenuReload);
    // Alarms goes into the menu that holds the trends item, found through the action's parent. If
    // that parent is no QMenu, no Alarms item is added.
    if (auto* view = qobject_cast<QMenu*>(MenuTrends->parent())) {
        MenuAlarms = AddMenuItem(view, "MenuAlarms", "Alarms", [this] { MenuAlarmsClick(); });
    }
}

// With before null, insertAction appends the item at the end, as for the calls above. The menu is
// the action's parent and deletes it; the connection ends with the window, so the handler can't
// run after that.
QAction* TarnWindowCore::AddMenuItem(QMenu* menu, const char* name, const QString& caption,
                                     std::function<void()> handler, QAction* before) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, std::move(handler));
    menu->insertAction(before, action);
    return action;
}
