#include "Common/trends/ui/BoxTrends.h"

#include "Common/trends/TrendBounds.h"
#include "Common/trends/ui/TrendWindow.h"
#include "VexLibs/VexGlobals.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {
int64_t SystemUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
int64_t SystemSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

BoxTrends::BoxTrends(QWidget* owner, std::string folder)
    : owner_(owner), folder_(std::move(folder)), utcMs_(SystemUtcMs), steadyMs_(SystemSteadyMs) {}

// The trend window is a child of the main window and goes with it; the stores write out what is
// waiting as they go.
BoxTrends::~BoxTrends() = default;

void BoxTrends::SetClocks(std::function<int64_t()> utcMs, std::function<int64_t()> steadyMs) {
    utcMs_ = utcMs ? std::move(utcMs) : SystemUtcMs;
    steadyMs_ = steadyMs ? std::move(steadyMs) : SystemSteadyMs;
}

QAction* BoxTrends::AddMenu(QMenuBar* bar, QAction* before) {
    auto* view = new QMenu("View", bar);
    view->setObjectName("MenuView");
    QAction* trends = view->addAction("Trends");
    trends->setObjectName("MenuTrends");
    QObject::connect(trends, &QAction::triggered, view, [this] { Open(); });
    if (before) {
        bar->insertMenu(before, view);
    } else {
        bar->addMenu(view);
    }
    return trends;
}

TrendStore& BoxTrends::StoreFor(const std::string& host) {
    std::unique_ptr<TrendStore>& store = stores_[host];
    if (!store) {
        store = std::make_unique<TrendStore>(folder_.empty() ? StartDirectory + "/" + kTrendFolderName : folder_, host);
    }
    return *store;
}

const TrendStore* BoxTrends::Store(const std::string& host) const {
    const auto found = stores_.find(host);
    return found == stores_.end() ? nullptr : found->second.get();
}

void BoxTrends::Take(TrendStore& store, const BoxEntryArray& entries, int bitsyncCount,
                     const std::array<bool, 4>& current) {
    store.Take(entries, bitsyncCount, current, utcMs_(), steadyMs_());
}

void BoxTrends::TakeHostBox(boxclass& box, const std::string& host) {
    // The host has one box: its address may come late (or change), the samples stay with the box.
    if (stores_.size() == 1 && stores_.begin()->first != host) {
        auto node = stores_.extract(stores_.begin());
        node.key() = host;
        node.mapped()->Recorder().SetHost(host);
        stores_.insert(std::move(node));
    }
    std::array<bool, 4> current{};
    for (int slot = 0; slot < 4; ++slot) {
        current[static_cast<std::size_t>(slot)] = box.ReadoutsCurrent(slot, kTrendReadoutsFreshSeconds);
    }
    const bool first = stores_.empty();
    Take(StoreFor(host), box.Entries(), box.BitsyncCount(), current);
    if (first || shownHost_ != host) ShowBox(host);
}

void BoxTrends::TakeRecord(const std::string& host, const BoxEntryArray& entries, int bitsyncCount) {
    const bool known = stores_.count(host) != 0;
    std::array<bool, 4> current{};
    for (std::size_t slot = 0; slot < current.size(); ++slot) current[slot] = TrendReadoutsReadByHost(entries[slot]);
    Take(StoreFor(host), entries, bitsyncCount, current);
    if (!known && host == shownHost_) AttachWindow();
}

void BoxTrends::KeepOnly(const std::vector<std::string>& hosts) {
    bool shownDropped = false;
    for (auto it = stores_.begin(); it != stores_.end();) {
        if (std::find(hosts.begin(), hosts.end(), it->first) != hosts.end()) {
            ++it;
            continue;
        }
        shownDropped = shownDropped || it->first == shownHost_;
        it = stores_.erase(it);
    }
    // The window must not keep the dropped store.
    if (shownDropped) AttachWindow();
}

void BoxTrends::ShowBox(const std::string& host) {
    if (host == shownHost_) return;
    shownHost_ = host;
    AttachWindow();
}

void BoxTrends::AttachWindow() {
    if (!window_) return;
    window_->SetStore(Store(shownHost_), shownHost_.empty() ? std::string("no host") : shownHost_);
    window_->Refresh(utcMs_(), true);
}

void BoxTrends::Refresh() {
    if (window_ && window_->isVisible()) window_->Refresh(utcMs_());
}

void BoxTrends::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    background_ = background;
    data_ = data;
    label_ = label;
    if (window_) window_->SetColors(background, data, label);
}

void BoxTrends::Open() {
    if (!window_) {
        window_ = new TrendWindow(owner_);
        window_->SetColors(background_, data_, label_);
    }
    AttachWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->Refresh(utcMs_(), true);
}

bool BoxTrends::WindowOpen() const { return window_ && window_->isVisible(); }
