/*
 * Decides whether a command's sender address is accepted. The constructor turns the setting's
 * texts into addresses once; JudgeCommandSender then goes by that list if one was given, and
 * otherwise looks for an interface network that contains the sender.
 */
#include "Common/net/RemoteSenderFilter.h"

#include <algorithm>

#include "VexLibs/VexErrorLog.h"

RemoteSenderFilter::RemoteSenderFilter(const std::vector<std::string>& allowed, const std::string& settingName) {
    for (const auto& entry : allowed) {
        if (entry.find_first_not_of(" \t") == std::string::npos) continue;  // blank entry
        // Set before parsing, so an entry that fails to parse still switches the list on.
        restricted_ = true;
        if (auto address = ParseIpv4(entry)) {
            allowed_.push_back(*address);
        } else {
            LogInfo(settingName + " entry is not an IPv4 address, ignored: " + entry, 1);
        }
    }
}

bool RemoteSenderFilter::Accepts(const std::array<uint8_t, 4>& sender) const {
    if (!restricted_) return true;
    return std::find(allowed_.begin(), allowed_.end(), sender) != allowed_.end();
}

CommandSenderVerdict JudgeCommandSender(const std::array<uint8_t, 4>& sender,
                                        const std::vector<Ipv4Interface>& interfaces,
                                        const RemoteSenderFilter& allowed) {
    if (!allowed.AcceptsAnySender()) {
        return allowed.Accepts(sender) ? CommandSenderVerdict::Accepted : CommandSenderVerdict::NotListed;
    }
    for (const Ipv4Interface& entry : interfaces) {
        if (!entry.up) continue;
        bool inside = true;
        for (std::size_t i = 0; i < 4; ++i) {
            inside = inside && (entry.address[i] & entry.netmask[i]) == (sender[i] & entry.netmask[i]);
        }
        if (inside) return CommandSenderVerdict::Accepted;
    }
    return CommandSenderVerdict::OffLink;
}
