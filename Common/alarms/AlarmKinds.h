#pragma once
// What can raise an alarm, how grave each is, and the states an alarm goes through.
//
// Kinds: seven per bitsync and one per host. Severity follows what the operator loses:
//   high    the data is gone or cannot be seen: bitsync lock lost, frame-sync lock lost (FSP
//           mode: bits flow but no frame is found), card ERROR (the card does not answer or
//           reports nonsense), host stale (nothing of that host can be trusted any more)
//   medium  the data comes but is degraded: Es/No low, BER high
//   low     an early sign of trouble before data suffers: offset frequency out of its band,
//           signal voltage low
//
// States, as alarm handling in the field has them:
//   normal                   the condition is not there (or cleared and acknowledged)
//   active unacknowledged    the condition is there and no one has acknowledged it yet
//   active acknowledged      the condition is there, an operator has acknowledged it
//   cleared unacknowledged   the condition went away before anyone acknowledged it: the alarm
//                            stays (latches) until acknowledged
// Shelving takes an alarm out of the sound and the active count for a while; it is kept apart
// from the state (AlarmSet.h).
#include <cstdint>

enum class AlarmKind : uint8_t {
    EsNoLow,
    BerHigh,
    OffsetFrequency,
    SignalVoltageLow,
    BitsyncLockLost,
    FrameSyncLockLost,
    CardError,
    HostStale,
};
inline constexpr int kAlarmKindCount = 8;
// The first seven kinds belong to a bitsync; HostStale to a host.
inline constexpr int kBitsyncAlarmKindCount = 7;

enum class AlarmSeverity : uint8_t { High, Medium, Low };

enum class AlarmState : uint8_t { Normal, ActiveUnacknowledged, ActiveAcknowledged, ClearedUnacknowledged };

struct AlarmKindInfo {
    const char* key;   // the kind's name in the limits file and the journal: "EsNoLow"
    const char* text;  // as the alarm window shows it: "Es/No low"
    AlarmSeverity severity;
    const char* unit;  // of its value: "dB", "", "Hz", "V"; "" for kinds without a value
    bool hasValue;     // a limit on a readout (with dead band) rather than a state
};

const AlarmKindInfo& AlarmKindInfoOf(AlarmKind kind);
inline AlarmKind AlarmKindAt(int index) { return static_cast<AlarmKind>(index); }
inline int AlarmKindIndex(AlarmKind kind) { return static_cast<int>(kind); }

// "high", "medium", "low"
const char* AlarmSeverityText(AlarmSeverity severity);
// The severity colours of the alarm list, 0xRRGGBB: red, orange, yellow.
uint32_t AlarmSeverityColor(AlarmSeverity severity);
// The colour of a shelved alarm in the list (grey), 0xRRGGBB.
inline constexpr uint32_t kShelvedAlarmColor = 0x808080;
// "normal", "active unacknowledged", "active acknowledged", "cleared unacknowledged"
const char* AlarmStateText(AlarmState state);
inline bool AlarmActive(AlarmState state) {
    return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ActiveAcknowledged;
}
inline bool AlarmUnacknowledged(AlarmState state) {
    return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ClearedUnacknowledged;
}
