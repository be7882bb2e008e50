#include "tools/TrendHistory.h"

#include "Common/box/boxclass.h"
#include "Common/trends/ui/BoxTrends.h"

#include <cmath>

namespace {

bitsyncentrystruct LockedEntry(int slot) {
    bitsyncentrystruct entry;
    entry.state = kStateLock;
    entry.linkAnalysisWanted = true;
    entry.setup.BitRate = 1000000;
    entry.setup.BitsPerFrame = 8192;
    entry.setup.FspOptionInstalled = slot == 0;
    entry.setup.UsingFsp = slot == 0;
    entry.setup.BerTestingEnabled = slot != 0;
    entry.status.clockcount = 1000000;
    entry.status.framesynclocked = 1;
    return entry;
}

}  // namespace

void FeedTrendHistory(BoxTrends& trends, int minutes, int64_t nowUtcMs) {
    const int seconds = minutes * 60;
    const int64_t startMs = nowUtcMs - static_cast<int64_t>(seconds) * 1000;
    int64_t clockMs = startMs;
    trends.SetClocks([&clockMs] { return clockMs; }, [&clockMs] { return clockMs; });
    BoxEntryArray box{};
    for (int second = 0; second < seconds; ++second) {
        clockMs = startMs + static_cast<int64_t>(second) * 1000;
        // The status records stop for 20 s two thirds of the way: a gap on every page.
        if (second >= seconds * 2 / 3 && second < seconds * 2 / 3 + 20) continue;
        const double t = second / 60.0;
        for (int slot = 0; slot < 4; ++slot) {
            bitsyncentrystruct entry = LockedEntry(slot);
            bitsyncstatusstruct& status = entry.status;
            status.esno = 14.0 - 2.5 * slot + 1.5 * std::sin(t * 1.3 + slot) + 0.3 * std::sin(second * 0.7);
            status.offsetfrequency = -120.0 + 40.0 * slot + 15.0 * std::sin(t * 0.8 + slot);
            status.signalvoltage = 1.8 - 0.2 * slot + 0.05 * std::sin(t * 2.0);
            status.errorcount = static_cast<uint32_t>(std::pow(10.0, 1.0 + slot + std::sin(t + slot)));
            status.fspcount = static_cast<int16_t>(122 + (second % 7 == 0 ? -3 : 0));
            // Bitsync 2 fades half way: Es/No drops, the lock goes to search, frame sync is lost.
            if (slot == 1 && second > seconds / 2 && second < seconds / 2 + 25) {
                status.esno -= 8.0;
                entry.state = second < seconds / 2 + 10 ? kStateLockNoQuality : kStateSearch;
            }
            // Bitsync 1 loses its frame sync for 15 s a third of the way.
            if (slot == 0 && second > seconds / 3 && second < seconds / 3 + 15) {
                status.framesynclocked = 0;
                status.fspcount = 0;
            }
            // Bitsync 4 loses its signal for 40 s: no clock, no readouts.
            if (slot == 3 && second > seconds / 4 && second < seconds / 4 + 40) {
                entry.state = kStateNoClkNoSig;
                status.esno = std::nan("");
                status.offsetfrequency = std::nan("");
                status.signalvoltage = std::nan("");
                status.clockcount = 0;
            }
            box[static_cast<std::size_t>(slot)] = entry;
        }
        trends.TakeRecord("local", box, 4);
    }
    trends.SetClocks({}, {});
}
