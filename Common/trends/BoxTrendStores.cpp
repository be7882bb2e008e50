/*
 * Keeps one TrendStore per host address and stamps each set of entries with wall and steady time
 * before passing it on. TakeHostBox and TakeRecord both feed through StoreFor, which creates a
 * store on first use, while Store only looks one up. The map owns the stores, so a pointer from
 * Store is valid only until KeepOnly drops that host.
 */
#include "Common/trends/BoxTrendStores.h"

#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendSample.h"
#include "VexLibs/VexGlobals.h"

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

BoxTrendStores::BoxTrendStores(std::string folder)
    : folder_(std::move(folder)), utcMs_(SystemUtcMs), steadyMs_(SystemSteadyMs) {}

void BoxTrendStores::SetClocks(std::function<int64_t()> utcMs, std::function<int64_t()> steadyMs) {
    utcMs_ = utcMs ? std::move(utcMs) : SystemUtcMs;
    steadyMs_ = steadyMs ? std::move(steadyMs) : SystemSteadyMs;
}

TrendStore& BoxTrendStores::StoreFor(const std::string& host) {
    std::unique_ptr<TrendStore>& store = stores_[host];
    if (!store) {
        store = std::make_unique<TrendStore>(folder_.empty() ? StartDirectory + "/" + kTrendFolderName : folder_, host);
        // A store created after StopRecording must be stopped too, as that call reaches only the
        // stores existing at the time.
        if (!notRecording_.empty()) store->Recorder().StopRecording(notRecording_);
    }
    return *store;
}

void BoxTrendStores::StopRecording(const std::string& why) {
    notRecording_ = why;
    for (auto& [host, store] : stores_) store->Recorder().StopRecording(why);
}

const TrendStore* BoxTrendStores::Store(const std::string& host) const {
    const auto found = stores_.find(host);
    return found == stores_.end() ? nullptr : found->second.get();
}

void BoxTrendStores::TakeHostBox(const std::string& host, const std::array<bitsyncentrystruct, 4>& entries,
                                 int bitsyncCount, const std::array<bool, 4>& readoutsCurrent) {
    // Renaming has to come before StoreFor, which would otherwise add a second store under the new
    // address. The node is moved, not copied, so the store and its samples stay in place; the map
    // is empty after the extraction, so the new key cannot collide.
    if (stores_.size() == 1 && stores_.begin()->first != host) {
        auto node = stores_.extract(stores_.begin());
        node.key() = host;
        node.mapped()->Recorder().SetHost(host);
        stores_.insert(std::move(node));
    }
    StoreFor(host).Take(entries, bitsyncCount, readoutsCurrent, utcMs_(), steadyMs_());
}

bool BoxTrendStores::TakeRecord(const std::string& host, const std::array<bitsyncentrystruct, 4>& entries,
                                int bitsyncCount) {
    // Looked up before StoreFor, which adds the host and would make every host seem known.
    const bool known = stores_.count(host) != 0;
    std::array<bool, 4> current{};
    for (std::size_t slot = 0; slot < current.size(); ++slot) current[slot] = TrendReadoutsReadByHost(entries[slot]);
    StoreFor(host).Take(entries, bitsyncCount, current, utcMs_(), steadyMs_());
    return !known;
}

bool BoxTrendStores::KeepOnly(const std::vector<std::string>& hosts, const std::string& shown) {
    bool shownDropped = false;
    for (auto it = stores_.begin(); it != stores_.end();) {
        if (std::find(hosts.begin(), hosts.end(), it->first) != hosts.end()) {
            ++it;
            continue;
        }
        // The key is compared before erase destroys it along with the store; an empty host list
        // drops every store.
        shownDropped = shownDropped || it->first == shown;
        it = stores_.erase(it);
    }
    return shownDropped;
}
