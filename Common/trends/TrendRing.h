#pragma once
// The samples of one bitsync over the last day, oldest first, in time order: at most
// kTrendMaxSamplesPerBitsync of them and none older than kTrendKeepMs before the newest. Memory
// is taken as samples arrive and given back as they age out (no day-long block up front).
#include "Common/trends/TrendSample.h"

#include <cstddef>
#include <deque>
#include <utility>

class TrendRing {
public:
    enum class Took {
        Stored,
        // The clock stepped back a little: the sample is older than the newest one and is left
        // out, so the plot stays in time order until the clock has caught up.
        OlderThanNewest,
        // The clock stepped back a long way: the samples of the old time line were dropped and
        // this one starts the ring again.
        Restarted,
    };
    Took Append(const TrendSample& sample);
    void Clear() { samples_.clear(); }

    bool Empty() const { return samples_.empty(); }
    std::size_t Size() const { return samples_.size(); }
    const TrendSample& At(std::size_t index) const { return samples_[index]; }
    const TrendSample& Newest() const { return samples_.back(); }

    // Index range [first, last) of the samples with fromMs <= time <= toMs.
    std::pair<std::size_t, std::size_t> Span(int64_t fromMs, int64_t toMs) const;
    // The sample nearest to ms if one lies within withinMs of it; null otherwise.
    const TrendSample* Nearest(int64_t ms, int64_t withinMs) const;

private:
    std::deque<TrendSample> samples_;
};
