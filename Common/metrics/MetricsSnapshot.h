#pragma once
// What a program knows at one run-loop tick, for its metrics endpoint: a plain copy the run loop
// fills and publishes (MetricsServer::Publish), so the endpoint never touches the boxes. Every
// value that may not be known is optional: a value that was not measured has no sample at all,
// never a zero (as the trends leave a gap). The link health and the alarm counts are filled in
// by programs that keep them; left empty they give no samples.
#include "Common/model/BitsyncRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One installed bitsync of a box.
struct MetricsBitsync {
    int bitsync = 1;                     // 1..4
    std::optional<bitsyncstate> state;   // 0..6; another value gives no state samples
    std::optional<bool> bitsyncLock;     // the state is one of the LOCK states
    std::optional<bool> frameSyncLock;   // only in FSP mode
    std::optional<double> esnoDb;
    std::optional<double> bitErrorRatio;
    std::optional<double> offsetFrequencyHz;
    std::optional<double> signalVolts;
    std::optional<double> fspRate;          // FSP count per second as the card reports it
    std::optional<double> expectedFspRate;  // bit rate / bits per frame
    std::optional<double> bitRate;          // of the setup, bits per second
    // The card's link-analysis counts, which count up (and wrap at their width: 30 bits of
    // clocks, 20 of errors).
    std::optional<uint64_t> clockCount;
    std::optional<uint64_t> errorCount;
};

// How a host's status records arrive (the remote: every listed host; the host: its own).
struct MetricsLinkHealth {
    std::optional<double> recordAgeSeconds;
    std::optional<uint64_t> recordsReceived;
    std::optional<uint64_t> sequenceGaps;
    std::optional<bool> stale;
};

struct MetricsHost {
    std::string host;  // the address as the program shows it
    std::optional<int> bitsyncCount;
    MetricsLinkHealth link;
    std::vector<MetricsBitsync> bitsyncs;  // the installed ones, by bitsync number
};

struct MetricsAlarmKind {
    std::string kind;
    uint64_t active = 0;
    uint64_t unacknowledged = 0;
    uint64_t shelved = 0;
};

struct MetricsProgram {
    std::string name;     // "TarnHost", "TarnRemote"
    std::string version;  // "1.49"
    std::optional<double> startTimeSeconds;  // seconds since 1970-01-01 UTC
    // Status records or run-loop ticks later than 300 ms, since the start.
    std::optional<uint64_t> ticksLate;
};

struct MetricsSnapshot {
    MetricsProgram program;
    std::vector<MetricsHost> hosts;           // in the program's own order
    std::vector<MetricsAlarmKind> alarms;     // by kind; empty: no alarm samples
};

// The metrics of a box's slot (0..3), by the rules the trends follow: Es/No, offset frequency,
// signal voltage and the counts only when readoutsCurrent (the box read the link-analysis
// readouts lately) and finite; BER and the error count only with the BER test on and clocks
// counted; the FSP rates and the frame-sync lock only in FSP mode; the lock from the state
// (none for "DOES NOT EXIST" or a state outside 0..6).
MetricsBitsync MetricsBitsyncOf(const bitsyncentrystruct& entry, int slot, bool readoutsCurrent);
