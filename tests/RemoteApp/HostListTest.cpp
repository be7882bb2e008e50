// The remote's host list: reading the file (first gap, duplicates in any form, overlong values,
// values that are no address, more keys than positions), writing it, finding a sender, and the
// host manager's entry check.
#include "RemoteApp/RemoteHostList.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarntest;

namespace {

class HostListFile : public ::testing::Test {
protected:
    void SetUp() override { folder = std::make_unique<TestFolder>(); }
    void TearDown() override { folder.reset(); }
    std::string Path() const { return folder->Config("RemHostList.host"); }
    std::unique_ptr<TestFolder> folder;
};

TEST_F(HostListFile, ReadingRules) {
    struct Case {
        const char* name;
        std::string file;  // body after the section heading; "" with no file at all
        std::vector<std::string> texts;
        std::vector<uint32_t> ids;
    };
    std::string forty;
    for (int n = 0; n < 40; ++n) forty += "Client " + std::to_string(n) + "=10.0.1." + std::to_string(n + 1) + "\r\n";
    std::vector<std::string> first32;
    std::vector<uint32_t> ids32;
    for (int n = 0; n < 32; ++n) {
        first32.push_back("010.000.001." + std::string(n + 1 < 10 ? "00" : "0") + std::to_string(n + 1));
        ids32.push_back(static_cast<uint32_t>(n + 1));
    }
    const Case cases[] = {
        {"no file", "", {}, {}},
        {"normalised, host id is the last byte",
         "Client 0=192.168.1.20\r\nClient 1=10.0.0.7\r\n",
         {"192.168.001.020", "010.000.000.007"},
         {20, 7}},
        {"stops at the first gap",
         "Client 0=10.0.0.1\r\nClient 1=10.0.0.2\r\nClient 3=10.0.0.4\r\n",
         {"010.000.000.001", "010.000.000.002"},
         {1, 2}},
        {"same normalised text twice: the second is skipped",
         "Client 0=010.000.000.001\r\nClient 1=010.000.000.001\r\nClient 2=10.0.0.3\r\n",
         {"010.000.000.001", "010.000.000.003"},
         {1, 3}},
        {"the same address in another form is the same host",
         "Client 0=192.168.001.005\r\nClient 1=192.168.1.5\r\nClient 2=192.168.01.5\r\n",
         {"192.168.001.005"},
         {5}},
        {"short form, then normalised form",
         "Client 0=192.168.1.5\r\nClient 1=192.168.001.005\r\n",
         {"192.168.001.005"},
         {5}},
        {"an empty value ends the list",
         "Client 0=10.0.0.1\r\nClient 1=\r\nClient 2=10.0.0.3\r\n",
         {"010.000.000.001"},
         {1}},
        {"an overlong value ends the list",
         "Client 0=10.0.0.1\r\nClient 1=" + std::string(256, '1') + "\r\nClient 2=10.0.0.3\r\n",
         {"010.000.000.001"},
         {1}},
        {"values that are no host address are skipped",
         "Client 0=bogus\r\nClient 1=10.0.0.300\r\nClient 2=255.255.255.255\r\nClient 3=10.0.0\r\n"
         "Client 4=10.0.0.3\r\n",
         {"010.000.000.003"},
         {3}},
        {"forty keys: only the first 32", forty, first32, ids32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        if (!c.file.empty()) WriteText(Path(), "[CLIENT IP ADDRESSES]\r\n" + c.file);
        RemoteHostList list;
        list.ipTexts[31] = "left over";
        list.hostIds[31] = 99;
        ReadHostList(Path(), list);
        ASSERT_EQ(list.count, static_cast<int>(c.texts.size()));
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(list.ipTexts[i], c.texts[i]) << i;
            EXPECT_EQ(list.hostIds[i], c.ids[i]) << i;
        }
        for (size_t i = c.texts.size(); i < kMaxRemoteHosts; ++i) EXPECT_EQ(list.ipTexts[i], "") << i;
        if (c.texts.size() < kMaxRemoteHosts) {
            EXPECT_EQ(list.hostIds[31], 99u);  // ids are overwritten only for the entries read
        }
    }
}

TEST_F(HostListFile, WritingKeepsABackupAndAnEmptyListLeavesNoFile) {
    const RemoteHostList list = HostListOf({"010.000.000.001", "192.168.001.020"});
    WriteHostList(Path(), list);
    EXPECT_EQ(ReadText(Path()), "[CLIENT IP ADDRESSES]\r\nClient 0=010.000.000.001\r\nClient 1=192.168.001.020\r\n");
    RemoteHostList back;
    ReadHostList(Path(), back);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.hostIds[1], 20u);

    WriteHostList(Path(), RemoteHostList{});
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_EQ(ReadText(Path() + ".BAK"),
              "[CLIENT IP ADDRESSES]\r\nClient 0=010.000.000.001\r\nClient 1=192.168.001.020\r\n");
}

TEST(HostList, SendersAreFoundByTheirExactNormalisedText) {
    const RemoteHostList list = HostListOf({"127.000.000.002", "127.000.000.003"});
    EXPECT_EQ(HostPositionOf(list, "127.000.000.002"), 0);
    EXPECT_EQ(HostPositionOf(list, "127.000.000.003"), 1);
    EXPECT_EQ(HostPositionOf(list, "127.000.000.004"), -1);
    EXPECT_EQ(HostPositionOf(list, "127.0.0.2"), -1);
    RemoteHostList shortened = list;
    shortened.count = 1;  // entries beyond the count are not hosts
    EXPECT_EQ(HostPositionOf(shortened, "127.000.000.003"), -1);
}

TEST(HostList, AddressRuleOfTheHostManager) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.5", true},          {"192.168.001.008", true}, {"0.0.0.0", true},
        {"255.255.255.254", true},   {"10.0.0.300", false},     {"255.255.255.255", false},
        {"255.255.255.0255", false}, {"10.0.0", false},         {"10.0.0.5.6", false},
        {"10.0.0.a", false},         {"host", false},           {" 10.0.0.5", false},
        {"10.0.0.5 ", false},        {"10. 0.0.5", false},      {"   ", false},
        {"10..0.5", false},          {"-1.0.0.5", false},       {"1000.0.0.5", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsHostAddressText(text), valid) << "\"" << text << "\"";
}

TEST(HostList, EntryCheckCountsOnlyTheFilledCells) {
    std::vector<std::string> cells(32);
    cells[0] = "10.0.0.5";
    cells[2] = "10.0.0.300";
    cells[3] = "10.0.0.7";
    cells[5] = "letters";
    cells[6] = "255.255.255.255";
    cells[31] = "192.168.001.008";
    const HostEntryCheck check = CheckHostEntries(cells);
    EXPECT_EQ(check.accepted, (std::vector<std::string>{"10.0.0.5", "10.0.0.7", "192.168.001.008"}));
    EXPECT_EQ(check.invalidHosts, (std::vector<int>{2, 4, 5}));
}

}  // namespace
