#pragma once
// This PC's own IPv4 address, taken from its network interfaces and not from resolving its host
// name (on many installations the name resolves to 127.0.1.1, which would give a host the id 1
// and make it deaf to every remote). The address is the one of the interface that carries the
// status and command broadcasts:
//   1. HostAddress of the settings, when set: the operator names the address of a PC that has
//      several (taken as given; a remark says when no up interface holds it);
//   2. else, when BroadcastAddress is not 255.255.255.255, the first up interface whose network
//      holds that address (a directed broadcast, or a unicast address on a test or demo network);
//   3. else the first up interface that is not a loopback one;
//   4. else the first up loopback interface: the links still open, as on a PC without network.
// "Up" means up and running: an interface without a carrier carries nothing. Nothing is found
// only when no interface is up at all.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Ipv4Interface {
    std::string name;
    std::array<uint8_t, 4> address{};
    std::array<uint8_t, 4> netmask{};
    bool up = false;  // up and running
    bool loopback = false;
};

// The IPv4 addresses of this PC's interfaces in the system's order (getifaddrs); empty when the
// system cannot list them.
std::vector<Ipv4Interface> ListIpv4Interfaces();

struct LocalAddressChoice {
    bool found = false;
    std::array<uint8_t, 4> address{};
    std::string interfaceName;  // the interface holding the address; empty when none does
    std::string remark;         // a line for the log about the settings, or empty
};

LocalAddressChoice ChooseLocalAddress(const std::vector<Ipv4Interface>& interfaces, const std::string& broadcastAddress,
                                      const std::string& hostAddress);
