// Parsing of IPv4 texts and the allowed-sender list of a host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Common/net/RemoteSenderFilter.h"

using Ip = std::array<uint8_t, 4>;

// Takes exactly four parts of one to three digits, each at most 255, with blanks allowed around
// the whole text. Leading zeros do not mean octal: 010 is ten, not eight. The length of a part
// counts as well as its value, so 0001 is refused although it equals 1.
TEST(ParseIpv4, AcceptsDottedDecimalOnly) {
    struct Case {
        const char* text;
        std::optional<Ip> expected;
    };
    const Case cases[] = {
        {"10.0.0.7", Ip{10, 0, 0, 7}},
        {"010.000.000.007", Ip{10, 0, 0, 7}},  // the system's own normalised form
        {" 192.168.1.23\t", Ip{192, 168, 1, 23}},
        {"255.255.255.255", Ip{255, 255, 255, 255}},
        {"0.0.0.0", Ip{0, 0, 0, 0}},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1..2.3", std::nullopt},
        {"0001.2.3.4", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"host.example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4(c.text), c.expected);
    }
}

TEST(RemoteSenderFilter, ComparesSendersByValue) {
    struct Case {
        std::vector<std::string> allowed;
        Ip sender;
        bool accepted;
    };
    // A list with only blank entries counts as no list and lets every sender in. An entry that is
    // not blank but cannot be parsed still makes it a list, one that matches nobody, so a typing
    // error shuts senders out instead of opening the host. Valid entries beside a broken one keep
    // working.
    const Case cases[] = {
        {{}, Ip{10, 0, 0, 9}, true},                 // no list: any sender, as before
        {{"", "  "}, Ip{10, 0, 0, 9}, true},         // blank entries are no list either
        {{"10.0.0.7"}, Ip{10, 0, 0, 7}, true},
        {{"010.000.000.007"}, Ip{10, 0, 0, 7}, true},
        {{"10.0.0.7"}, Ip{10, 0, 0, 70}, false},     // a text prefix is not the same address
        {{"10.0.0.70"}, Ip{10, 0, 0, 7}, false},
        {{"10.0.0.7", "127.0.0.1"}, Ip{127, 0, 0, 1}, true},
        {{"10.0.0.7"}, Ip{7, 0, 0, 10}, false},      // byte order matters
        {{"not-an-address"}, Ip{10, 0, 0, 7}, false},  // a broken list opens nothing
        {{"bogus", "10.0.0.7"}, Ip{10, 0, 0, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.allowed));
        const RemoteSenderFilter filter(c.allowed);
        EXPECT_EQ(filter.Accepts(c.sender), c.accepted);
    }
}

// Whose commands a host carries out: with AllowedRemotes, the listed addresses wherever they
// are; without, senders on the network of one of its up interfaces.
TEST(JudgeCommandSender, OnLinkByDefaultAndTheListWhenGiven) {
    auto interface = [](const char* name, Ip address, Ip mask, bool up, bool loopback) {
        Ipv4Interface entry;
        entry.name = name;
        entry.address = address;
        entry.netmask = mask;
        entry.up = up;
        entry.loopback = loopback;
        return entry;
    };
    const std::vector<Ipv4Interface> interfaces = {
        interface("lo", {127, 0, 0, 1}, {255, 0, 0, 0}, true, true),
        interface("eth0", {10, 1, 2, 30}, {255, 255, 255, 0}, true, false),
        interface("eth1", {172, 16, 4, 1}, {255, 255, 252, 0}, true, false),
        interface("wg0", {10, 9, 9, 1}, {255, 255, 255, 255}, true, false),  // point to point
        interface("eth2", {192, 168, 50, 2}, {255, 255, 255, 0}, false, false),  // down
    };
    using V = CommandSenderVerdict;
    struct Case {
        const char* what;
        std::vector<std::string> allowed;
        Ip sender;
        V expected;
    };
    const Case cases[] = {
        {"eth0's network", {}, {10, 1, 2, 99}, V::Accepted},
        {"eth0's network, its broadcast address", {}, {10, 1, 2, 255}, V::Accepted},
        {"next to eth0's network", {}, {10, 1, 3, 99}, V::OffLink},
        {"eth1's /22, other third byte", {}, {172, 16, 7, 200}, V::Accepted},
        {"past eth1's /22", {}, {172, 16, 8, 1}, V::OffLink},
        {"loopback", {}, {127, 0, 0, 1}, V::Accepted},
        {"another loopback address", {}, {127, 5, 6, 7}, V::Accepted},
        {"the point-to-point address itself", {}, {10, 9, 9, 1}, V::Accepted},
        {"beyond the point-to-point link", {}, {10, 9, 9, 2}, V::OffLink},
        {"a down interface's network", {}, {192, 168, 50, 9}, V::OffLink},
        {"documentation address", {}, {192, 0, 2, 7}, V::OffLink},
        {"listed and off-link", {"192.0.2.7"}, {192, 0, 2, 7}, V::Accepted},
        {"on-link but not listed", {"192.0.2.7"}, {10, 1, 2, 99}, V::NotListed},
        {"loopback but not listed", {"10.1.2.99"}, {127, 0, 0, 1}, V::NotListed},
        {"a broken list opens nothing", {"bogus"}, {10, 1, 2, 99}, V::NotListed},
        {"blank list: the on-link rule", {" "}, {192, 0, 2, 7}, V::OffLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JudgeCommandSender(c.sender, interfaces, RemoteSenderFilter(c.allowed)), c.expected);
    }
    // Loopback has no special standing: it is accepted above through the entry for lo, and without
    // interfaces it is off-link like any other sender.
    EXPECT_EQ(JudgeCommandSender({127, 0, 0, 1}, {}, RemoteSenderFilter()), V::OffLink);
}
