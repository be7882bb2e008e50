#include "Common/net/SenderLogLimiter.h"

#include <algorithm>

bool SenderLogLimiter::LineDue(const std::array<uint8_t, 4>& sender, double nowSeconds) {
    // Senders whose minute is over are forgotten; a clock that stepped back ends every minute.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [nowSeconds](const Entry& e) {
                                      return nowSeconds - e.loggedAt >= kIntervalSeconds || nowSeconds < e.loggedAt;
                                  }),
                   entries_.end());
    for (const Entry& entry : entries_) {
        if (entry.address == sender) return false;
    }
    if (entries_.size() >= kMaxSenders) return false;
    entries_.push_back({sender, nowSeconds});
    return true;
}
