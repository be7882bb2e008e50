#pragma once
// Records of a box as the trend tests feed them: one bitsync entry with chosen readouts and lock
// states, a box of such entries, and times on a fixed UTC day.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>

namespace trendtest {

// 2024-05-01T14:32:05.000Z
inline constexpr int64_t kNoonMs = 1714573925000LL;

struct EntryValues {
    double esno = 12.5;
    double offset = -250.0;
    double voltage = 1.25;
    uint32_t clocks = 1000000;
    uint32_t errors = 10;
    bool fsp = false;
    bool frameLocked = false;
    int16_t fspCount = 0;
    bitsyncstate state = kStateLock;
};

inline bitsyncentrystruct Entry(const EntryValues& v = {}) {
    bitsyncentrystruct entry;
    entry.state = v.state;
    entry.linkAnalysisWanted = true;
    entry.status.esno = v.esno;
    entry.status.offsetfrequency = v.offset;
    entry.status.signalvoltage = v.voltage;
    entry.status.clockcount = v.clocks;
    entry.status.errorcount = v.errors;
    entry.status.framesynclocked = v.frameLocked ? 1 : 0;
    entry.status.fspcount = v.fspCount;
    entry.setup.BerTestingEnabled = true;
    entry.setup.FspOptionInstalled = v.fsp;
    entry.setup.UsingFsp = v.fsp;
    entry.setup.BitRate = 1000000;
    entry.setup.BitsPerFrame = 8000;
    return entry;
}

inline std::array<bitsyncentrystruct, 4> Box(const EntryValues& v = {}) {
    std::array<bitsyncentrystruct, 4> box;
    box.fill(Entry(v));
    return box;
}

inline constexpr std::array<bool, 4> kAllCurrent{true, true, true, true};

}  // namespace trendtest
