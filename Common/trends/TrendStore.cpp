/*
 * Samples each installed slot at most once per UTC second and hands the sample to both the slot's
 * ring and the recorder. The rings then serve the newest-time query and the CSV export, which
 * joins coarse buckets and full samples into one time-ordered list. The wall clock decides which
 * second a sample belongs to, while the steady clock only times the recorder's flush.
 */
#include "Common/trends/TrendStore.h"

#include "Common/trends/TrendCsv.h"
#include "VexLibs/VexErrorLog.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {
// Rounds down for negative times too: -1 ms gives second -1, where plain division would give 0 and
// merge it with the second after the epoch.
int64_t SecondOf(int64_t utcMs) { return utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000; }
}  // namespace

TrendStore::TrendStore(std::string folder, std::string host) : recorder_(std::move(folder), std::move(host)) {
    // No real second equals this value, so the first look at each slot is taken.
    lastSecond_.fill(std::numeric_limits<int64_t>::min());
}

void TrendStore::Take(const std::array<bitsyncentrystruct, 4>& entries, int bitsyncCount,
                      const std::array<bool, 4>& readoutsCurrent, int64_t utcMs, int64_t steadyMs) {
    bitsyncCount_ = std::clamp(bitsyncCount, 0, 4);
    const int64_t second = SecondOf(utcMs);
    for (int slot = 0; slot < bitsyncCount_; ++slot) {
        const std::size_t index = Index(slot);
        // Tests for equality, not order, so a clock that steps back still delivers samples and the
        // ring decides what to do with them.
        if (lastSecond_[index] == second) continue;
        lastSecond_[index] = second;
        const TrendSample sample = TrendSampleOf(entries[index], slot, utcMs, readoutsCurrent[index]);
        const TrendRing::Took took = rings_[index].Append(sample);
        if (took != TrendRing::Took::Stored && !clockStepLogged_) {
            clockStepLogged_ = true;
            LogInfo(std::string("Trends: the clock stepped back to ") + TrendUtcStampText(utcMs) +
                        (took == TrendRing::Took::Restarted ? "; the plots start again"
                                                            : "; the plots wait until it has caught up"),
                    0);
        }
        // Re-arms the message: one clock step is logged once, however many samples it affects.
        if (took == TrendRing::Took::Stored) clockStepLogged_ = false;
        recorder_.Append(sample);
    }
    recorder_.FlushIfDue(steadyMs);
}

int64_t TrendStore::NewestMs() const {
    int64_t newest = -1;
    for (const TrendRing& ring : rings_) {
        if (!ring.Empty()) newest = std::max(newest, ring.Newest().utcMs);
    }
    return newest;
}

std::string TrendStore::SpanCsv(int64_t fromMs, int64_t toMs) const {
    std::vector<TrendSample> rows;
    for (const TrendRing& ring : rings_) {
        const auto [first, last] = ring.Span(fromMs, toMs);
        // Beyond the full-resolution hour: a row per 10 s bucket, its mean values and least-locked states.
        const int64_t bucketsTo = first < ring.Size() ? std::min(toMs, ring.At(first).utcMs - 1) : toMs;
        for (const TrendBucket& bucket : ring.Buckets(fromMs, bucketsTo)) {
            TrendSample row;
            row.utcMs = bucket.startMs;
            row.values = bucket.mean;
            row.bitsyncState = bucket.bitsyncState;
            row.frameSync = bucket.frameSync;
            // A bucket carries no slot here, so the ring's position in the array supplies it.
            row.slot = static_cast<uint8_t>(&ring - rings_.data());
            rows.push_back(row);
        }
        for (std::size_t i = first; i < last; ++i) rows.push_back(ring.At(i));
    }
    // Rows were gathered slot by slot; sorting interleaves them by time, with the lower slot first
    // at equal times.
    std::stable_sort(rows.begin(), rows.end(), [](const TrendSample& a, const TrendSample& b) {
        return a.utcMs != b.utcMs ? a.utcMs < b.utcMs : a.slot < b.slot;
    });
    std::string text = TrendCsvHeader();
    for (const TrendSample& row : rows) text += TrendCsvLine(row, recorder_.Host());
    return text;
}
