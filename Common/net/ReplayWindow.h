#pragma once
// Which record counters a receiver with a site key has already taken, per sender address, so
// that a record sent again (by anyone who captured it) is refused. Counters are the senders'
// microseconds since the epoch (RecordTrailer.h): they rise but do not count in steps of one.
//
// Per sender: the highest counter taken and the last kRecentCounters counters taken. A counter
// above the highest is new. One below it is taken only within kReorderSpanMicros of the highest
// (datagrams may arrive out of order) and when it is not among the recent ones; as the recent
// list only holds so many, anything at or below the largest counter it has let go of is refused.
//
// A sender not seen before must not send a counter from before floorMicros (the receiving
// program's start, less a tolerance): a record captured in an earlier run of this program could
// otherwise be played to it again after a restart. At most kMaxSenders senders are kept; the one
// heard from longest ago makes room for a new one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class ReplayVerdict {
    New,
    Replayed,     // already taken, or below what the window still covers
    BeforeFloor,  // older than this program's start
};

class ReplayWindow {
public:
    static constexpr std::size_t kRecentCounters = 32;
    static constexpr uint64_t kReorderSpanMicros = 2'000'000;
    static constexpr std::size_t kMaxSenders = 256;

    explicit ReplayWindow(uint64_t floorMicros = 0) : floor_(floorMicros) {}

    // Takes the counter when it is new (call only for records whose MAC was valid).
    ReplayVerdict Take(const std::array<uint8_t, 4>& sender, uint64_t counter);

    std::size_t SendersKept() const { return senders_.size(); }

private:
    struct Sender {
        std::array<uint8_t, 4> address{};
        uint64_t highest = 0;
        uint64_t released = 0;  // the largest counter let go of from the recent list
        std::array<uint64_t, kRecentCounters> recent{};
        std::size_t recentCount = 0;
        uint64_t lastUse = 0;
    };

    Sender* Find(const std::array<uint8_t, 4>& sender);
    Sender& Add(const std::array<uint8_t, 4>& sender);

    uint64_t floor_;
    uint64_t uses_ = 0;
    std::vector<Sender> senders_;
};
