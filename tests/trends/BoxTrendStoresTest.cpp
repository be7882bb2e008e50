// The stores a program keeps per box it hears of: the host's one box keeps its samples when its
// address comes late, a remote's hosts each get their own, and a host dropped from the list takes
// its samples along (its recording stays on disk).
#include "Common/trends/BoxTrendStores.h"
#include "tests/support/LogFolderTest.h"
#include "tests/trends/TrendTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using trendtest::kNoonMs;

class BoxTrendStoresTest : public LogFolderTest {
protected:
    // Stores recording in the test's folder, on the test's clock.
    std::unique_ptr<BoxTrendStores> MakeStores() {
        auto stores = std::make_unique<BoxTrendStores>(dir_ + "/Trends");
        stores->SetClocks([this] { return utcMs; }, [this] { return utcMs - kNoonMs; });
        return stores;
    }
    // One look a second later than the last.
    void NextSecond() { utcMs += 1000; }

    int64_t utcMs = kNoonMs;
};

TEST_F(BoxTrendStoresTest, TheHostsBoxKeepsItsSamplesWhenItsAddressComesLate) {
    const auto stores = MakeStores();
    BoxTrendStores& host = *stores;
    host.TakeHostBox("0.0.0.0", trendtest::Box(), 2, trendtest::kAllCurrent);
    NextSecond();
    host.TakeHostBox("127.0.0.1", trendtest::Box(), 2, trendtest::kAllCurrent);

    EXPECT_EQ(host.Store("0.0.0.0"), nullptr);
    const TrendStore* store = host.Store("127.0.0.1");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Ring(0).Size(), 2u);
    EXPECT_EQ(store->Ring(2).Size(), 0u);  // not installed
    EXPECT_EQ(store->Recorder().Host(), "127.0.0.1");
}

TEST_F(BoxTrendStoresTest, EachHostHasItsStoreAndADroppedHostTakesItsSamples) {
    const auto stores = MakeStores();
    BoxTrendStores& remote = *stores;
    EXPECT_TRUE(remote.TakeRecord("10.0.0.7", trendtest::Box(), 4));
    EXPECT_TRUE(remote.TakeRecord("10.0.0.8", trendtest::Box(), 1));
    NextSecond();
    EXPECT_FALSE(remote.TakeRecord("10.0.0.7", trendtest::Box(), 4));

    ASSERT_NE(remote.Store("10.0.0.7"), nullptr);
    EXPECT_EQ(remote.Store("10.0.0.7")->Ring(3).Size(), 2u);
    EXPECT_EQ(remote.Store("10.0.0.8")->Ring(0).Size(), 1u);

    EXPECT_FALSE(remote.KeepOnly({"10.0.0.7", "10.0.0.8"}, "10.0.0.8"));
    EXPECT_TRUE(remote.KeepOnly({"10.0.0.7"}, "10.0.0.8"));
    EXPECT_EQ(remote.Store("10.0.0.8"), nullptr);
    EXPECT_NE(remote.Store("10.0.0.7"), nullptr);
    EXPECT_FALSE(remote.KeepOnly({}, "10.0.0.8"));  // the shown host was already gone
    EXPECT_TRUE(remote.Empty());
}

}  // namespace
