#pragma once
// One sample of one bitsync's link quality, and how a sample is taken from the bitsync's entry.
// A value that was not measured (no fresh readout, BER test or FSP mode off, a "Nan" readout)
// is NaN, and a lock state that is not known is -1: the plots draw gaps for them, the recording
// leaves the field empty.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <limits>

enum class TrendQuantity : uint8_t { EsNo, Ber, FspRate, ExpectedFspRate, OffsetFrequency, SignalVoltage };
inline constexpr int kTrendQuantityCount = 6;

struct TrendSample {
    int64_t utcMs = 0;  // milliseconds since 1970-01-01 00:00 UTC
    std::array<float, kTrendQuantityCount> values{
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    int8_t bitsyncState = -1;  // bitsyncstate 0..6, -1 unknown
    int8_t frameSync = -1;     // 1 locked, 0 searching, -1 not in FSP mode
    uint8_t slot = 0;          // 0..3

    float Value(TrendQuantity quantity) const { return values[static_cast<std::size_t>(quantity)]; }
    void Set(TrendQuantity quantity, double value) {
        values[static_cast<std::size_t>(quantity)] = static_cast<float>(value);
    }
};

// The sample of a slot's entry at utcMs. readoutsCurrent: the box read the link-analysis
// readouts (Es/No, offset frequency, signal voltage, the counts behind the BER) lately; without
// it they are not measurements of now and stay missing.
TrendSample TrendSampleOf(const bitsyncentrystruct& entry, int slot, int64_t utcMs, bool readoutsCurrent);

// Bit error ratio of the counts, as the link-analysis panel computes it; NaN without clocks.
double TrendBerOf(const bitsyncstatusstruct& status);

// Remote: whether the host reads the slot's link-analysis readouts, as far as a remote can tell
// from its own box of that host: the slot's link analysis is on view here (the remote asks the
// host for it) or the slot runs in FSP mode (the host reads them with the FSP count). A status
// record does not say how old its readouts are; these rules keep a value the host no longer reads
// from being drawn as a measurement.
bool TrendReadoutsReadByHost(const bitsyncentrystruct& entry);
