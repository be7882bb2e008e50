// The host's configuration file.
#include "HostApp/HostConfigFile.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>


using namespace tarntest;

namespace {

// Checks reading and writing of the host's configuration file against real files in a test folder.
// The read cases preset the values, read one file text each and compare the bitsync count, the
// RS-232 flag and the return value; the write test compares whole file contents.
struct HostConfigCountCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    int expectedCount;
    bool expectedCom;
};
class HostConfigRead : public ::testing::TestWithParam<HostConfigCountCase> {};

TEST_P(HostConfigRead, CountIsClampedAndMissingKeysKeepTheirValues) {
    TestFolder folder;
    const HostConfigCountCase& c = GetParam();
    if (c.fileText) WriteText(HostConfigPath(), c.fileText);
    HostConfigValues values;
    // Starts at 3 so that an expected 0 proves the read replaced the count, even when there is no
    // file.
    values.bitsyncCount = 3;
    values.comVia232 = false;
    // The result tells only whether a file was there: a bad number such as 2x still returns true.
    EXPECT_EQ(ReadHostConfigFile(HostConfigPath(), values), c.fileText != nullptr);
    EXPECT_EQ(values.bitsyncCount, c.expectedCount);
    EXPECT_EQ(values.comVia232, c.expectedCom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostConfigRead,
    ::testing::Values(HostConfigCountCase{"no_file", nullptr, 0, false},
                      HostConfigCountCase{"seven_is_four", "[Common Area]\r\nNum Bitsyncs=7\r\n", 4, false},
                      HostConfigCountCase{"minus_two_is_zero", "[Common Area]\r\nNum Bitsyncs=-2\r\n", 0, false},
                      HostConfigCountCase{"three_and_rs232", "[Common Area]\r\nNum Bitsyncs=3\r\ngComVia232=YES\r\n", 3, true},
                      HostConfigCountCase{"not_a_number", "[Common Area]\r\nNum Bitsyncs=2x\r\n", 0, false},
                      HostConfigCountCase{"lower_case_yes_is_no", "[common area]\nnum bitsyncs=1\ngcomvia232=yes\n", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostConfigWrite, HoldsExactlyTheTwoKeysAndKeepsTheOldFileAsBak) {
    TestFolder folder;
    const std::string old = "[Common Area]\r\nNum Bitsyncs=1\r\nStale=1\r\n[Other]\r\nx=y\r\n";
    WriteText(HostConfigPath(), old);
    WriteHostConfigFile(HostConfigPath(), HostConfigValues{4, true});
    // Stale and [Other] survive only in the backup, since the new file is not merged with the old.
    EXPECT_EQ(ReadText(HostConfigPath() + ".BAK"), old);
    EXPECT_EQ(ReadText(HostConfigPath()), "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=YES\r\n");
}

}  // namespace
