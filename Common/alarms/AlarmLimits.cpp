/*
 * Fills the table of limits with defaults and finds an entry by position, slot and kind, folding
 * indexes that do not fit. Reads and writes go through the same lookup, so both reach the same
 * entry.
 */
#include "Common/alarms/AlarmLimits.h"

AlarmLimit DefaultAlarmLimit(AlarmKind kind) {
    AlarmLimit limit;
    switch (kind) {
    case AlarmKind::EsNoLow:
        limit.limit = 5.0;
        limit.deadBand = 1.0;
        break;
    case AlarmKind::BerHigh:
        limit.limit = 1e-5;
        limit.deadBand = 0.5;
        break;
    case AlarmKind::OffsetFrequency:
        limit.limit = -1000.0;
        limit.upper = 1000.0;
        limit.deadBand = 50.0;
        break;
    case AlarmKind::SignalVoltageLow:
        limit.limit = 0.2;
        limit.deadBand = 0.05;
        break;
    // The kinds without a value keep the struct's own defaults: switched on, with 2 s of
    // persistence.
    default: break;
    }
    return limit;
}

AlarmLimits::AlarmLimits() {
    for (Position& position : positions_) {
        for (auto& slot : position.bitsync) {
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                slot[static_cast<std::size_t>(kind)] = DefaultAlarmLimit(AlarmKindAt(kind));
            }
        }
        position.stale = DefaultAlarmLimit(AlarmKind::HostStale);
    }
}

std::size_t AlarmLimits::Index(int position) {
    // The own box (-1) has place 0 and host position 0 has place 1. Position -5 folds to place 0,
    // position 40 to place 32.
    const int index = position + 1;
    return static_cast<std::size_t>(index < 0 ? 0 : (index >= kAlarmPositions ? kAlarmPositions - 1 : index));
}

const AlarmLimit& AlarmLimits::Get(int position, int slot, AlarmKind kind) const {
    const Position& p = positions_[Index(position)];
    if (kind == AlarmKind::HostStale) return p.stale;
    const auto k = static_cast<std::size_t>(kind);
    // The mask wraps the slot, so 4 reads slot 0 and -1 reads slot 3.
    return p.bitsync[static_cast<std::size_t>(slot & 3)][k < kBitsyncAlarmKindCount ? k : 0];
}

AlarmLimit& AlarmLimits::At(int position, int slot, AlarmKind kind) {
    // At is not const, so the entry that Get finds belongs to a modifiable object and its const
    // may be cast away.
    return const_cast<AlarmLimit&>(static_cast<const AlarmLimits&>(*this).Get(position, slot, kind));
}

std::string AlarmSectionName(int position, int slot) {
    const std::string bitsync = "Bitsync " + std::to_string((slot & 3) + 1);
    if (position == kOwnBox) return slot < 0 ? std::string() : bitsync;
    const std::string host = "Host " + std::to_string(position + 1);
    return slot < 0 ? host : host + " " + bitsync;
}
