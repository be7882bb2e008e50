#pragma once
// The trend stores a program keeps, one per box it hears of (the host: its own box; the remote:
// every host that sends status records), named by the host's address and fed from the run loop.
// The window that shows one of them is the trend window's (Common/trends/ui/BoxTrends.h).
#include "Common/trends/TrendStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BoxTrendStores {
public:
    // folder: the recording folder; empty: "Trends" beside "ErrorLogs" in the program folder as
    // it is when a box is first heard of.
    explicit BoxTrendStores(std::string folder = {});

    // Host: one look at its own box after a poll. readoutsCurrent[slot]: the box read the slot's
    // link-analysis readouts lately. The host has one box: when its address comes late or
    // changes, the samples stay with the box under the new address.
    void TakeHostBox(const std::string& host, const std::array<bitsyncentrystruct, 4>& entries, int bitsyncCount,
                     const std::array<bool, 4>& readoutsCurrent);
    // Remote: the box of a host whose status record has just come in; its readouts count where
    // TrendReadoutsReadByHost says the host reads them. Returns whether the host is new.
    bool TakeRecord(const std::string& host, const std::array<bitsyncentrystruct, 4>& entries, int bitsyncCount);

    // Remote: the host list changed; the stores of hosts no longer listed are dropped (their
    // recordings stay on disk). Returns whether `shown` was among them.
    bool KeepOnly(const std::vector<std::string>& hosts, const std::string& shown);

    // From now on no trend recording is written (a replay: its samples are no measurement of
    // now); the samples are still kept and shown.
    void StopRecording(const std::string& why);

    // The store of a host; null when none was fed yet.
    const TrendStore* Store(const std::string& host) const;
    bool Empty() const { return stores_.empty(); }

    // Wall clock in UTC milliseconds and a monotonic clock in milliseconds; an empty function
    // puts the system's clock back.
    void SetClocks(std::function<int64_t()> utcMs, std::function<int64_t()> steadyMs);
    int64_t UtcMs() const { return utcMs_(); }

private:
    TrendStore& StoreFor(const std::string& host);

    std::string folder_;
    std::string notRecording_;  // why nothing is recorded; empty: recording
    std::map<std::string, std::unique_ptr<TrendStore>> stores_;
    std::function<int64_t()> utcMs_;
    std::function<int64_t()> steadyMs_;
};
