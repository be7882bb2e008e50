// The waits run the wait pulse: every slice of a sleep, every round of a pumping wait, never
// nested and never on another thread.
#include "VexLibs/VexWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The pulse belongs to the user-interface thread, the thread of the application object.
class WaitPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "vexlibs_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override
    {
        SetWaitPulse(nullptr);
        app_.reset();
    }

private:
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(WaitPulseTest, SleepsAndPumpingWaitsRunThePulse) {
    int pulses = 0;
    SetWaitPulse([&pulses] { ++pulses; });
    SleepMs(0);
    EXPECT_EQ(pulses, 0) << "no wait, no pulse";
    SleepMs(1);
    EXPECT_EQ(pulses, 1);
    pulses = 0;
    SleepMs(70);  // slices of at most 20 ms
    EXPECT_GE(pulses, 4);
    pulses = 0;
    PumpingWait(5);
    EXPECT_GE(pulses, 1);
}

TEST_F(WaitPulseTest, APulseThatWaitsIsNotReentered) {
    int depth = 0, deepest = 0, pulses = 0;
    SetWaitPulse([&] {
        ++pulses;
        deepest = std::max(deepest, ++depth);
        SleepMs(1);
        --depth;
    });
    SleepMs(3);
    EXPECT_EQ(deepest, 1);
    EXPECT_GE(pulses, 1);
}

TEST_F(WaitPulseTest, WaitsOfOtherThreadsDoNotRunIt) {
    int pulses = 0;
    SetWaitPulse([&pulses] { ++pulses; });
    std::thread other([] { SleepMs(5); });
    other.join();
    EXPECT_EQ(pulses, 0);
}

}  // namespace
