#pragma once
// Keeps refused records from flooding the log: at most one line per sender address a minute,
// and, since a sender address can be forged at will, at most kMaxSenders senders' lines within
// any minute. The clock is passed in (steady seconds), so tests decide when a minute has passed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class SenderLogLimiter {
public:
    static constexpr double kIntervalSeconds = 60.0;
    static constexpr std::size_t kMaxSenders = 32;

    // True when a line about this sender may be written now (and counts it as written).
    bool LineDue(const std::array<uint8_t, 4>& sender, double nowSeconds);

private:
    struct Entry {
        std::array<uint8_t, 4> address{};
        double loggedAt = 0;
    };
    std::vector<Entry> entries_;
};
