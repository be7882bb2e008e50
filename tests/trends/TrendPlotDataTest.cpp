// What the plots draw: lines broken at missing values and pauses (never drawn across or down to
// zero), bucketed spans that keep short dips, and lock-state runs with gaps.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendPlotData.h"
#include "tests/trends/TrendTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using trendtest::kNoonMs;

// A ring from a picture of one sample per second: a digit is an Es/No value, '-' a sample with
// no value, ' ' a second without a sample (the host stopped sending, the bitsync was removed).
TrendRing RingOf(const std::string& picture) {
    TrendRing ring;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == ' ') continue;
        TrendSample sample;
        sample.utcMs = kNoonMs + static_cast<int64_t>(i) * 1000;
        if (picture[i] != '-') sample.Set(TrendQuantity::EsNo, picture[i] - '0');
        sample.bitsyncState =
            picture[i] == '-' ? -1 : static_cast<int8_t>(picture[i] == '0' ? kStateSearch : kStateLock);
        ring.Append(sample);
    }
    return ring;
}

// The segments as a picture again: "[a,b,c][d]".
std::string Picture(const std::vector<TrendSegment>& segments) {
    std::string text;
    for (const TrendSegment& segment : segments) {
        text += '[';
        for (std::size_t i = 0; i < segment.size(); ++i) {
            if (i) text += ',';
            text += std::to_string(static_cast<int>(segment[i].value));
        }
        text += ']';
    }
    return text;
}

TEST(TrendPlotData, MissingValuesAndPausesBreakTheLine) {
    struct Case {
        const char* picture;
        const char* drawn;
    };
    const Case cases[] = {
        {"12345", "[1,2,3,4,5]"},
        {"12-45", "[1,2][4,5]"},     // a "Nan" readout
        {"12  45", "[1,2,4,5]"},     // two seconds without a sample: a late sample, one line
        {"12    45", "[1,2][4,5]"},  // four seconds: the host stopped sending
        {"-----", ""},               // nothing measured: nothing drawn, no zeros
        {"1-2-3", "[1][2][3]"},
    };
    for (const Case& c : cases) {
        const TrendRing ring = RingOf(c.picture);
        const auto segments = TrendLineSegments(ring, TrendQuantity::EsNo, kNoonMs, kNoonMs + 60'000);
        EXPECT_EQ(Picture(segments), c.drawn) << '"' << c.picture << '"';
    }
}

TEST(TrendPlotData, BucketsKeepTheLowestAndHighestValueAndTheirGaps) {
    // A long span drawn in 4 buckets of 10 s: a one-second dip to 1 stays on the line, and a
    // bucket with nothing measured is a gap.
    const std::string picture = std::string("5555515555") + "5555555555" + "----------" + "7777777777";
    const TrendRing ring = RingOf(picture);
    const auto segments = TrendLineSegments(ring, TrendQuantity::EsNo, kNoonMs, kNoonMs + 40'000, 4);
    EXPECT_EQ(Picture(segments), "[5,1,5][7]");
}

TEST(TrendPlotData, LockStatesRunUntilAGap) {
    const TrendRing ring = RingOf("9990099    99-9");
    const auto runs = TrendStateRuns(ring, TrendBand::Bitsync, kNoonMs, kNoonMs + 60'000);
    struct Expected {
        int64_t fromS, toS;
        int state;
    };
    const Expected expected[] = {
        {0, 3, kStateLock}, {3, 5, kStateSearch}, {5, 7, kStateLock}, {11, 13, kStateLock}, {14, 15, kStateLock},
    };
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].fromMs, kNoonMs + expected[i].fromS * 1000) << i;
        EXPECT_EQ(runs[i].toMs, kNoonMs + expected[i].toS * 1000) << i;
        EXPECT_EQ(runs[i].state, expected[i].state) << i;
    }
}

TEST(TrendPlotData, BucketedStatesShowTheLeastLockedStateOfEachBucket) {
    const TrendRing ring = RingOf(std::string("9999909999") + "9999999999");
    const auto runs = TrendStateRuns(ring, TrendBand::Bitsync, kNoonMs, kNoonMs + 20'000, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].state, kStateSearch);
    EXPECT_EQ(runs[1].state, kStateLock);
    EXPECT_EQ(runs[0].toMs, runs[1].fromMs);
}

// A day of one Es/No sample a second: a slow swing between 8 and 12, one second at 30 after
// three hours, one at -5 after ten, twenty minutes not measured after fifteen, and bitsync 1
// searching for one second after five hours.
TrendRing DayOfSamples(int64_t& newestMs) {
    TrendRing ring;
    const int64_t seconds = 24 * 3600;
    for (int64_t i = 0; i < seconds; ++i) {
        TrendSample sample;
        sample.utcMs = kNoonMs + i * 1000;
        double value = 10 + 2 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / (3 * 3600));
        if (i == 3 * 3600 + 17) value = 30;
        if (i == 10 * 3600 + 3) value = -5;
        if (i >= 15 * 3600 && i < 15 * 3600 + 1200) value = std::nan("");
        sample.Set(TrendQuantity::EsNo, value);
        sample.bitsyncState = static_cast<int8_t>(i == 5 * 3600 + 2 ? kStateSearch : kStateLock);
        ring.Append(sample);
    }
    newestMs = ring.Newest().utcMs;
    return ring;
}

TEST(TrendPlotData, TheDayPlotKeepsEveryExcursionOfTheOlderTierAndItsGaps) {
    int64_t newest = 0;
    const TrendRing ring = DayOfSamples(newest);
    ASSERT_GT(ring.BucketCount(), 8000u) << "most of the day is in 10 s buckets";
    const auto segments = TrendLineSegments(ring, TrendQuantity::EsNo, newest - kTrendKeepMs, newest);
    ASSERT_EQ(segments.size(), 2u) << "the twenty minutes not measured break the line";
    TrendPoint lowest{0, 1e9}, highest{0, -1e9};
    for (const TrendSegment& segment : segments) {
        for (const TrendPoint& point : segment) {
            if (point.value < lowest.value) lowest = point;
            if (point.value > highest.value) highest = point;
        }
    }
    EXPECT_EQ(highest.value, 30);
    EXPECT_NEAR(static_cast<double>(highest.ms), static_cast<double>(kNoonMs + (3 * 3600 + 17) * 1000), 10'000);
    EXPECT_EQ(lowest.value, -5);
    EXPECT_NEAR(static_cast<double>(lowest.ms), static_cast<double>(kNoonMs + (10 * 3600 + 3) * 1000), 10'000);
    EXPECT_NEAR(static_cast<double>(segments[1].front().ms), static_cast<double>(kNoonMs + (15 * 3600 + 1200) * 1000),
                10'000);

    // The one second of search stays on the bitsync band.
    const auto runs = TrendStateRuns(ring, TrendBand::Bitsync, newest - kTrendKeepMs, newest);
    const auto search = std::find_if(runs.begin(), runs.end(), [](const TrendRun& r) { return r.state == kStateSearch; });
    ASSERT_NE(search, runs.end());
    EXPECT_LE(search->fromMs, kNoonMs + (5 * 3600 + 2) * 1000);
    EXPECT_GT(search->toMs, kNoonMs + (5 * 3600 + 2) * 1000);
}

TEST(TrendPlotData, TheShortSpansDrawTheSamplesAsBefore) {
    // The last hour and five minutes of a day's ring draw exactly what a ring of only those
    // samples draws.
    int64_t newest = 0;
    const TrendRing day = DayOfSamples(newest);
    TrendRing hour;
    for (std::size_t i = 0; i < day.Size(); ++i) hour.Append(day.At(i));
    for (const int64_t span : {int64_t{5 * 60 * 1000}, kTrendFullResolutionMs}) {
        const auto fromDay = TrendLineSegments(day, TrendQuantity::EsNo, newest - span, newest);
        const auto fromHour = TrendLineSegments(hour, TrendQuantity::EsNo, newest - span, newest);
        ASSERT_EQ(fromDay.size(), fromHour.size()) << span;
        for (std::size_t i = 0; i < fromDay.size(); ++i) {
            ASSERT_EQ(fromDay[i].size(), fromHour[i].size()) << span;
            for (std::size_t j = 0; j < fromDay[i].size(); ++j) {
                EXPECT_EQ(fromDay[i][j].ms, fromHour[i][j].ms);
                EXPECT_EQ(fromDay[i][j].value, fromHour[i][j].value);
            }
        }
    }
}

}  // namespace
