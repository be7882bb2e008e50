#pragma once
// The health of one host's link as a remote sees it: how old its last status record is (on a
// steady clock), how many records came and how many were lost by their sequence numbers, and
// the link's state:
//   never heard  no record since the remote started listing the host
//   live         the last record came at most kLinkStaleAfterMs ago
//   stale        more than kLinkStaleAfterMs (four records of the host's 250 ms grid) passed
//                without one; the first record that comes ends it at once
// Values from a stale host are not current: the windows show them in a stale look with the time
// nothing came ("NO DATA 12 s"), never as the last good values.
//
// Sequence numbers: the host counts its records from 1 and the count wraps past 2^32 - 1. A
// number a few behind the last one is a record that came late; one further behind, or one so far
// ahead that the host could not have sent that many records since the last one, is a host that
// started again (or a record not to be trusted): it begins the count anew, nothing counted lost.
//
// Record rate and loss are over the last minute, in one-second buckets; the records lost in a
// gap are spread over the gap's time. The clock is the caller's (steady milliseconds), so the
// tests drive it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum class LinkState : uint8_t { NeverHeard, Live, Stale };

// "never heard", "live", "stale"
const char* LinkStateText(LinkState state);

inline constexpr int64_t kLinkRecordPeriodMs = 250;
inline constexpr int64_t kLinkStaleAfterMs = 4 * kLinkRecordPeriodMs;
inline constexpr int kLinkWindowSeconds = 60;
// Records up to this many behind the last one are late records, not a restart.
inline constexpr uint32_t kLinkLateRecords = 16;
// A gap may hold this many records more than the time since the last record allows.
inline constexpr int64_t kLinkGapSlack = 8;

// A change of state, for the journal's host.stale and host.live.
struct LinkChange {
    LinkState from = LinkState::NeverHeard;
    LinkState to = LinkState::NeverHeard;
    int64_t silentMs = -1;  // how long nothing had come; -1 for a host heard the first time
};

class LinkHealth {
public:
    // A status record with its sequence number came at steadyMs. Returns the change to live
    // when the host was stale or never heard.
    std::optional<LinkChange> RecordReceived(uint32_t sequence, int64_t steadyMs);
    // The run loop's look: returns the change to stale when more than kLinkStaleAfterMs passed
    // since the last record.
    std::optional<LinkChange> Check(int64_t steadyMs);

    LinkState State() const { return state_; }
    // Milliseconds since the last record; -1 when never heard.
    int64_t AgeMs(int64_t steadyMs) const;
    uint64_t Received() const { return received_; }
    uint64_t Lost() const { return lost_; }
    uint64_t Restarts() const { return restarts_; }
    uint64_t LateRecords() const { return late_; }
    uint32_t LastSequence() const { return lastSequence_; }
    // Records per second over the last minute (or since the first record, when that is less);
    // 0 when never heard.
    double RatePerSecond(int64_t steadyMs) const;
    // Lost records in percent of those sent over the last minute; NaN when none were counted.
    double LossPercent(int64_t steadyMs) const;

private:
    struct Bucket {
        int64_t second = INT64_MIN;  // steady second this bucket counts
        uint32_t received = 0;
        uint64_t lost = 0;
    };
    Bucket& BucketOf(int64_t second);
    void SpreadLost(uint64_t count, int64_t fromMs, int64_t toMs);
    void Sums(int64_t steadyMs, uint64_t& received, uint64_t& lost) const;

    LinkState state_ = LinkState::NeverHeard;
    int64_t firstMs_ = 0;
    int64_t lastMs_ = 0;
    uint32_t lastSequence_ = 0;
    uint64_t received_ = 0;
    uint64_t lost_ = 0;
    uint64_t restarts_ = 0;
    uint64_t late_ = 0;
    std::array<Bucket, kLinkWindowSeconds + 1> buckets_{};
};

// "NO DATA 12 s" (whole seconds up to two minutes, then "NO DATA 5 min", then "NO DATA 3 h");
// "NO DATA" for a host never heard.
std::string NoDataText(int64_t ageMs);
// One host at a glance, for a menu item or an overview line:
// "live  4.0 rec/s  0.4 % lost", "STALE  NO DATA 12 s  3.1 rec/s  0.0 % lost", "never heard".
std::string LinkSummaryText(const LinkHealth& health, int64_t steadyMs);
