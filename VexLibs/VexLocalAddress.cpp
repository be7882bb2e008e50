/*
 * Lists the IPv4 addresses of the network interfaces and picks one of them as this PC's own. The
 * choice works only on the list and the two setting texts it is given, so it depends on no system
 * call. Its steps run from the most specific to the least, and the first match in list order ends
 * the search. A remark about an unusable HostAddress travels with whatever the later steps find.
 */
#include "VexLibs/VexLocalAddress.h"

#include "VexLibs/VexNetUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

constexpr std::array<uint8_t, 4> kLimitedBroadcast{255, 255, 255, 255};

// A null address or one of another family gives 0.0.0.0.
std::array<uint8_t, 4> BytesOf(const sockaddr* address)
{
    std::array<uint8_t, 4> bytes{};
    if (address != nullptr && address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        bytes = Ipv4BytesOf(in->sin_addr);
    }
    return bytes;
}

bool SameNetwork(const Ipv4Interface& entry, const std::array<uint8_t, 4>& address)
{
    for (size_t i = 0; i < 4; ++i) {
        if ((entry.address[i] & entry.netmask[i]) != (address[i] & entry.netmask[i])) return false;
    }
    return true;
}

LocalAddressChoice Chosen(const Ipv4Interface& entry, std::string remark)
{
    LocalAddressChoice choice;
    choice.found = true;
    choice.address = entry.address;
    choice.interfaceName = entry.name;
    choice.remark = std::move(remark);
    return choice;
}

}  // namespace

std::vector<Ipv4Interface> ListIpv4Interfaces()
{
    std::vector<Ipv4Interface> list;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return list;
    for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address or once per address, so one name may
        // appear in several entries.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        Ipv4Interface item;
        item.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        item.address = BytesOf(entry->ifa_addr);
        item.netmask = BytesOf(entry->ifa_netmask);
        item.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        list.push_back(item);
    }
    ::freeifaddrs(all);
    return list;
}

LocalAddressChoice ChooseLocalAddress(const std::vector<Ipv4Interface>& interfaces, const std::string& broadcastAddress,
                                      const std::string& hostAddress)
{
    std::string remark;
    // A HostAddress of blanks and tabs alone counts as not set and leaves no remark.
    if (hostAddress.find_first_not_of(" \t") != std::string::npos) {
        if (const auto named = ParseIpv4(hostAddress)) {
            LocalAddressChoice choice;
            choice.found = true;
            choice.address = *named;
            for (const Ipv4Interface& entry : interfaces) {
                if (entry.up && entry.address == *named) choice.interfaceName = entry.name;
            }
            if (choice.interfaceName.empty()) {
                choice.remark = "HostAddress " + DottedIpText(*named) + " is not the address of an up interface";
            }
            return choice;
        }
        remark = "HostAddress " + hostAddress + " is not an IPv4 address, ignored";
    }

    const auto broadcast = ParseIpv4(broadcastAddress);
    if (broadcast && *broadcast != kLimitedBroadcast) {
        for (const Ipv4Interface& entry : interfaces) {
            if (entry.up && SameNetwork(entry, *broadcast)) return Chosen(entry, remark);
        }
    }
    for (const Ipv4Interface& entry : interfaces) {
        if (entry.up && !entry.loopback) return Chosen(entry, remark);
    }
    for (const Ipv4Interface& entry : interfaces) {
        if (entry.up && entry.loopback) return Chosen(entry, remark);
    }
    LocalAddressChoice none;
    none.remark = remark;
    return none;
}
