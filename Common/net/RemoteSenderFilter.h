#pragma once
// Which senders a host accepts command records from. With AllowedRemotes set in
// "Config/Platform.cfg", exactly the IPv4 addresses it lists (compared by value, so "10.0.0.7"
// and "010.000.000.007" name the same sender), whether on this host's networks or not. Without
// it, the senders inside one of the host's own directly connected networks (an interface's
// address and mask, the loopback network included): a remote has to be there anyway to receive
// the host's broadcasts, and a command from beyond a router is refused.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VexLibs/VexLocalAddress.h"  // Ipv4Interface
#include "VexLibs/VexNetUtils.h"  // ParseIpv4

class RemoteSenderFilter {
public:
    RemoteSenderFilter() = default;
    // Entries that are not IPv4 addresses are logged (under the setting's name) and never match.
    // A list whose entries are all invalid therefore accepts nobody: a mistyped list must not
    // open the host to everyone. The metrics endpoint reads AllowedScrapers the same way.
    explicit RemoteSenderFilter(const std::vector<std::string>& allowed,
                                const std::string& settingName = "AllowedRemotes");

    // No list given: JudgeCommandSender then applies the on-link rule.
    bool AcceptsAnySender() const { return !restricted_; }
    // Whether the list holds the sender (true for every sender when there is no list).
    bool Accepts(const std::array<uint8_t, 4>& sender) const;

private:
    bool restricted_ = false;
    std::vector<std::array<uint8_t, 4>> allowed_;
};

enum class CommandSenderVerdict {
    Accepted,
    NotListed,  // AllowedRemotes is set and does not hold the sender
    OffLink,    // no AllowedRemotes, and the sender is on none of the interfaces' networks
};

// The rule above; interfaces that are not up do not count.
CommandSenderVerdict JudgeCommandSender(const std::array<uint8_t, 4>& sender,
                                        const std::vector<Ipv4Interface>& interfaces,
                                        const RemoteSenderFilter& allowed);
