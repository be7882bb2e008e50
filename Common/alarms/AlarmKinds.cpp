/*
 * Holds one fixed table row per alarm kind and turns severities and states into their texts and
 * colours. The lookups depend on nothing but their argument, and a value outside its enum gets a
 * fixed answer instead of an invalid read.
 */
#include "Common/alarms/AlarmKinds.h"

#include <array>

namespace {

// In the order of AlarmKind, because AlarmKindInfoOf indexes by the enum's number: a row out of
// place would give a kind another one's name and severity.
constexpr std::array<AlarmKindInfo, kAlarmKindCount> kKinds = {{
    {"EsNoLow", "Es/No low", AlarmSeverity::Medium, "dB", true},
    {"BerHigh", "BER high", AlarmSeverity::Medium, "", true},
    {"OffsetFrequency", "Offset frequency out of band", AlarmSeverity::Low, "Hz", true},
    {"SignalVoltageLow", "Signal voltage low", AlarmSeverity::Low, "V", true},
    {"BitsyncLockLost", "Bitsync lock lost", AlarmSeverity::High, "", false},
    {"FrameSyncLockLost", "Frame-sync lock lost", AlarmSeverity::High, "", false},
    {"CardError", "Card ERROR", AlarmSeverity::High, "", false},
    {"HostStale", "Host stale", AlarmSeverity::High, "", false},
}};

}  // namespace

const AlarmKindInfo& AlarmKindInfoOf(AlarmKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // A number past the table reads the last row, so the returned reference is valid for whatever
    // was cast to AlarmKind.
    return kKinds[index < kKinds.size() ? index : kKinds.size() - 1];
}

const char* AlarmSeverityText(AlarmSeverity severity) {
    switch (severity) {
    case AlarmSeverity::High: return "high";
    case AlarmSeverity::Medium: return "medium";
    case AlarmSeverity::Low: return "low";
    }
    return "high";
}

uint32_t AlarmSeverityColor(AlarmSeverity severity) {
    switch (severity) {
    case AlarmSeverity::High: return 0xFF0000;
    case AlarmSeverity::Medium: return 0xFF8C00;
    case AlarmSeverity::Low: return 0xFFFF00;
    }
    return 0xFF0000;
}

const char* AlarmStateText(AlarmState state) {
    switch (state) {
    case AlarmState::Normal: return "normal";
    case AlarmState::ActiveUnacknowledged: return "active unacknowledged";
    case AlarmState::ActiveAcknowledged: return "active acknowledged";
    case AlarmState::ClearedUnacknowledged: return "cleared unacknowledged";
    }
    return "normal";
}
