#pragma once
// The samples of one bitsync over the last day, in two tiers. The last hour is kept at full
// resolution: every sample, oldest first, in time order (at most kTrendMaxSamplesPerBitsync),
// 32 bytes each.
// Beyond it, up to a day back from the newest sample, each 10 s of samples is kept as one bucket:
// the lowest, highest and mean value of each quantity, the least-locked bitsync and frame-sync
// state, and how many samples it took. A bucket whose samples measured a quantity nowhere has no
// value for it (a gap, never a zero); a 10 s span without samples has no bucket at all.
//
// Buckets are packed: a quantity that was not measured takes no room, one that stayed the same
// takes one value, and the mean is kept as its place between the lowest and the highest value
// (within 1/510 of that range; the lowest and highest are kept exactly). Memory is taken as
// samples arrive and given back as they age out.
#include "Common/trends/TrendSample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// One 10 s bucket of the older tier, unpacked.
struct TrendBucket {
    int64_t startMs = 0;  // the bucket covers [startMs, startMs + kTrendBucketMs)
    int samples = 0;
    std::array<float, kTrendQuantityCount> low{}, high{}, mean{};  // NaN where nothing was measured
    int8_t bitsyncState = -1;                                      // the least locked state seen; -1 none
    int8_t frameSync = -1;                                         // 0 searching at some time, 1 locked throughout

    bool Has(TrendQuantity quantity) const;
    float Low(TrendQuantity quantity) const { return low[static_cast<std::size_t>(quantity)]; }
    float High(TrendQuantity quantity) const { return high[static_cast<std::size_t>(quantity)]; }
    float Mean(TrendQuantity quantity) const { return mean[static_cast<std::size_t>(quantity)]; }
};

// How locked a bitsync state is, 0 = fully locked; the larger, the worse.
int TrendStateBadness(int state);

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
    void Clear();

    bool Empty() const { return samples_.empty(); }
    int64_t OldestMs() const;

    // The full-resolution samples (the last hour).
    std::size_t Size() const { return samples_.size(); }
    TrendSample At(std::size_t index) const { return samples_[index].Sample(slot_); }
    TrendSample Newest() const { return samples_.back().Sample(slot_); }
    // Index range [first, last) of the full-resolution samples with fromMs <= time <= toMs.
    std::pair<std::size_t, std::size_t> Span(int64_t fromMs, int64_t toMs) const;

    // The buckets of the older tier that start between fromMs and toMs, oldest first.
    std::vector<TrendBucket> Buckets(int64_t fromMs, int64_t toMs) const;
    std::size_t BucketCount() const;
    // Bytes the buckets take (their packed form).
    std::size_t BucketBytes() const;

    // The sample nearest to ms if one lies within withinMs of it, else the bucket that holds ms
    // (or lies within withinMs of it) as a sample of its mean values and least-locked states;
    // null when there is neither. The pointer is good until the next call or change.
    const TrendSample* Nearest(int64_t ms, int64_t withinMs) const;

private:
    // A full-resolution sample as the ring keeps it, in 32 bytes instead of 40: the slot is the
    // ring's, the time is kept in 48 bits (milliseconds within about 4,000 years of 1970).
    struct HourSample {
        explicit HourSample(const TrendSample& sample);
        int64_t Ms() const { return static_cast<int64_t>(msHigh) * (int64_t{1} << 32) + msLow; }
        TrendSample Sample(uint8_t slot) const;

        uint32_t msLow = 0;
        int16_t msHigh = 0;
        int8_t bitsyncState = -1;
        int8_t frameSync = -1;
        std::array<float, kTrendQuantityCount> values{};
    };
    static bool Before(const HourSample& sample, int64_t ms) { return sample.Ms() < ms; }
    static bool After(int64_t ms, const HourSample& sample) { return ms < sample.Ms(); }

    // Buckets are packed into chunks of a few minutes each, dropped whole once they aged out.
    struct Chunk {
        int64_t baseMs = 0;  // start of the first bucket
        int64_t lastStartMs = 0;
        std::size_t count = 0;
        std::vector<uint8_t> bytes;
    };
    void MoveAgedSamples();
    void AddBucket(std::size_t count);
    template <typename Visit>
    void ForEachBucket(int64_t fromMs, int64_t toMs, Visit visit) const;

    std::deque<HourSample> samples_;
    std::deque<Chunk> chunks_;
    uint8_t slot_ = 0;
    mutable TrendSample nearest_;
};
