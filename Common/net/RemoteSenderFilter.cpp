#include "Common/net/RemoteSenderFilter.h"

#include <algorithm>

#include "VexLibs/VexErrorLog.h"

std::optional<std::array<uint8_t, 4>> ParseIpv4(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string t = text.substr(first, last - first + 1);

    std::array<uint8_t, 4> bytes{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= t.size() || t[pos] != '.') return std::nullopt;
            ++pos;
        }
        int value = 0;
        int digits = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            if (++digits > 3) return std::nullopt;
            value = value * 10 + (t[pos] - '0');
            ++pos;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (pos != t.size()) return std::nullopt;
    return bytes;
}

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
