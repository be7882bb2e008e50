// Parsing of IPv4 texts and the allowed-sender list of a host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Common/net/RemoteSenderFilter.h"

using Ip = std::array<uint8_t, 4>;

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
