/*
 * Remembers record counters per sender address and tells new ones from repeats. Take makes its
 * refusal tests before it changes anything, so a refused counter neither adds a sender nor renews
 * lastUse. There is no locking here, so calls on one object must not overlap.
 */
#include "Common/net/ReplayWindow.h"

#include <algorithm>

ReplayWindow::Sender* ReplayWindow::Find(const std::array<uint8_t, 4>& sender) {
    for (Sender& entry : senders_) {
        if (entry.address == sender) return &entry;
    }
    return nullptr;
}

// The reference holds only until the next Add, which may move or reuse entries. A reused slot is
// cleared first, so the new sender does not inherit the old one's counters.
ReplayWindow::Sender& ReplayWindow::Add(const std::array<uint8_t, 4>& sender) {
    if (senders_.size() >= kMaxSenders) {
        auto oldest = std::min_element(senders_.begin(), senders_.end(),
                                       [](const Sender& a, const Sender& b) { return a.lastUse < b.lastUse; });
        *oldest = Sender{};
        oldest->address = sender;
        return *oldest;
    }
    senders_.push_back(Sender{});
    senders_.back().address = sender;
    return senders_.back();
}

ReplayVerdict ReplayWindow::Take(const std::array<uint8_t, 4>& sender, uint64_t counter) {
    if (counter < floor_) return ReplayVerdict::BeforeFloor;
    Sender* found = Find(sender);
    if (found != nullptr) {
        if (counter <= found->released) return ReplayVerdict::Replayed;
        // The first test keeps the unsigned subtraction from wrapping. With highest at 10,000,000,
        // counter 8,000,000 is still looked at and 7,999,999 is refused.
        if (counter < found->highest && found->highest - counter > kReorderSpanMicros) return ReplayVerdict::Replayed;
        const auto recentEnd = found->recent.begin() + static_cast<std::ptrdiff_t>(found->recentCount);
        if (std::find(found->recent.begin(), recentEnd, counter) != recentEnd) return ReplayVerdict::Replayed;
    }
    Sender& entry = found != nullptr ? *found : Add(sender);
    entry.lastUse = ++uses_;
    entry.highest = std::max(entry.highest, counter);

    // Counters that fell out of the reorder span are refused by the span test; let them go.
    const uint64_t spanStart = entry.highest > kReorderSpanMicros ? entry.highest - kReorderSpanMicros : 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entry.recentCount; ++i) {
        if (entry.recent[i] < spanStart) {
            entry.released = std::max(entry.released, entry.recent[i]);
        } else {
            // Compacts in place; kept never runs ahead of i, so no unread counter is overwritten.
            entry.recent[kept++] = entry.recent[i];
        }
    }
    entry.recentCount = kept;
    if (entry.recentCount == kRecentCounters) {
        // Full within the span: let the smallest go and refuse everything up to it from now on.
        auto smallest = std::min_element(entry.recent.begin(), entry.recent.end());
        entry.released = std::max(entry.released, *smallest);
        *smallest = entry.recent[--entry.recentCount];
    }
    // At most 31 counters are held at this point, so the write stays inside the array.
    entry.recent[entry.recentCount++] = counter;
    return ReplayVerdict::New;
}
