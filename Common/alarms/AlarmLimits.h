#pragma once
// The limits of every alarm: per bitsync position (the host's own bitsyncs 1..4; on the remote,
// per host-list position and bitsync) and per host position (the remote's "host stale").
//
// Each kind has an on/off switch and a persistence: the condition must hold that long before the
// alarm raises, and be gone that long before it clears, so a condition that comes and goes
// within it does neither. The value kinds also have a limit and a dead band: the alarm clears
// only once the value is past the limit by the dead band, so a value hovering at its limit does
// not make the alarm come and go.
//   EsNoLow           raises below `limit` dB, clears at or above limit + deadBand
//   BerHigh           raises above `limit` (a ratio), clears at or below limit / 10^deadBand
//                     (the dead band in decades)
//   OffsetFrequency   raises outside [limit, upper] Hz, clears inside
//                     [limit + deadBand, upper - deadBand]
//   SignalVoltageLow  raises below `limit` V, clears at or above limit + deadBand
//
// Defaults (kept where the file leaves a value out or gives one that does not read):
//   Es/No low 5 dB, dead band 1 dB: the level at which the cards drop their quality bit and may
//     switch their outputs off. The demonstration's weak card (6 dB, swinging 2 dB over 37 s)
//     dips under it for about ten seconds of each swing and raises the alarm; the others (10,
//     12 and 14 dB nominal, never below 8 dB) stay clear of it.
//   BER high 1e-5, dead band half a decade (clears at 3.2e-6): the usual ceiling for telemetry.
//   Offset frequency -1000..+1000 Hz, dead band 50 Hz: the demonstration cards drift up to 350 Hz
//     off their rate.
//   Signal voltage low 0.2 V, dead band 0.05 V: under the demonstration's weak card (0.35 V).
//   Persistence 2 s for every kind; the end of a pass after 120 s without lock.
#include "Common/alarms/AlarmKinds.h"

#include <array>
#include <string>

// The host program's own box; the remote's host-list positions are 0..31.
inline constexpr int kOwnBox = -1;
inline constexpr int kAlarmPositions = 33;  // the own box and 32 host positions

struct AlarmLimit {
    bool enabled = true;
    double limit = 0;     // see above; unused by the kinds without a value
    double upper = 0;     // OffsetFrequency only: the band's upper edge
    double deadBand = 0;  // in the limit's unit (BerHigh: decades)
    double persistenceS = 2;
    bool operator==(const AlarmLimit&) const = default;
};

AlarmLimit DefaultAlarmLimit(AlarmKind kind);

inline constexpr double kDefaultPassEndSeconds = 120;

class AlarmLimits {
public:
    AlarmLimits();  // every limit at its default

    // position: kOwnBox or 0..31; slot 0..3 (ignored for HostStale). Out-of-range positions
    // and slots are folded into range, never outside the table.
    const AlarmLimit& Get(int position, int slot, AlarmKind kind) const;
    AlarmLimit& At(int position, int slot, AlarmKind kind);

    // How long a bitsync (for a host: every bitsync) must be without lock for its pass to end,
    // which ends a shelving "until the end of the pass".
    double passEndSeconds = kDefaultPassEndSeconds;

    bool operator==(const AlarmLimits&) const = default;

private:
    struct Position {
        std::array<std::array<AlarmLimit, kBitsyncAlarmKindCount>, 4> bitsync;
        AlarmLimit stale;
        bool operator==(const Position&) const = default;
    };
    static std::size_t Index(int position);
    std::array<Position, kAlarmPositions> positions_;
};

// The profile section of a position: the host program's "Bitsync 1".."Bitsync 4"; the remote's
// "Host 1 Bitsync 1".."Host 32 Bitsync 4", and "Host 1".."Host 32" for a host's own alarm
// (slot -1). The own box has no host section: "".
std::string AlarmSectionName(int position, int slot);
