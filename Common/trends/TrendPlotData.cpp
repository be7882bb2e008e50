#include "Common/trends/TrendPlotData.h"

#include "Common/model/BitsyncRecords.h"

#include <algorithm>
#include <cmath>

namespace {

// One thing a plot draws at a time: a sample, or a 10 s bucket of the older tier.
struct PlotItem {
    int64_t ms = 0;      // the sample's time, or the bucket's start
    int64_t lastMs = 0;  // the latest time it may hold a sample of: the gap rule measures from here
    int64_t stepMs = 0;  // how long a state seen in it lasts when nothing follows
    double low = 0;
    double high = 0;
    bool measured = false;
    int state = -1;
};

// The items of the span, oldest first: the buckets older than the first sample, then the samples.
template <typename FromSample, typename FromBucket>
std::vector<PlotItem> ItemsOf(const TrendRing& ring, int64_t fromMs, int64_t toMs, FromSample fromSample,
                              FromBucket fromBucket) {
    std::vector<PlotItem> items;
    if (toMs < fromMs) return items;
    const auto [first, last] = ring.Span(fromMs, toMs);
    const int64_t bucketsTo = first < ring.Size() ? std::min(toMs, ring.At(first).utcMs - 1) : toMs;
    for (const TrendBucket& bucket : ring.Buckets(fromMs, bucketsTo)) {
        PlotItem item;
        item.ms = bucket.startMs;
        item.lastMs = bucket.startMs + kTrendBucketMs - 1000;
        item.stepMs = kTrendBucketMs;
        fromBucket(bucket, item);
        items.push_back(item);
    }
    for (std::size_t i = first; i < last; ++i) {
        PlotItem item;
        item.ms = item.lastMs = ring.At(i).utcMs;
        item.stepMs = 1000;
        fromSample(ring.At(i), item);
        items.push_back(item);
    }
    return items;
}

std::vector<PlotItem> QuantityItems(const TrendRing& ring, TrendQuantity quantity, int64_t fromMs, int64_t toMs) {
    return ItemsOf(
        ring, fromMs, toMs,
        [quantity](const TrendSample& sample, PlotItem& item) {
            const double value = sample.Value(quantity);
            item.measured = std::isfinite(value);
            item.low = item.high = value;
        },
        [quantity](const TrendBucket& bucket, PlotItem& item) {
            item.measured = bucket.Has(quantity);
            item.low = bucket.Low(quantity);
            item.high = bucket.High(quantity);
        });
}

std::vector<PlotItem> BandItems(const TrendRing& ring, TrendBand band, int64_t fromMs, int64_t toMs) {
    return ItemsOf(
        ring, fromMs, toMs,
        [band](const TrendSample& sample, PlotItem& item) {
            item.state = band == TrendBand::Bitsync ? sample.bitsyncState : sample.frameSync;
        },
        [band](const TrendBucket& bucket, PlotItem& item) {
            item.state = band == TrendBand::Bitsync ? bucket.bitsyncState : bucket.frameSync;
        });
}

// The items one by one (few enough to draw each), or plot bucket by plot bucket.
struct SpanWalk {
    bool bucketed = false;
    int64_t bucketMs = 1000;
};

SpanWalk WalkOf(std::size_t items, int64_t fromMs, int64_t toMs, int buckets) {
    SpanWalk walk;
    buckets = std::max(buckets, 1);
    walk.bucketed = items > static_cast<std::size_t>(buckets) * 2;
    walk.bucketMs = std::max<int64_t>(1000, (toMs - fromMs + buckets - 1) / buckets);
    return walk;
}

// Two valid points this far apart have a gap between them.
int64_t GapLimit(const SpanWalk& walk) { return walk.bucketed ? std::max(kTrendGapMs, walk.bucketMs) : kTrendGapMs; }

}  // namespace

std::vector<TrendSegment> TrendLineSegments(const TrendRing& ring, TrendQuantity quantity, int64_t fromMs, int64_t toMs,
                                            int buckets) {
    std::vector<TrendSegment> segments;
    const std::vector<PlotItem> items = QuantityItems(ring, quantity, fromMs, toMs);
    const SpanWalk walk = WalkOf(items.size(), fromMs, toMs, buckets);
    const int64_t gapLimit = GapLimit(walk);
    bool broken = true;  // the next point starts a new segment
    int64_t lastValidMs = 0;
    auto add = [&](int64_t ms, double value) {
        if (broken) segments.emplace_back();
        broken = false;
        segments.back().push_back({ms, value});
    };
    // Starts a new segment when the item lies too far after the last measured one.
    auto follow = [&](const PlotItem& item) {
        if (!broken && item.ms - lastValidMs > gapLimit) broken = true;
    };

    if (!walk.bucketed) {
        for (const PlotItem& item : items) {
            if (!item.measured) {
                broken = true;
                continue;
            }
            follow(item);
            add(item.ms, item.low);
            if (item.high != item.low) add(item.ms, item.high);
            lastValidMs = item.lastMs;
        }
        return segments;
    }

    std::size_t i = 0;
    while (i < items.size()) {
        const int64_t bucket = (items[i].ms - fromMs) / walk.bucketMs;
        const PlotItem* first = nullptr;
        TrendPoint low{}, high{};
        int64_t lastMs = 0;
        for (; i < items.size() && (items[i].ms - fromMs) / walk.bucketMs == bucket; ++i) {
            const PlotItem& item = items[i];
            if (!item.measured) continue;
            if (!first) {
                first = &item;
                low = {item.ms, item.low};
                high = {item.ms, item.high};
            }
            if (item.low < low.value) low = {item.ms, item.low};
            if (item.high > high.value) high = {item.ms, item.high};
            lastMs = item.lastMs;
        }
        if (!first) {
            broken = true;
            continue;
        }
        follow(*first);
        if (low.ms <= high.ms) {
            add(low.ms, low.value);
            if (high.ms != low.ms || high.value != low.value) add(high.ms, high.value);
        } else {
            add(high.ms, high.value);
            add(low.ms, low.value);
        }
        lastValidMs = lastMs;
    }
    return segments;
}

std::vector<TrendRun> TrendStateRuns(const TrendRing& ring, TrendBand band, int64_t fromMs, int64_t toMs, int buckets) {
    std::vector<TrendRun> runs;
    const std::vector<PlotItem> items = BandItems(ring, band, fromMs, toMs);
    const SpanWalk walk = WalkOf(items.size(), fromMs, toMs, buckets);
    const int64_t gapLimit = GapLimit(walk);
    // A known state at ms holds until the next point, or for one step when nothing follows soon;
    // an unknown state ends the run where it is seen.
    bool open = false;
    int64_t lastMs = 0;
    auto add = [&](int64_t ms, int64_t endMs, int64_t step, int state) {
        if (open && ms - lastMs <= gapLimit) {
            TrendRun& run = runs.back();
            lastMs = endMs;
            if (run.state == state) {
                run.toMs = ms + step;
                return;
            }
            run.toMs = ms;
        }
        runs.push_back({ms, ms + step, state});
        open = true;
        lastMs = endMs;
    };
    auto close = [&](int64_t ms) {
        if (open) runs.back().toMs = std::min(runs.back().toMs, ms);
        open = false;
    };

    std::size_t i = 0;
    while (i < items.size()) {
        if (!walk.bucketed) {
            const PlotItem& item = items[i++];
            if (item.state < 0) {
                close(item.ms);
            } else {
                add(item.ms, item.lastMs, item.stepMs, item.state);
            }
            continue;
        }
        const int64_t bucket = (items[i].ms - fromMs) / walk.bucketMs;
        int worst = -1;
        int64_t firstMs = 0;
        int64_t endMs = 0;
        const int64_t bucketStartMs = items[i].ms;
        for (; i < items.size() && (items[i].ms - fromMs) / walk.bucketMs == bucket; ++i) {
            const int state = items[i].state;
            if (state < 0) continue;
            const bool worse =
                band == TrendBand::Bitsync ? TrendStateBadness(state) > TrendStateBadness(worst) : state < worst;
            if (worst < 0) firstMs = items[i].ms;
            if (worst < 0 || worse) worst = state;
            endMs = items[i].lastMs;
        }
        if (worst < 0) {
            close(bucketStartMs);
        } else {
            add(firstMs, endMs, walk.bucketMs, worst);
        }
    }
    return runs;
}
