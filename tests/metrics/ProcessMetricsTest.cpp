// The process's figures from /proc: the stat line's fields (with awkward command names and cut
// short), the boot time, and this test process itself.
#include "Common/metrics/ProcessMetrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Fields 3.. of a stat line: state, ppid ... utime (14) = 250, stime (15) = 50, starttime (22) =
// 12345, vsize (23) = 104857600, rss (24) = 2560 pages.
const std::string kTail =
    " S 1 100 100 0 -1 4194560 5000 0 0 0 250 50 0 0 20 0 4 0 12345 104857600 2560 18446744073709551615 1 1 0 0 0 0 0 "
    "4096 0 0 0 17 1 0 0 0 0 0\n";

TEST(ProcessMetrics, ReadsTheStatLine)
{
    ProcClock clock;
    clock.ticksPerSecond = 100;
    clock.pageBytes = 4096;
    clock.bootTimeSeconds = 1714500000;
    struct Case {
        std::string line;
        bool whole;
    };
    const Case cases[] = {
        {"4242 (TarnHost)" + kTail, true},
        {"4242 (Tarn Host) (x)" + kTail, true},  // blanks and parentheses in the command name
        {"4242 ())" + kTail, true},
        {"4242 (TarnHost) S 1 100", false},       // cut short: nothing made up
        {"no parenthesis at all", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProcessMetrics metrics = ParseProcStat(c.line, clock);
        if (!c.whole) {
            EXPECT_FALSE(metrics.cpuSeconds || metrics.startTimeSeconds || metrics.virtualBytes || metrics.residentBytes);
            continue;
        }
        EXPECT_EQ(metrics.cpuSeconds, 3.0);
        ASSERT_TRUE(metrics.startTimeSeconds);
        EXPECT_DOUBLE_EQ(*metrics.startTimeSeconds, 1714500123.45);
        EXPECT_EQ(metrics.virtualBytes, 104857600.0);
        EXPECT_EQ(metrics.residentBytes, 2560.0 * 4096);
    }
    clock.bootTimeSeconds.reset();
    EXPECT_FALSE(ParseProcStat("4242 (TarnHost)" + kTail, clock).startTimeSeconds);
}

TEST(ProcessMetrics, ReadsTheBootTime)
{
    EXPECT_EQ(ParseBootTime("cpu  1 2 3\nintr 5\nbtime 1714500000\nprocesses 9\n"), 1714500000.0);
    EXPECT_EQ(ParseBootTime("btime 1714500000"), 1714500000.0);
    EXPECT_FALSE(ParseBootTime("cpu 1\nbtime\n"));
    EXPECT_FALSE(ParseBootTime("cpu 1\nbtimex 5\n"));
    EXPECT_FALSE(ParseBootTime(""));
}

TEST(ProcessMetrics, ReadsThisProcess)
{
    const ProcessMetrics before = ReadProcessMetrics();
    const int extra = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(extra, 0);
    const ProcessMetrics after = ReadProcessMetrics();
    ::close(extra);

    ASSERT_TRUE(before.openFds && after.openFds && after.maxFds);
    EXPECT_EQ(*after.openFds, *before.openFds + 1);
    EXPECT_GE(*after.maxFds, *after.openFds);
    ASSERT_TRUE(after.residentBytes && after.virtualBytes && after.cpuSeconds && after.startTimeSeconds);
    EXPECT_GT(*after.residentBytes, 1 << 20);
    EXPECT_GT(*after.virtualBytes, *after.residentBytes);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(*after.startTimeSeconds, now + 1);
    EXPECT_GT(*after.startTimeSeconds, now - 3600);  // this test started less than an hour ago

    // A /proc that is not there gives no figures, not zeros.
    const ProcessMetrics none = ReadProcessMetrics("/nonexistent-proc");
    EXPECT_FALSE(none.cpuSeconds || none.residentBytes || none.openFds || none.startTimeSeconds);
}

}  // namespace
