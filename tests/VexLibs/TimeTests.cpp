// The time scale (seconds into the year, day counted from 1) and the clock that stamps log lines.
#include "VexLibs/VexTimeUnit.h"

#include "VexLibs/PlatformConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(TimeScale, DayOfYear)
{
    struct Case {
        int year, month, day, expected;
    };
    const Case cases[] = {
        {2024, 3, 1, 61}, {2023, 3, 1, 60}, {2100, 3, 1, 61},  // every fourth year is a leap year
        {2023, 2, 30, 32},                                       // day beyond February's length
        {2024, 2, 29, 60}, {2023, 4, 31, 91},                    // 31 April is taken as 1 April
        {2023, 13, 5, 5},                                        // month beyond 12 is January
        {2023, 12, 31, 365}, {2024, 12, 31, 366}, {2023, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected);
    }
}

TEST(TimeScale, SplitSeconds)
{
    struct Case {
        double value;
        bool ok;
        int day, hours, minutes;
        double seconds;
    };
    const Case cases[] = {
        {86400.5, true, 1, 0, 0, 0.5},
        {86400 + 23 * 3600 + 59 * 60 + 59.25, true, 1, 23, 59, 59.25},
        {31708800, true, 367, 0, 0, 0},
        {-1, false, 0, 0, 0, 0},
        {31708800.5, false, 0, 0, 0, 0},
        {std::nan(""), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int day = -9, hours = -9, minutes = -9;
        double seconds = -9;
        EXPECT_EQ(SplitSeconds(c.value, day, hours, minutes, seconds), c.ok);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_NEAR(seconds, c.seconds, 1e-9);
    }
}

TEST(TimeScale, SecondsIntoYearFollowsTheLocalClock)
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const double expected = DayOfYear(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400.0 +
                            local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    EXPECT_NEAR(SecondsIntoYear(), expected, 2.0);
    EXPECT_GE(SecondsIntoYear(), 86400.0);
}

TEST(TimeClass, SetTimeClampsAndKeepsThePreviousValue)
{
    Ctimeclass t;
    t.SetTime(1000);
    EXPECT_TRUE(t.Valid());
    t.SetTime(-5);
    EXPECT_FALSE(t.Valid());
    EXPECT_EQ(t.CurrentTime(), 0.0);
    EXPECT_EQ(t.PreviousTime(), 1000.0);
    t.SetTime(4e7);
    EXPECT_FALSE(t.Valid());
    EXPECT_EQ(t.CurrentTime(), kMaxSecondsIntoYear);
}

TEST(TimerClass, RunsFromRebaseAndReportsBusyLock)
{
    Ctimerclass clock;
    const double first = clock.GetTime();
    EXPECT_NEAR(first, SecondsIntoYear(), 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double second = clock.GetTime();
    EXPECT_GT(second - first, 0.015);

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        clock.Lock().lock();
        locked.set_value();
        release.get_future().wait();
        clock.Lock().unlock();
    });
    locked.get_future().wait();
    EXPECT_EQ(clock.GetTime(), -1.0);
    release.set_value();
    holder.join();
    EXPECT_GT(clock.GetTime(), 0.0);
}

}  // namespace
