#include "Common/trends/TrendPlotData.h"

#include "Common/model/BitsyncRecords.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// The samples of a span one by one (few enough to draw each), or bucket by bucket.
struct SpanWalk {
    std::size_t first = 0;
    std::size_t last = 0;
    bool bucketed = false;
    int64_t bucketMs = 1000;
};

SpanWalk WalkOf(const TrendRing& ring, int64_t fromMs, int64_t toMs, int buckets) {
    SpanWalk walk;
    std::tie(walk.first, walk.last) = ring.Span(fromMs, toMs);
    buckets = std::max(buckets, 1);
    walk.bucketed = walk.last - walk.first > static_cast<std::size_t>(buckets) * 2;
    walk.bucketMs = std::max<int64_t>(1000, (toMs - fromMs + buckets - 1) / buckets);
    return walk;
}

// Two valid points this far apart have a gap between them.
int64_t GapLimit(const SpanWalk& walk) { return walk.bucketed ? std::max(kTrendGapMs, walk.bucketMs) : kTrendGapMs; }

int FrameSyncState(const TrendSample& sample) { return sample.frameSync; }

}  // namespace

int TrendStateBadness(int state) {
    switch (state) {
    case kStateLock: return 0;
    case 3:
    case kStateLockNoQuality: return 1;
    case kStateSearch: return 2;
    case kStateNoClkNoSig: return 3;
    case kStateError: return 4;
    default: return 5;
    }
}

std::vector<TrendSegment> TrendLineSegments(const TrendRing& ring, TrendQuantity quantity, int64_t fromMs, int64_t toMs,
                                            int buckets) {
    std::vector<TrendSegment> segments;
    const SpanWalk walk = WalkOf(ring, fromMs, toMs, buckets);
    const int64_t gapLimit = GapLimit(walk);
    bool broken = true;  // the next point starts a new segment
    int64_t lastValidMs = 0;
    auto add = [&](int64_t ms, double value) {
        if (broken || ms - lastValidMs > gapLimit) segments.emplace_back();
        broken = false;
        segments.back().push_back({ms, value});
        lastValidMs = ms;
    };

    if (!walk.bucketed) {
        for (std::size_t i = walk.first; i < walk.last; ++i) {
            const TrendSample& sample = ring.At(i);
            const double value = sample.Value(quantity);
            if (std::isfinite(value)) {
                add(sample.utcMs, value);
            } else {
                broken = true;
            }
        }
        return segments;
    }

    std::size_t i = walk.first;
    while (i < walk.last) {
        const int64_t bucket = (ring.At(i).utcMs - fromMs) / walk.bucketMs;
        bool any = false;
        TrendPoint low{}, high{};
        int64_t firstValidMs = 0;
        for (; i < walk.last && (ring.At(i).utcMs - fromMs) / walk.bucketMs == bucket; ++i) {
            const TrendSample& sample = ring.At(i);
            const double value = sample.Value(quantity);
            if (!std::isfinite(value)) continue;
            if (!any) {
                low = high = {sample.utcMs, value};
                firstValidMs = sample.utcMs;
                any = true;
            }
            if (value < low.value) low = {sample.utcMs, value};
            if (value > high.value) high = {sample.utcMs, value};
        }
        if (!any) {
            broken = true;
            continue;
        }
        if (!broken && firstValidMs - lastValidMs > gapLimit) broken = true;
        if (low.ms <= high.ms) {
            add(low.ms, low.value);
            if (high.ms != low.ms) add(high.ms, high.value);
        } else {
            add(high.ms, high.value);
            add(low.ms, low.value);
        }
    }
    return segments;
}

std::vector<TrendRun> TrendStateRuns(const TrendRing& ring, TrendBand band, int64_t fromMs, int64_t toMs, int buckets) {
    std::vector<TrendRun> runs;
    const SpanWalk walk = WalkOf(ring, fromMs, toMs, buckets);
    const int64_t gapLimit = GapLimit(walk);
    const int64_t step = walk.bucketed ? walk.bucketMs : 1000;
    auto stateOf = [band](const TrendSample& sample) {
        return band == TrendBand::Bitsync ? static_cast<int>(sample.bitsyncState) : FrameSyncState(sample);
    };
    // A known state at ms holds until the next point, or for one step when nothing follows soon;
    // an unknown state ends the run where it is seen.
    bool open = false;
    int64_t lastMs = 0;
    auto add = [&](int64_t ms, int state) {
        if (open && ms - lastMs <= gapLimit) {
            TrendRun& run = runs.back();
            lastMs = ms;
            if (run.state == state) {
                run.toMs = ms + step;
                return;
            }
            run.toMs = ms;
        }
        runs.push_back({ms, ms + step, state});
        open = true;
        lastMs = ms;
    };
    auto close = [&](int64_t ms) {
        if (open) runs.back().toMs = std::min(runs.back().toMs, ms);
        open = false;
    };

    std::size_t i = walk.first;
    while (i < walk.last) {
        if (!walk.bucketed) {
            const TrendSample& sample = ring.At(i++);
            const int state = stateOf(sample);
            if (state < 0) {
                close(sample.utcMs);
            } else {
                add(sample.utcMs, state);
            }
            continue;
        }
        const int64_t bucket = (ring.At(i).utcMs - fromMs) / walk.bucketMs;
        int worst = -1;
        int64_t firstMs = 0;
        const int64_t bucketStartMs = ring.At(i).utcMs;
        for (; i < walk.last && (ring.At(i).utcMs - fromMs) / walk.bucketMs == bucket; ++i) {
            const int state = stateOf(ring.At(i));
            if (state < 0) continue;
            const bool worse =
                band == TrendBand::Bitsync ? TrendStateBadness(state) > TrendStateBadness(worst) : state < worst;
            if (worst < 0) firstMs = ring.At(i).utcMs;
            if (worst < 0 || worse) worst = state;
        }
        if (worst < 0) {
            close(bucketStartMs);
        } else {
            add(firstMs, worst);
        }
    }
    return runs;
}
