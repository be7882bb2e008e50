#include "Common/trends/TrendRing.h"

#include "Common/trends/TrendBounds.h"

#include <algorithm>

// The memory bound the README states counts 40 bytes a sample: a day of one sample a second is
// 86,400 x 40 B = 3.5 MB a bitsync, 13.8 MB a box.
static_assert(sizeof(TrendSample) <= 40, "a trend sample outgrew the stated memory bound");

namespace {
bool Before(const TrendSample& sample, int64_t ms) { return sample.utcMs < ms; }
bool After(int64_t ms, const TrendSample& sample) { return ms < sample.utcMs; }
}  // namespace

TrendRing::Took TrendRing::Append(const TrendSample& sample) {
    Took took = Took::Stored;
    if (!samples_.empty() && sample.utcMs <= samples_.back().utcMs) {
        if (samples_.back().utcMs - sample.utcMs <= kTrendClockStepRestartMs) return Took::OlderThanNewest;
        samples_.clear();
        took = Took::Restarted;
    }
    samples_.push_back(sample);
    const int64_t oldestKept = sample.utcMs - kTrendKeepMs;
    while (!samples_.empty() && (samples_.front().utcMs < oldestKept || samples_.size() > kTrendMaxSamplesPerBitsync)) {
        samples_.pop_front();
    }
    return took;
}

std::pair<std::size_t, std::size_t> TrendRing::Span(int64_t fromMs, int64_t toMs) const {
    if (toMs < fromMs) return {0, 0};
    const auto first = std::lower_bound(samples_.begin(), samples_.end(), fromMs, Before);
    const auto last = std::upper_bound(first, samples_.end(), toMs, After);
    return {static_cast<std::size_t>(first - samples_.begin()), static_cast<std::size_t>(last - samples_.begin())};
}

const TrendSample* TrendRing::Nearest(int64_t ms, int64_t withinMs) const {
    const auto next = std::lower_bound(samples_.begin(), samples_.end(), ms, Before);
    const TrendSample* best = nullptr;
    int64_t bestDistance = withinMs + 1;
    if (next != samples_.end() && next->utcMs - ms < bestDistance) {
        best = &*next;
        bestDistance = next->utcMs - ms;
    }
    if (next != samples_.begin()) {
        const TrendSample& previous = *(next - 1);
        if (ms - previous.utcMs < bestDistance) best = &previous;
    }
    return best;
}
