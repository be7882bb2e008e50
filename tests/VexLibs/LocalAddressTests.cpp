// This PC's own address from its interfaces: the rule on scripted interface lists, and the
// real list of the machine the tests run on.
#include "VexLibs/VexLocalAddress.h"
#include "VexLibs/VexNetUtils.h"

#include <gtest/gtest.h>

namespace {

Ipv4Interface Entry(const char* name, std::array<uint8_t, 4> address, std::array<uint8_t, 4> mask, bool up = true)
{
    Ipv4Interface entry;
    entry.name = name;
    entry.address = address;
    entry.netmask = mask;
    entry.up = up;
    entry.loopback = address[0] == 127;
    return entry;
}

const Ipv4Interface kLo = Entry("lo", {127, 0, 0, 1}, {255, 0, 0, 0});
const Ipv4Interface kEth0 = Entry("eth0", {192, 168, 1, 23}, {255, 255, 255, 0});
const Ipv4Interface kEth1 = Entry("eth1", {10, 20, 0, 7}, {255, 255, 0, 0});
// Differs from kEth0 only in the up flag, so a changed choice can come from nothing else.
const Ipv4Interface kEth0Down = Entry("eth0", {192, 168, 1, 23}, {255, 255, 255, 0}, false);

// The rows fix an order of precedence: a readable HostAddress, then the interface whose network
// holds the destination, then the first one up that is not loopback, then loopback. With nothing
// up, found is false and the address stays all zero.
TEST(LocalAddress, ChosenFromTheInterfaces)
{
    struct Case {
        const char* name;
        std::vector<Ipv4Interface> interfaces;
        // The destination of the traffic; some rows give a unicast address or unreadable text
        // here.
        const char* broadcast;
        const char* hostAddress;
        bool found;
        std::array<uint8_t, 4> address;
        const char* interfaceName;
        // Whether a remark is expected at all; its wording is not compared.
        bool remark;
    };
    const Case cases[] = {
        // The host name would resolve to 127.0.1.1; the interfaces give the LAN address.
        {"first up non-loopback", {kLo, kEth0, kEth1}, "255.255.255.255", "", true, {192, 168, 1, 23}, "eth0", false},
        {"a down interface is passed over",
         {kLo, kEth0Down, kEth1},
         "255.255.255.255",
         "",
         true,
         {10, 20, 0, 7},
         "eth1",
         false},
        {"directed broadcast picks its network",
         {kLo, kEth0, kEth1},
         "10.20.255.255",
         "",
         true,
         {10, 20, 0, 7},
         "eth1",
         false},
        {"unicast destination picks its network",
         {kLo, kEth0, kEth1},
         "192.168.1.200",
         "",
         true,
         {192, 168, 1, 23},
         "eth0",
         false},
        {"loopback destination picks lo", {kLo, kEth0}, "127.255.255.255", "", true, {127, 0, 0, 1}, "lo", false},
        {"destination on no interface", {kLo, kEth1, kEth0}, "172.16.0.255", "", true, {10, 20, 0, 7}, "eth1", false},
        {"unreadable destination", {kLo, kEth0}, "bogus", "", true, {192, 168, 1, 23}, "eth0", false},
        {"HostAddress names one of several",
         {kLo, kEth0, kEth1},
         "255.255.255.255",
         "10.20.0.7",
         true,
         {10, 20, 0, 7},
         "eth1",
         false},
        {"HostAddress wins over the destination",
         {kLo, kEth0, kEth1},
         "192.168.1.255",
         " 10.20.0.7 ",
         true,
         {10, 20, 0, 7},
         "eth1",
         false},
        {"HostAddress on no interface is kept, with a remark",
         {kLo, kEth0},
         "255.255.255.255",
         "10.9.8.7",
         true,
         {10, 9, 8, 7},
         "",
         true},
        {"HostAddress unreadable is ignored, with a remark",
         {kLo, kEth0},
         "255.255.255.255",
         "eth0",
         true,
         {192, 168, 1, 23},
         "eth0",
         true},
        {"only loopback: the link still opens", {kLo}, "255.255.255.255", "", true, {127, 0, 0, 1}, "lo", false},
        {"nothing up", {kEth0Down}, "255.255.255.255", "", false, {0, 0, 0, 0}, "", false},
        {"no interfaces", {}, "255.255.255.255", "", false, {0, 0, 0, 0}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalAddressChoice choice = ChooseLocalAddress(c.interfaces, c.broadcast, c.hostAddress);
        EXPECT_EQ(choice.found, c.found);
        EXPECT_EQ(choice.address, c.address);
        EXPECT_EQ(choice.interfaceName, c.interfaceName);
        EXPECT_EQ(!choice.remark.empty(), c.remark) << choice.remark;
    }
}

TEST(LocalAddress, ThisMachineHasALoopbackInterfaceAtLeast)
{
    const std::vector<Ipv4Interface> interfaces = ListIpv4Interfaces();
    bool loopback = false;
    for (const Ipv4Interface& entry : interfaces) {
        // All three conditions must hold on one entry; a loopback interface that is down would not
        // count.
        if (entry.loopback && entry.up && entry.address == std::array<uint8_t, 4>{127, 0, 0, 1}) loopback = true;
    }
    EXPECT_TRUE(loopback);
    const LocalAddressChoice choice = ChooseLocalAddress(interfaces, "127.0.0.1", "");
    EXPECT_TRUE(choice.found);
    EXPECT_EQ(choice.address, (std::array<uint8_t, 4>{127, 0, 0, 1}));
}

}  // namespace
