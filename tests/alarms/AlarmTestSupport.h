#pragma once
// A box as the alarm tests look at it: four installed bitsyncs, locked, every readout current
// and well inside its limits, FSP mode with frame lock, BER testing without errors; times on a
// hand-driven clock from a fixed UTC noon.
#include "Common/alarms/AlarmSet.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace alarmtest {

// 2024-05-01T14:32:05.000Z
inline constexpr int64_t kNoonMs = 1714573925000LL;

inline AlarmTimes At(double seconds) {
    const int64_t ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    return {ms, kNoonMs + ms};
}

inline bitsyncentrystruct GoodEntry() {
    bitsyncentrystruct entry;
    entry.state = kStateLock;
    entry.status.esno = 12.0;
    entry.status.offsetfrequency = 100.0;
    entry.status.signalvoltage = 1.25;
    entry.status.clockcount = 1000000;
    entry.status.errorcount = 0;
    entry.status.prnlocked = 0;
    entry.status.framesynclocked = 1;
    entry.setup.BerTestingEnabled = true;
    entry.setup.FspOptionInstalled = true;
    entry.setup.UsingFsp = true;
    return entry;
}

inline AlarmInputs GoodBox() {
    AlarmInputs inputs;
    inputs.bitsyncCount = 4;
    inputs.entries.fill(GoodEntry());
    inputs.readoutsCurrent = {true, true, true, true};
    return inputs;
}

// The events of one kind of alarm of one slot.
inline std::vector<AlarmEvent> Of(const std::vector<AlarmEvent>& events, AlarmKind kind, int slot = 0) {
    std::vector<AlarmEvent> out;
    for (const AlarmEvent& event : events) {
        if (event.id.kind == kind && (kind == AlarmKind::HostStale || event.id.slot == slot)) out.push_back(event);
    }
    return out;
}

inline AlarmLimits WithPersistence(double seconds) {
    AlarmLimits limits;
    for (int position = kOwnBox; position < kAlarmPositions - 1; ++position) {
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kAlarmKindCount; ++kind) {
                limits.At(position, slot, AlarmKindAt(kind)).persistenceS = seconds;
            }
        }
    }
    return limits;
}

}  // namespace alarmtest
