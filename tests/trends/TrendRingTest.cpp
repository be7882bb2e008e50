// The ring of a bitsync's samples: its bounds in count and age, time order under clock steps,
// span and nearest-sample look-ups; and the store's one sample per second of installed slots.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendRing.h"
#include "Common/trends/TrendStore.h"
#include "tests/support/LogFolderTest.h"
#include "tests/trends/TrendTestSupport.h"

#include <gtest/gtest.h>

namespace {

using trendtest::kNoonMs;

TrendSample At(int64_t ms, float esno = 10) {
    TrendSample sample;
    sample.utcMs = ms;
    sample.Set(TrendQuantity::EsNo, esno);
    return sample;
}

std::pair<std::size_t, std::size_t> Range(std::size_t first, std::size_t last) { return {first, last}; }

TEST(TrendRing, HoldsAtMostADayOfOneSamplePerSecond) {
    TrendRing ring;
    const std::size_t extra = 500;
    for (std::size_t i = 0; i < kTrendMaxSamplesPerBitsync + extra; ++i) {
        ring.Append(At(kNoonMs + static_cast<int64_t>(i) * 1000));
    }
    EXPECT_EQ(ring.Size(), kTrendMaxSamplesPerBitsync);
    EXPECT_EQ(ring.At(0).utcMs, kNoonMs + static_cast<int64_t>(extra) * 1000);
    EXPECT_GE(ring.At(0).utcMs, ring.Newest().utcMs - kTrendKeepMs);
}

TEST(TrendRing, SamplesOlderThanADayAgeOutWhateverTheirCount) {
    TrendRing ring;
    for (int i = 0; i < 30; ++i) ring.Append(At(kNoonMs + i * 3600'000LL));  // hourly for 29 hours
    EXPECT_EQ(ring.Size(), 25u);  // 24 hours back from the newest, both ends kept
    EXPECT_EQ(ring.At(0).utcMs, ring.Newest().utcMs - kTrendKeepMs);
}

TEST(TrendRing, AClockStepBackHoldsOrRestartsTheTimeLine) {
    struct Case {
        const char* what;
        int64_t stepBackMs;
        TrendRing::Took took;
        std::size_t sizeAfter;
    };
    const Case cases[] = {
        {"the same millisecond again", 0, TrendRing::Took::OlderThanNewest, 3},
        {"a few seconds back", 5000, TrendRing::Took::OlderThanNewest, 3},
        {"just within the hold", kTrendClockStepRestartMs, TrendRing::Took::OlderThanNewest, 3},
        {"an hour back", 3600'000, TrendRing::Took::Restarted, 1},
    };
    for (const Case& c : cases) {
        TrendRing ring;
        for (int i = 0; i < 3; ++i) ring.Append(At(kNoonMs + i * 1000));
        const int64_t newest = ring.Newest().utcMs;
        EXPECT_EQ(ring.Append(At(newest - c.stepBackMs)), c.took) << c.what;
        EXPECT_EQ(ring.Size(), c.sizeAfter) << c.what;
        for (std::size_t i = 1; i < ring.Size(); ++i) EXPECT_LT(ring.At(i - 1).utcMs, ring.At(i).utcMs) << c.what;
    }
}

TEST(TrendRing, SpanAndNearestFindSamplesByTime) {
    TrendRing ring;
    for (int i = 0; i < 10; ++i) ring.Append(At(kNoonMs + i * 1000, static_cast<float>(i)));
    EXPECT_EQ(ring.Span(kNoonMs + 2000, kNoonMs + 4000), Range(2, 5));
    EXPECT_EQ(ring.Span(kNoonMs + 2500, kNoonMs + 2600), Range(3, 3));
    EXPECT_EQ(ring.Span(kNoonMs + 4000, kNoonMs + 2000), Range(0, 0));

    ASSERT_NE(ring.Nearest(kNoonMs + 3400, 1000), nullptr);
    EXPECT_EQ(ring.Nearest(kNoonMs + 3400, 1000)->utcMs, kNoonMs + 3000);
    EXPECT_EQ(ring.Nearest(kNoonMs + 3600, 1000)->utcMs, kNoonMs + 4000);
    EXPECT_EQ(ring.Nearest(kNoonMs + 20'000, 1000), nullptr) << "past the newest by more than the limit";
    EXPECT_EQ(ring.Nearest(kNoonMs - 2000, 1000), nullptr);
}

class TrendStoreTest : public LogFolderTest {};

TEST_F(TrendStoreTest, TakesOneSamplePerSecondOfEachInstalledSlot) {
    TrendStore store(dir_ + "/Trends", "10.0.0.5");
    const auto box = trendtest::Box();
    // Four run-loop ticks a second for five seconds, with two bitsyncs installed.
    for (int tick = 0; tick < 20; ++tick) {
        store.Take(box, 2, trendtest::kAllCurrent, kNoonMs + tick * 250, tick * 250);
    }
    EXPECT_EQ(store.Ring(0).Size(), 5u);
    EXPECT_EQ(store.Ring(1).Size(), 5u);
    EXPECT_TRUE(store.Ring(2).Empty());
    EXPECT_FALSE(store.SlotHasTrend(2));
    EXPECT_EQ(store.NewestMs(), kNoonMs + 4000);

    // Bitsync 2 removed: it takes no more samples but keeps its trend for the window.
    store.Take(box, 1, trendtest::kAllCurrent, kNoonMs + 6000, 6000);
    EXPECT_EQ(store.Ring(1).Size(), 5u);
    EXPECT_TRUE(store.SlotHasTrend(1));
    EXPECT_EQ(store.Ring(0).Size(), 6u);
}

TEST_F(TrendStoreTest, AClockStepBackIsLoggedOnceAndTheRecordingKeepsItsSamples) {
    TrendStore store(dir_ + "/Trends", "10.0.0.5");
    const auto box = trendtest::Box();
    const size_t mark = Mark();
    store.Take(box, 1, trendtest::kAllCurrent, kNoonMs + 10'000, 0);
    for (int i = 0; i < 3; ++i) store.Take(box, 1, trendtest::kAllCurrent, kNoonMs + i * 1000, 1000 + i * 1000);
    EXPECT_EQ(store.Ring(0).Size(), 1u);
    EXPECT_EQ(Lines(mark, "clock stepped back").size(), 1u);
    ASSERT_TRUE(store.Recorder().Flush());
}

}  // namespace
