// A box's slot as metrics: a value is absent exactly where the trends leave a gap, and the
// lock follows the state.
#include "Common/metrics/MetricsSnapshot.h"
#include "Common/model/BitsyncTables.h"
#include "Common/trends/TrendSample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares MetricsBitsyncOf with TrendSampleOf on the same slot: where the trend holds NaN the
// metric must have no value, and elsewhere the two must agree as floats. Entry builds a locked
// slot, defaults first because the fields set afterwards overwrite them, and the cases then switch
// off the conditions a value depends on. The second test walks the state numbers to see which give
// a lock, no lock or nothing.
bitsyncentrystruct Entry(bool berTest, bool fsp, uint32_t clocks, double esno)
{
    bitsyncentrystruct entry;
    SetDefaultBitsyncSetup(0, entry.setup);
    entry.state = kStateLock;
    entry.setup.BerTestingEnabled = berTest;
    entry.setup.FspOptionInstalled = fsp;
    entry.setup.UsingFsp = fsp;
    entry.status.clockcount = clocks;
    entry.status.errorcount = 3;
    entry.status.esno = esno;
    entry.status.offsetfrequency = -1250.5;
    entry.status.signalvoltage = 0.85;
    entry.status.fspcount = -1;  // 65535 as the card means it
    entry.status.framesynclocked = 1;
    return entry;
}

TEST(MetricsBitsyncOf, IsAbsentExactlyWhereTheTrendsLeaveAGap)
{
    struct Case {
        const char* what;
        bitsyncentrystruct entry;
        bool current;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With zero clocks the bit error ratio would be 3 divided by 0, so that case needs a gap even
    // though the BER test is on.
    const Case cases[] = {
        {"everything measured", Entry(true, true, 4000000, 12.5), true},
        {"readouts not read lately", Entry(true, true, 4000000, 12.5), false},
        {"BER test off", Entry(false, false, 4000000, 12.5), true},
        {"no clocks counted", Entry(true, false, 0, 12.5), true},
        {"a Nan readout", Entry(true, false, 4000000, nan), true},
    };
    // Pointers to members let one loop check all six fields. A quantity added to both sides is
    // compared only once it is listed here.
    const std::pair<TrendQuantity, std::optional<double> MetricsBitsync::*> pairs[] = {
        {TrendQuantity::EsNo, &MetricsBitsync::esnoDb},
        {TrendQuantity::Ber, &MetricsBitsync::bitErrorRatio},
        {TrendQuantity::FspRate, &MetricsBitsync::fspRate},
        {TrendQuantity::ExpectedFspRate, &MetricsBitsync::expectedFspRate},
        {TrendQuantity::OffsetFrequency, &MetricsBitsync::offsetFrequencyHz},
        {TrendQuantity::SignalVoltage, &MetricsBitsync::signalVolts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The slot index counts from 0 and the metric's number from 1, so index 2 must come out as
        // bitsync 3.
        const MetricsBitsync metrics = MetricsBitsyncOf(c.entry, 2, c.current);
        const TrendSample sample = TrendSampleOf(c.entry, 2, 0, c.current);
        EXPECT_EQ(metrics.bitsync, 3);
        for (const auto& [quantity, field] : pairs) {
            const float trend = sample.Value(quantity);
            const std::optional<double>& value = metrics.*field;
            EXPECT_EQ(value.has_value(), !std::isnan(trend)) << static_cast<int>(quantity);
            if (value) {
                // The trend is stored as a float, so the metric's double is narrowed before the
                // comparison.
                EXPECT_FLOAT_EQ(static_cast<float>(*value), trend) << static_cast<int>(quantity);
            }
        }
        // The trend marks an unknown frame-sync lock with a negative number, not with NaN.
        EXPECT_EQ(metrics.frameSyncLock.has_value(), sample.frameSync >= 0);
        // The counts behind the readouts go with them; the error count only with the BER test.
        EXPECT_EQ(metrics.clockCount.has_value(), c.current);
        EXPECT_EQ(metrics.errorCount.has_value(), c.current && c.entry.setup.BerTestingEnabled);
        // Expected in every case, so the bit rate must not depend on the readouts being current.
        EXPECT_EQ(metrics.bitRate, 2000000.0);
    }
    const MetricsBitsync full = MetricsBitsyncOf(Entry(true, true, 4000000, 12.5), 0, true);
    // 3 errors in 4000000 clocks are 7.5e-7.
    EXPECT_EQ(full.bitErrorRatio, 7.5e-7);
    EXPECT_EQ(full.fspRate, 65535.0);
    EXPECT_EQ(full.clockCount, 4000000u);
    EXPECT_EQ(full.errorCount, 3u);
}

TEST(MetricsBitsyncOf, TakesTheLockFromTheState)
{
    struct Case {
        bitsyncstate state;
        std::optional<bitsyncstate> metricState;
        std::optional<bool> lock;
    };
    // States 0 to 6 are passed on as they are; a number outside that range gives neither state nor
    // lock.
    const Case cases[] = {
        {0, 0, false},  {1, 1, false}, {2, 2, true},  {3, 3, true}, {4, 4, false},
        {5, 5, std::nullopt},  // DOES NOT EXIST: no lock to speak of
        {6, 6, true},
        {7, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        bitsyncentrystruct entry;
        entry.state = c.state;
        // Passes false for current, so state and lock must be there even without recent readouts.
        const MetricsBitsync metrics = MetricsBitsyncOf(entry, 0, false);
        EXPECT_EQ(metrics.state, c.metricState);
        EXPECT_EQ(metrics.bitsyncLock, c.lock);
    }
}

}  // namespace
