/*
 * Turns one bitsync's status and setup records into a metrics record, leaving out each value that
 * was not measured or does not apply. The state, the freshness of the readouts, the BER test and
 * FSP mode each decide their own group of fields.
 */
#include "Common/metrics/MetricsSnapshot.h"

#include <cmath>

namespace {

// Gives no value for a stale reading, a NaN or an infinity.
std::optional<double> Measured(bool current, double value)
{
    if (!current || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

MetricsBitsync MetricsBitsyncOf(const bitsyncentrystruct& entry, int slot, bool readoutsCurrent)
{
    MetricsBitsync out;
    // Slots count from 0 and bitsyncs from 1, so slot 3 is bitsync 4.
    out.bitsync = slot + 1;
    const bitsyncstatusstruct& status = entry.status;
    const bitsyncsetupstruct& setup = entry.setup;

    if (entry.state >= 0 && entry.state <= kStateLockNoQuality) {
        out.state = entry.state;
        // The state itself is kept, but a bitsync that does not exist gets no lock value rather
        // than "not locked".
        if (entry.state != kStateDoesNotExist) {
            out.bitsyncLock = entry.state == kStateLock || entry.state == 3 || entry.state == kStateLockNoQuality;
        }
    }

    out.esnoDb = Measured(readoutsCurrent, status.esno);
    out.offsetFrequencyHz = Measured(readoutsCurrent, status.offsetfrequency);
    out.signalVolts = Measured(readoutsCurrent, status.signalvoltage);
    if (readoutsCurrent) out.clockCount = status.clockcount;
    if (readoutsCurrent && setup.BerTestingEnabled) {
        out.errorCount = status.errorcount;
        // Avoids dividing by zero; the error count above is still reported. 5 errors in 1,000,000
        // clocks give 0.000005.
        if (status.clockcount > 0) {
            out.bitErrorRatio = static_cast<double>(status.errorcount) / static_cast<double>(status.clockcount);
        }
    }

    if (setup.UsingFsp) {
        out.frameSyncLock = status.framesynclocked != 0;
        // Shown unsigned, as the history panel and the trends show it.
        out.fspRate = static_cast<uint16_t>(status.fspcount);
        if (setup.BitsPerFrame > 0) {
            // A bit rate of 1,000,000 with 1000 bits per frame gives 1000 frames per second.
            out.expectedFspRate = static_cast<double>(setup.BitRate) / static_cast<double>(setup.BitsPerFrame);
        }
    }
    out.bitRate = static_cast<double>(setup.BitRate);
    return out;
}
