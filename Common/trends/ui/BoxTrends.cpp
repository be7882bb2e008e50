/*
 * Connects a main window's run loop to the trend stores and to a trend window that is created on
 * demand. Incoming boxes and records go into the stores; the window is pointed at the store of the
 * shown host and attached again when that host or its store changes. Colours and the shown host
 * are remembered here, so they can be set before the window exists.
 */
#include "Common/trends/ui/BoxTrends.h"

#include "Common/trends/TrendBounds.h"
#include "Common/trends/ui/TrendWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

BoxTrends::BoxTrends(QWidget* owner, std::string folder) : owner_(owner), stores_(std::move(folder)) {}

// The trend window is a child of the main window and goes with it; the stores write out what is
// waiting as they go.
BoxTrends::~BoxTrends() = default;

void BoxTrends::SetClocks(std::function<int64_t()> utcMs, std::function<int64_t()> steadyMs) {
    stores_.SetClocks(std::move(utcMs), std::move(steadyMs));
}

QAction* BoxTrends::AddMenu(QMenuBar* bar, QAction* before) {
    auto* view = new QMenu("View", bar);
    view->setObjectName("MenuView");
    QAction* trends = view->addAction("Trends");
    trends->setObjectName("MenuTrends");
    // The menu is the connection's context object, so the connection ends when the menu is
    // destroyed.
    QObject::connect(trends, &QAction::triggered, view, [this] { Open(); });
    if (before) {
        bar->insertMenu(before, view);
    } else {
        bar->addMenu(view);
    }
    return trends;
}

void BoxTrends::TakeHostBox(boxclass& box, const std::string& host) {
    std::array<bool, 4> current{};
    for (int slot = 0; slot < 4; ++slot) {
        current[static_cast<std::size_t>(slot)] = box.ReadoutsCurrent(slot, kTrendReadoutsFreshSeconds);
    }
    // Read before the stores are fed, because feeding them can change the answer.
    const bool first = stores_.Empty();
    stores_.TakeHostBox(host, box.Entries(), box.BitsyncCount(), current);
    if (first || shownHost_ != host) ShowBox(host);
}

void BoxTrends::TakeRecord(const std::string& host, const BoxEntryArray& entries, int bitsyncCount) {
    // Only a change to the shown host's store matters to the window; the other hosts are stored
    // without touching it.
    if (stores_.TakeRecord(host, entries, bitsyncCount) && host == shownHost_) AttachWindow();
}

void BoxTrends::KeepOnly(const std::vector<std::string>& hosts) {
    // The window must not keep a dropped store.
    if (stores_.KeepOnly(hosts, shownHost_)) AttachWindow();
}

void BoxTrends::ShowBox(const std::string& host) {
    if (host == shownHost_) return;
    shownHost_ = host;
    AttachWindow();
}

void BoxTrends::AttachWindow() {
    // Nothing is lost by returning here, since Open attaches the current host once it has made the
    // window.
    if (!window_) return;
    window_->SetStore(Store(shownHost_), shownHost_.empty() ? std::string("no host") : shownHost_);
    window_->Refresh(stores_.UtcMs(), true);
}

void BoxTrends::Refresh() {
    // A hidden window is not redrawn; Open forces a refresh when it is shown again.
    if (window_ && window_->isVisible()) window_->Refresh(stores_.UtcMs());
}

void BoxTrends::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    background_ = background;
    data_ = data;
    label_ = label;
    if (window_) window_->SetColors(background, data, label);
}

void BoxTrends::Open() {
    if (!window_) {
        // Made once and then reused, so closing and reopening keeps the same object as long as it
        // is only hidden.
        window_ = new TrendWindow(owner_);
        window_->SetColors(background_, data_, label_);
    }
    AttachWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->Refresh(stores_.UtcMs(), true);
}

bool BoxTrends::WindowOpen() const { return window_ && window_->isVisible(); }
