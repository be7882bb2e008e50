/*
 * Each arriving record is classed by its sequence number as next, repeated, late, after a gap or
 * from a restarted host, and counted in the bucket of its second. Check turns a live link stale
 * when records stop, and the next record turns it live again. Rate and loss are summed from the
 * buckets at the time the caller passes in, so all calls must share one steady clock.
 */
#include "Common/health/LinkHealth.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Division truncates toward zero, which would put -1 ms in second 0 together with 0 to 999;
// rounding down gives second -1.
int64_t FloorDiv(int64_t value, int64_t by) {
    const int64_t quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

int64_t SecondOf(int64_t ms) { return FloorDiv(ms, 1000); }

}  // namespace

const char* LinkStateText(LinkState state) {
    switch (state) {
    case LinkState::NeverHeard: return "never heard";
    case LinkState::Live: return "live";
    case LinkState::Stale: return "stale";
    }
    return "never heard";
}

std::optional<LinkChange> LinkHealth::RecordReceived(uint32_t sequence, int64_t steadyMs) {
    std::optional<LinkChange> change;
    if (state_ == LinkState::NeverHeard) {
        change = LinkChange{LinkState::NeverHeard, LinkState::Live, -1};
        firstMs_ = steadyMs;
        lastSequence_ = sequence;
    } else {
        // A steady clock does not go back; should the caller's, the records keep their order.
        if (steadyMs < lastMs_) steadyMs = lastMs_;
        if (state_ == LinkState::Stale) change = LinkChange{LinkState::Stale, LinkState::Live, steadyMs - lastMs_};
        const uint32_t ahead = sequence - lastSequence_;  // modulo 2^32: the count's wrap is a step of one
        const uint32_t behind = lastSequence_ - sequence;
        if (ahead == 0) {
            // The same record twice: it came, nothing was lost.
        } else if (ahead >= 0x80000000u) {
            // After 100, number 98 is 2 behind and late, while number 1 is 99 behind and a
            // restart.
            if (behind <= kLinkLateRecords) {
                ++late_;  // a record that came after later ones; the count goes on from the newest
            } else {
                ++restarts_;
                lastSequence_ = sequence;
            }
        } else {
            const uint64_t missing = ahead - 1u;
            // With 1000 ms since the last record, 1000 / 250 + 8 allows 12 missing; 13 are taken
            // as a restart.
            const int64_t possible = (steadyMs - lastMs_) / kLinkRecordPeriodMs + kLinkGapSlack;
            if (missing > static_cast<uint64_t>(possible)) {
                ++restarts_;  // more than the host could have sent meanwhile
            } else if (missing > 0) {
                lost_ += missing;
                SpreadLost(missing, lastMs_, steadyMs);
            }
            lastSequence_ = sequence;
        }
    }
    ++received_;
    ++BucketOf(SecondOf(steadyMs)).received;
    // Set only now, because the gap arithmetic above needs the previous record's time.
    lastMs_ = steadyMs;
    state_ = LinkState::Live;
    return change;
}

std::optional<LinkChange> LinkHealth::Check(int64_t steadyMs) {
    // Exactly 1000 ms is still live and 1001 is stale. The state changes here, so one silence is
    // reported once.
    if (state_ != LinkState::Live || steadyMs - lastMs_ <= kLinkStaleAfterMs) return std::nullopt;
    state_ = LinkState::Stale;
    return LinkChange{LinkState::Live, LinkState::Stale, steadyMs - lastMs_};
}

int64_t LinkHealth::AgeMs(int64_t steadyMs) const {
    if (state_ == LinkState::NeverHeard) return -1;
    return steadyMs > lastMs_ ? steadyMs - lastMs_ : 0;
}

LinkHealth::Bucket& LinkHealth::BucketOf(int64_t second) {
    const auto size = static_cast<int64_t>(buckets_.size());
    // The second remainder keeps the index in range for negative seconds. A bucket is reused 61
    // seconds later, and its differing second number makes it start from zero.
    Bucket& bucket = buckets_[static_cast<std::size_t>(((second % size) + size) % size)];
    if (bucket.second != second) bucket = Bucket{second, 0, 0};
    return bucket;
}

void LinkHealth::SpreadLost(uint64_t count, int64_t fromMs, int64_t toMs) {
    // The k-th lost record of the gap (k = 1..count) was due at fromMs + k * span / (count + 1).
    const long double span = static_cast<long double>(toMs - fromMs);
    // Counts the lost records due strictly before ms. For 4 lost between 500 and 1750 the due
    // times are 750, 1000, 1250 and 1500; at 1000, ceil(500 * 5 / 1250) - 1 gives 1, so the record
    // due at 1000 falls in second 1.
    const auto dueBefore = [&](int64_t ms) -> uint64_t {
        if (ms <= fromMs) return 0;
        // The end of the last second lies past toMs and yields the full count, so rounding loses
        // no record.
        if (ms > toMs || span <= 0) return count;
        const long double k = std::ceil((ms - fromMs) * static_cast<long double>(count + 1) / span) - 1;
        return k <= 0 ? 0 : (k >= static_cast<long double>(count) ? count : static_cast<uint64_t>(k));
    };
    const int64_t last = SecondOf(toMs);
    int64_t first = SecondOf(fromMs);
    // This leaves at most 61 seconds, one per bucket, so no second overwrites another of the same
    // gap.
    if (first < last - kLinkWindowSeconds) first = last - kLinkWindowSeconds;  // older seconds are out of the window
    for (int64_t second = first; second <= last; ++second) {
        const uint64_t inSecond = dueBefore((second + 1) * 1000) - dueBefore(second * 1000);
        if (inSecond > 0) BucketOf(second).lost += inSecond;
    }
}

void LinkHealth::Sums(int64_t steadyMs, uint64_t& received, uint64_t& lost) const {
    received = lost = 0;
    const int64_t now = SecondOf(steadyMs);
    for (const Bucket& bucket : buckets_) {
        // The window is the current, partly elapsed second and the 59 before it.
        if (bucket.second > now - kLinkWindowSeconds && bucket.second <= now) {
            received += bucket.received;
            lost += bucket.lost;
        }
    }
}

double LinkHealth::RatePerSecond(int64_t steadyMs) const {
    if (state_ == LinkState::NeverHeard) return 0;
    uint64_t received = 0, lost = 0;
    Sums(steadyMs, received, lost);
    const int64_t windowStart = (SecondOf(steadyMs) - kLinkWindowSeconds + 1) * 1000;
    const int64_t start = firstMs_ > windowStart ? firstMs_ : windowStart;
    // At least one second is assumed, so 2 records within the first 400 ms read as 2.0 per second,
    // not 5.0.
    const int64_t span = steadyMs - start > 1000 ? steadyMs - start : 1000;
    return static_cast<double>(received) * 1000.0 / static_cast<double>(span);
}

double LinkHealth::LossPercent(int64_t steadyMs) const {
    uint64_t received = 0, lost = 0;
    Sums(steadyMs, received, lost);
    // Avoids 0 / 0 having to stand for a loss figure; LinkSummaryText leaves the loss out when it
    // is not finite.
    if (received + lost == 0) return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * static_cast<double>(lost) / static_cast<double>(received + lost);
}

std::string NoDataText(int64_t ageMs) {
    if (ageMs < 0) return "NO DATA";
    const int64_t seconds = ageMs / 1000;
    // 119 s stays in seconds and 120 s becomes 2 min; likewise 7199 s reads 119 min and 7200 s
    // reads 2 h.
    if (seconds < 120) return "NO DATA " + std::to_string(seconds) + " s";
    if (seconds < 120 * 60) return "NO DATA " + std::to_string(seconds / 60) + " min";
    return "NO DATA " + std::to_string(seconds / 3600) + " h";
}

std::string LinkSummaryText(const LinkHealth& health, int64_t steadyMs) {
    if (health.State() == LinkState::NeverHeard) return LinkStateText(LinkState::NeverHeard);
    std::string text =
        health.State() == LinkState::Stale ? "STALE  " + NoDataText(health.AgeMs(steadyMs)) : std::string("live");
    char figures[64];
    std::snprintf(figures, sizeof figures, "  %.1f rec/s", health.RatePerSecond(steadyMs));
    text += figures;
    const double loss = health.LossPercent(steadyMs);
    if (std::isfinite(loss)) {
        std::snprintf(figures, sizeof figures, "  %.1f %% lost", loss);
        text += figures;
    }
    return text;
}
