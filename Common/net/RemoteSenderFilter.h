#pragma once
// Which senders a host accepts command records from: the IPv4 addresses listed under
// AllowedRemotes in "Config/Platform.cfg". An empty list accepts every sender. Addresses are
// compared by value, so "10.0.0.7" and "010.000.000.007" name the same sender.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VexLibs/VexNetUtils.h"  // ParseIpv4

class RemoteSenderFilter {
public:
    RemoteSenderFilter() = default;
    // Entries that are not IPv4 addresses are logged and never match. A list whose entries are
    // all invalid therefore accepts nobody: a mistyped list must not open the host to everyone.
    explicit RemoteSenderFilter(const std::vector<std::string>& allowed);

    bool AcceptsAnySender() const { return !restricted_; }
    bool Accepts(const std::array<uint8_t, 4>& sender) const;

private:
    bool restricted_ = false;
    std::vector<std::array<uint8_t, 4>> allowed_;
};
