#include "Common/net/RemoteSenderFilter.h"

#include <algorithm>

#include "VexLibs/VexErrorLog.h"

RemoteSenderFilter::RemoteSenderFilter(const std::vector<std::string>& allowed) {
    for (const auto& entry : allowed) {
        if (entry.find_first_not_of(" \t") == std::string::npos) continue;  // blank entry
        restricted_ = true;
        if (auto address = ParseIpv4(entry)) {
            allowed_.push_back(*address);
        } else {
            LogInfo("AllowedRemotes entry is not an IPv4 address, ignored: " + entry, 1);
        }
    }
}

bool RemoteSenderFilter::Accepts(const std::array<uint8_t, 4>& sender) const {
    if (!restricted_) return true;
    return std::find(allowed_.begin(), allowed_.end(), sender) != allowed_.end();
}
