/*
 * Builds a trend sample from a bitsync's entry, starting with everything missing and filling in
 * only what counts as measured. Link-analysis readouts depend on the caller's readoutsCurrent,
 * while the FSP values and the lock states are taken without it.
 */
#include "Common/trends/TrendSample.h"

#include "Common/model/BitsyncTables.h"

#include <cmath>

namespace {
double Measured(bool current, double value) {
    return current && std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}
}  // namespace

double TrendBerOf(const bitsyncstatusstruct& status) {
    // Without clocks there is no ratio to form, so the result is missing rather than zero.
    if (status.clockcount == 0) return std::numeric_limits<double>::quiet_NaN();
    // ComputeBer stores its result in the record it is given, so it works on a copy and the entry
    // stays unchanged.
    bitsyncstatusstruct counted = status;
    ComputeBer(counted);
    return counted.ber;
}

TrendSample TrendSampleOf(const bitsyncentrystruct& entry, int slot, int64_t utcMs, bool readoutsCurrent) {
    TrendSample sample;
    sample.utcMs = utcMs;
    sample.slot = static_cast<uint8_t>(slot);
    const bitsyncstatusstruct& status = entry.status;
    const bitsyncsetupstruct& setup = entry.setup;

    sample.Set(TrendQuantity::EsNo, Measured(readoutsCurrent, status.esno));
    sample.Set(TrendQuantity::OffsetFrequency, Measured(readoutsCurrent, status.offsetfrequency));
    sample.Set(TrendQuantity::SignalVoltage, Measured(readoutsCurrent, status.signalvoltage));
    sample.Set(TrendQuantity::Ber, Measured(readoutsCurrent && setup.BerTestingEnabled, TrendBerOf(status)));

    if (setup.UsingFsp) {
        // The card's FSP count per second, shown unsigned as the history panel shows it.
        sample.Set(TrendQuantity::FspRate, static_cast<uint16_t>(status.fspcount));
        // Guards the division; a bit rate of 1,000,000 with 1,000 bits per frame expects 1,000
        // frames a second.
        if (setup.BitsPerFrame > 0) {
            sample.Set(TrendQuantity::ExpectedFspRate,
                       static_cast<double>(setup.BitRate) / static_cast<double>(setup.BitsPerFrame));
        }
        sample.frameSync = status.framesynclocked ? 1 : 0;
    }
    // Checked before narrowing to int8_t, since a large number could otherwise wrap into a valid
    // state.
    if (entry.state >= 0 && entry.state < static_cast<int>(gBitsyncStateColor.size())) {
        sample.bitsyncState = static_cast<int8_t>(entry.state);
    }
    return sample;
}

bool TrendReadoutsReadByHost(const bitsyncentrystruct& entry) {
    return entry.linkAnalysisWanted || (entry.setup.FspOptionInstalled && entry.setup.UsingFsp);
}
