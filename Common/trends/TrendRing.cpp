/*
 * Keeps one time line in two tiers that meet without overlap. Append puts a sample at the back of
 * samples_, then MoveAgedSamples takes whole 10 s groups off the front and AddBucket packs each
 * into the last chunk. Packed buckets differ in length, so readers go through ForEachBucket, which
 * unpacks a chunk from its start. Span and Nearest search samples_ by bisection and depend on the
 * strictly rising times that Append enforces.
 */
#include "Common/trends/TrendRing.h"

#include "Common/model/BitsyncRecords.h"
#include "Common/trends/TrendBounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kBucketsPerChunk = 90;  // 15 minutes of buckets
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rounds down to a bucket boundary, also before 1970, where plain division would round towards
// zero: with 10,000 ms buckets, -1 gives -10,000 and not 0.
int64_t BucketStart(int64_t ms) {
    const int64_t index = ms >= 0 ? ms / kTrendBucketMs : -((-ms + kTrendBucketMs - 1) / kTrendBucketMs);
    return index * kTrendBucketMs;
}

// Floats are packed without alignment, so they are copied bytewise in both directions; a cast
// pointer would not be valid here.
void PutFloat(std::vector<uint8_t>& out, float value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

float TakeFloat(const uint8_t*& at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// The packed bucket at `at` (advanced past it).
TrendBucket Unpack(int64_t baseMs, const uint8_t*& at) {
    TrendBucket bucket;
    bucket.low.fill(kNaN);
    bucket.high.fill(kNaN);
    bucket.mean.fill(kNaN);
    // The head is seven bytes: the offset in buckets from baseMs (low byte first), the present and
    // flat masks, the two states and the sample count. AddBucket writes the same layout, so both
    // must change together.
    const int64_t offset = at[0] | (at[1] << 8);
    bucket.startMs = baseMs + offset * kTrendBucketMs;
    const uint8_t present = at[2];
    const uint8_t flat = at[3];
    bucket.bitsyncState = static_cast<int8_t>(at[4]);
    bucket.frameSync = static_cast<int8_t>(at[5]);
    bucket.samples = at[6];
    at += 7;
    for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
        if (!(present & (1u << q))) continue;
        bucket.low[q] = TakeFloat(at);
        // A flat quantity stored a single float, with neither a highest value nor a mean byte
        // after it.
        if (flat & (1u << q)) {
            bucket.high[q] = bucket.mean[q] = bucket.low[q];
            continue;
        }
        bucket.high[q] = TakeFloat(at);
        const double place = *at++ / 255.0;
        bucket.mean[q] = static_cast<float>(bucket.low[q] + place * (static_cast<double>(bucket.high[q]) - bucket.low[q]));
    }
    return bucket;
}

}  // namespace

// The time is split into its low 32 bits and a signed upper part, which Ms() joins again. Negative
// times survive: -1 becomes 0xFFFFFFFF and -1, and -2^32 + (2^32 - 1) is -1.
TrendRing::HourSample::HourSample(const TrendSample& sample)
    : msLow(static_cast<uint32_t>(sample.utcMs)), msHigh(static_cast<int16_t>(sample.utcMs >> 32)),
      bitsyncState(sample.bitsyncState), frameSync(sample.frameSync), values(sample.values) {
    // The full-resolution tier counts 32 bytes a sample (the memory figures in docs/trends.md).
    static_assert(sizeof(HourSample) == 32, "a kept trend sample outgrew the stated memory bound");
}

TrendSample TrendRing::HourSample::Sample(uint8_t slot) const {
    TrendSample sample;
    sample.utcMs = Ms();
    sample.values = values;
    sample.bitsyncState = bitsyncState;
    sample.frameSync = frameSync;
    sample.slot = slot;
    return sample;
}

bool TrendBucket::Has(TrendQuantity quantity) const { return std::isfinite(Low(quantity)); }

// The state numbers are not in order of badness, so states are compared through this grade. An
// unlisted number grades worst.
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

void TrendRing::Clear() {
    samples_.clear();
    chunks_.clear();
}

TrendRing::Took TrendRing::Append(const TrendSample& sample) {
    Took took = Took::Stored;
    // An equal time is refused as well, which keeps the times strictly rising.
    if (!samples_.empty() && sample.utcMs <= samples_.back().Ms()) {
        if (samples_.back().Ms() - sample.utcMs <= kTrendClockStepRestartMs) return Took::OlderThanNewest;
        Clear();
        took = Took::Restarted;
    }
    slot_ = sample.slot;
    samples_.emplace_back(sample);
    // Needs the new sample in place already, since the age limit is measured from samples_.back().
    MoveAgedSamples();
    // A chunk goes only when its last bucket has ended a day back, so the front chunk may still
    // hold older buckets; ForEachBucket leaves those out.
    const int64_t dayStart = sample.utcMs - kTrendKeepMs;
    while (!chunks_.empty() && chunks_.front().lastStartMs + kTrendBucketMs <= dayStart) chunks_.pop_front();
    return took;
}

void TrendRing::MoveAgedSamples() {
    const int64_t fullFrom = samples_.back().Ms() - kTrendFullResolutionMs;
    while (!samples_.empty()) {
        const int64_t start = BucketStart(samples_.front().Ms());
        // A group moves once its whole 10 s lie before the full-resolution span, or earlier while
        // there are too many samples. With an hour at full resolution and the newest sample at
        // 3,725,000 ms, the limit is 125,000: the bucket from 110,000 moves, the one from 120,000
        // stays.
        if (start + kTrendBucketMs > fullFrom && samples_.size() <= kTrendMaxSamplesPerBitsync) return;
        std::size_t count = 0;
        while (count < samples_.size() && BucketStart(samples_[count].Ms()) == start) ++count;
        AddBucket(count);
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

// Packs the first count samples, which must share one bucket start; the caller erases them
// afterwards.
void TrendRing::AddBucket(std::size_t count) {
    const int64_t start = BucketStart(samples_.front().Ms());
    // A new chunk also starts when the offset would not fit its 16 bits, or when the start lies
    // before the last one, because offsets are unsigned and readers expect rising starts.
    if (chunks_.empty() || chunks_.back().count >= kBucketsPerChunk ||
        (start - chunks_.back().baseMs) / kTrendBucketMs > 0xFFFF || start < chunks_.back().lastStartMs) {
        if (!chunks_.empty()) chunks_.back().bytes.shrink_to_fit();
        chunks_.emplace_back();
        chunks_.back().baseMs = start;
    }
    Chunk& chunk = chunks_.back();
    const auto offset = static_cast<uint16_t>((start - chunk.baseMs) / kTrendBucketMs);

    uint8_t present = 0, flat = 0;
    std::array<float, kTrendQuantityCount> low{}, high{};
    std::array<double, kTrendQuantityCount> sum{};
    std::array<int, kTrendQuantityCount> measured{};
    int worstState = -1;
    int frame = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const HourSample& sample = samples_[i];
        for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
            const float value = sample.values[q];
            if (!std::isfinite(value)) continue;
            if (measured[q] == 0 || value < low[q]) low[q] = value;
            if (measured[q] == 0 || value > high[q]) high[q] = value;
            sum[q] += value;
            ++measured[q];
        }
        // An unknown state (-1) never displaces a known one. For frame sync the smaller value
        // wins, so a single 0 marks the whole bucket as searching.
        if (sample.bitsyncState >= 0 &&
            (worstState < 0 || TrendStateBadness(sample.bitsyncState) > TrendStateBadness(worstState))) {
            worstState = sample.bitsyncState;
        }
        if (sample.frameSync >= 0 && (frame < 0 || sample.frameSync < frame)) frame = sample.frameSync;
    }
    std::vector<uint8_t>& out = chunk.bytes;
    // The two masks are known only after the values are written, so their bytes start as 0 and are
    // filled in at the end. An index is kept because growing the vector may move its bytes.
    const std::size_t head = out.size();
    out.insert(out.end(), {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), 0, 0,
                           static_cast<uint8_t>(worstState), static_cast<uint8_t>(frame),
                           static_cast<uint8_t>(std::min<std::size_t>(count, 255))});
    for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
        if (measured[q] == 0) continue;
        present |= static_cast<uint8_t>(1u << q);
        PutFloat(out, low[q]);
        // Equal ends take the short form, which also keeps the division below from having a zero
        // range.
        if (low[q] == high[q]) {
            flat |= static_cast<uint8_t>(1u << q);
            continue;
        }
        PutFloat(out, high[q]);
        // Rounding in the sum could put the mean just outside the range, and the clamp keeps the
        // place within 0..1. For low 2, high 4 and mean 2.5 the place is 0.25, stored as 64 and
        // read back as about 2.502.
        const double mean = std::clamp(sum[q] / measured[q], static_cast<double>(low[q]), static_cast<double>(high[q]));
        const double place = (mean - low[q]) / (static_cast<double>(high[q]) - low[q]);
        out.push_back(static_cast<uint8_t>(std::lround(place * 255.0)));
    }
    out[head + 2] = present;
    out[head + 3] = flat;
    chunk.lastStartMs = start;
    ++chunk.count;
}

template <typename Visit>
void TrendRing::ForEachBucket(int64_t fromMs, int64_t toMs, Visit visit) const {
    if (chunks_.empty() || toMs < fromMs) return;
    // Buckets that ended a day before the newest sample are no longer part of the trend.
    const int64_t dayStart = samples_.empty() ? std::numeric_limits<int64_t>::min() : samples_.back().Ms() - kTrendKeepMs;
    for (const Chunk& chunk : chunks_) {
        // Whole chunks are skipped by their first and last start without unpacking. Inside a chunk
        // every earlier bucket must be unpacked, wanted or not, to find where the next begins.
        if (chunk.lastStartMs < fromMs) continue;
        if (chunk.baseMs > toMs) break;
        const uint8_t* at = chunk.bytes.data();
        for (std::size_t i = 0; i < chunk.count; ++i) {
            const TrendBucket bucket = Unpack(chunk.baseMs, at);
            if (bucket.startMs > toMs) return;
            if (bucket.startMs >= fromMs && bucket.startMs + kTrendBucketMs > dayStart) visit(bucket);
        }
    }
}

std::vector<TrendBucket> TrendRing::Buckets(int64_t fromMs, int64_t toMs) const {
    std::vector<TrendBucket> buckets;
    ForEachBucket(fromMs, toMs, [&](const TrendBucket& bucket) { buckets.push_back(bucket); });
    return buckets;
}

std::size_t TrendRing::BucketCount() const {
    std::size_t count = 0;
    ForEachBucket(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                  [&](const TrendBucket&) { ++count; });
    return count;
}

std::size_t TrendRing::BucketBytes() const {
    std::size_t bytes = 0;
    // Counts reserved capacity rather than bytes in use, plus the chunk records themselves.
    for (const Chunk& chunk : chunks_) bytes += chunk.bytes.capacity() + sizeof(Chunk);
    return bytes;
}

// Buckets are older than the samples, so the first one visited wins; without buckets it is the
// first sample, and -1 for an empty ring.
int64_t TrendRing::OldestMs() const {
    int64_t oldest = -1;
    ForEachBucket(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                  [&](const TrendBucket& bucket) {
                      if (oldest < 0) oldest = bucket.startMs;
                  });
    if (oldest < 0 && !samples_.empty()) oldest = samples_.front().Ms();
    return oldest;
}

std::pair<std::size_t, std::size_t> TrendRing::Span(int64_t fromMs, int64_t toMs) const {
    if (toMs < fromMs) return {0, 0};
    const auto first = std::lower_bound(samples_.begin(), samples_.end(), fromMs, Before);
    // The search may begin at first because toMs is not below fromMs. Samples at 1000, 2000 and
    // 3000 with a span of 1500 to 3000 give {1, 3}.
    const auto last = std::upper_bound(first, samples_.end(), toMs, After);
    return {static_cast<std::size_t>(first - samples_.begin()), static_cast<std::size_t>(last - samples_.begin())};
}

const TrendSample* TrendRing::Nearest(int64_t ms, int64_t withinMs) const {
    const auto next = std::lower_bound(samples_.begin(), samples_.end(), ms, Before);
    const HourSample* best = nullptr;
    // One more than allowed, so that the strict comparisons accept a distance of exactly withinMs.
    // On a tie the later sample wins.
    int64_t bestDistance = withinMs + 1;
    if (next != samples_.end() && next->Ms() - ms < bestDistance) {
        best = &*next;
        bestDistance = next->Ms() - ms;
    }
    if (next != samples_.begin()) {
        const HourSample& previous = *(next - 1);
        if (ms - previous.Ms() < bestDistance) best = &previous;
    }
    if (best) {
        nearest_ = best->Sample(slot_);
        return &nearest_;
    }

    // Older than the full-resolution samples: the bucket that holds the time, or the nearest one.
    const TrendBucket* found = nullptr;
    int64_t foundDistance = withinMs + 1;
    // Buckets are selected by their start, so the range reaches one bucket length further back to
    // include one that began before ms and still covers it.
    const std::vector<TrendBucket> near = Buckets(ms - kTrendBucketMs - withinMs, ms + withinMs);
    for (const TrendBucket& bucket : near) {
        // Distance is zero inside the bucket, else it runs to its nearest millisecond: for a
        // bucket from 120,000 to 129,999, ms 131,000 is 1,001 away.
        const int64_t distance = ms < bucket.startMs                     ? bucket.startMs - ms
                                 : ms >= bucket.startMs + kTrendBucketMs ? ms - (bucket.startMs + kTrendBucketMs - 1)
                                                                         : 0;
        if (distance < foundDistance) {
            found = &bucket;
            foundDistance = distance;
        }
    }
    if (!found) return nullptr;
    nearest_ = TrendSample{};
    // The result carries the bucket's start, not the time asked for. The fields are copied because
    // found points into the local vector.
    nearest_.utcMs = found->startMs;
    nearest_.values = found->mean;
    nearest_.bitsyncState = found->bitsyncState;
    nearest_.frameSync = found->frameSync;
    nearest_.slot = slot_;
    return &nearest_;
}
