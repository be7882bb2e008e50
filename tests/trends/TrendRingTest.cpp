// The ring of a bitsync's samples: its bounds in count and age, time order under clock steps,
// span and nearest-sample look-ups; and the store's one sample per second of installed slots.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendRing.h"
#include "Common/trends/TrendStore.h"
#include "tests/support/LogFolderTest.h"
#include "tests/trends/TrendTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using trendtest::kNoonMs;

TrendSample At(int64_t ms, float esno = 10) {
    TrendSample sample;
    sample.utcMs = ms;
    sample.Set(TrendQuantity::EsNo, esno);
    return sample;
}

std::pair<std::size_t, std::size_t> Range(std::size_t first, std::size_t last) { return {first, last}; }

TEST(TrendRing, KeepsTheLastHourWholeAndTenSecondBucketsForTheRestOfTheDay) {
    TrendRing ring;
    const int64_t seconds = 25 * 3600 + 7;
    for (int64_t i = 0; i < seconds; ++i) ring.Append(At(kNoonMs + i * 1000, static_cast<float>(i % 100)));
    const int64_t newest = ring.Newest().utcMs;

    EXPECT_LE(ring.Size(), kTrendMaxSamplesPerBitsync);
    EXPECT_LE(ring.At(0).utcMs, newest - kTrendFullResolutionMs) << "the whole last hour at full resolution";
    for (std::size_t i = 1; i < ring.Size(); ++i) ASSERT_EQ(ring.At(i).utcMs - ring.At(i - 1).utcMs, 1000);

    const std::vector<TrendBucket> buckets = ring.Buckets(kNoonMs - kTrendKeepMs, newest);
    ASSERT_FALSE(buckets.empty());
    EXPECT_GT(buckets.front().startMs + kTrendBucketMs, newest - kTrendKeepMs) << "nothing older than a day";
    EXPECT_LE(buckets.front().startMs, newest - kTrendKeepMs);
    EXPECT_EQ(buckets.back().startMs + kTrendBucketMs, ring.At(0).utcMs) << "the tiers meet without a hole";
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        ASSERT_EQ(buckets[i].startMs % kTrendBucketMs, 0);
        if (i > 0) {
            ASSERT_EQ(buckets[i].startMs - buckets[i - 1].startMs, kTrendBucketMs);
        }
        ASSERT_EQ(buckets[i].samples, 10);
    }
    EXPECT_EQ(ring.BucketCount(), buckets.size());
}

TEST(TrendRing, SamplesOlderThanADayAgeOutWhateverTheirCount) {
    TrendRing ring;
    for (int i = 0; i < 30; ++i) ring.Append(At(kNoonMs + i * 3600'000LL));  // hourly for 29 hours
    // 24 hours back from the newest, both ends kept: the newest two within the last hour, both
    // ends of it included, and 23 buckets of one sample each.
    EXPECT_EQ(ring.Size(), 2u);
    const std::vector<TrendBucket> buckets = ring.Buckets(0, ring.Newest().utcMs);
    ASSERT_EQ(buckets.size(), 23u);
    // The samples lie 5 s into their buckets.
    EXPECT_EQ(buckets.front().startMs, ring.Newest().utcMs - kTrendKeepMs - 5000);
    EXPECT_EQ(buckets.front().samples, 1);
    EXPECT_EQ(ring.OldestMs(), buckets.front().startMs);
}

TEST(TrendRing, ABucketKeepsTheLowestHighestAndMeanValueAndTheLeastLockedStates) {
    // Ten seconds of Es/No 1..10 with a one-second loss of lock and of frame sync, an offset
    // that stays the same, a voltage measured in one second only and a BER never measured.
    TrendRing ring;
    const int64_t start = kNoonMs - kNoonMs % kTrendBucketMs;
    for (int i = 0; i < 10; ++i) {
        TrendSample sample = At(start + i * 1000, static_cast<float>(i + 1));
        sample.Set(TrendQuantity::OffsetFrequency, -250.5);
        if (i == 3) sample.Set(TrendQuantity::SignalVoltage, 1.25);
        sample.bitsyncState = static_cast<int8_t>(i == 6 ? kStateSearch : kStateLock);
        sample.frameSync = static_cast<int8_t>(i == 7 ? 0 : 1);
        ring.Append(sample);
    }
    ring.Append(At(start + kTrendFullResolutionMs + kTrendBucketMs));  // an hour on: the ten are one bucket
    const std::vector<TrendBucket> buckets = ring.Buckets(0, start + kTrendBucketMs);
    ASSERT_EQ(buckets.size(), 1u);
    const TrendBucket& b = buckets[0];
    EXPECT_EQ(b.startMs, start);
    EXPECT_EQ(b.samples, 10);
    EXPECT_EQ(b.Low(TrendQuantity::EsNo), 1.0f);
    EXPECT_EQ(b.High(TrendQuantity::EsNo), 10.0f);
    EXPECT_NEAR(b.Mean(TrendQuantity::EsNo), 5.5, 9.0 / 510 + 1e-5);  // the mean is kept within 1/510 of the range
    EXPECT_EQ(b.Low(TrendQuantity::OffsetFrequency), -250.5f);
    EXPECT_EQ(b.Mean(TrendQuantity::OffsetFrequency), -250.5f);
    EXPECT_EQ(b.High(TrendQuantity::SignalVoltage), 1.25f);
    EXPECT_EQ(b.Mean(TrendQuantity::SignalVoltage), 1.25f);
    EXPECT_FALSE(b.Has(TrendQuantity::Ber)) << "not measured: a gap, never a zero";
    EXPECT_EQ(b.bitsyncState, kStateSearch);
    EXPECT_EQ(b.frameSync, 0);

    // The readout at a time of the bucket is its mean values.
    const TrendSample* readout = ring.Nearest(start + 4321, 1500);
    ASSERT_NE(readout, nullptr);
    EXPECT_NEAR(readout->Value(TrendQuantity::EsNo), 5.5, 9.0 / 510 + 1e-5);  // the mean is kept within 1/510 of the range
    EXPECT_EQ(readout->bitsyncState, kStateSearch);
    EXPECT_EQ(ring.Nearest(start + 30'000, 1500), nullptr) << "no bucket, no sample there";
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

TEST(TrendRing, ASampleComesBackAsItWasTaken) {
    // The ring keeps a sample's time in 48 bits: times around the 32-bit boundaries and far from
    // 1970 come back whole, with every value, state and the slot.
    const int64_t times[] = {-(int64_t{1} << 40), -1, 0, (int64_t{1} << 32) - 1, int64_t{1} << 32, kNoonMs,
                             (int64_t{1} << 47) - 1};
    for (const int64_t ms : times) {
        TrendSample sample = At(ms, -3.5f);
        sample.Set(TrendQuantity::Ber, 1e-7);
        sample.Set(TrendQuantity::SignalVoltage, 1.25);
        sample.bitsyncState = 2;
        sample.frameSync = 0;
        sample.slot = 3;
        TrendRing ring;
        ring.Append(sample);
        for (const TrendSample& back : {ring.At(0), ring.Newest(), *ring.Nearest(ms + 400, 500)}) {
            EXPECT_EQ(back.utcMs, ms);
            EXPECT_EQ(back.Value(TrendQuantity::EsNo), -3.5f) << ms;
            EXPECT_EQ(back.Value(TrendQuantity::Ber), 1e-7f) << ms;
            EXPECT_EQ(back.Value(TrendQuantity::SignalVoltage), 1.25f) << ms;
            EXPECT_TRUE(std::isnan(back.Value(TrendQuantity::FspRate))) << ms;
            EXPECT_EQ(back.bitsyncState, 2) << ms;
            EXPECT_EQ(back.frameSync, 0) << ms;
            EXPECT_EQ(back.slot, 3) << ms;
        }
        EXPECT_EQ(ring.Span(ms, ms), Range(0, 1)) << ms;
    }
}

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
