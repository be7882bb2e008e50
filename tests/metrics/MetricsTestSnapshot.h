#pragma once
// A known box for the metrics tests: a host with two installed bitsyncs, the first locked in FSP
// mode with every readout measured, the second searching with none (its readouts are absent).
// Also a full station (32 hosts of four bitsyncs) for the live scrapes.
#include "Common/metrics/MetricsSnapshot.h"

#include <string>

namespace metricstest {

inline MetricsSnapshot KnownSnapshot()
{
    MetricsSnapshot snapshot;
    snapshot.program = {"TarnHost", "1.49", 1714570000.0, 2};
    MetricsHost host;
    host.host = "192.168.1.20";
    host.bitsyncCount = 2;
    host.link = {0.25, 4800, 1, false};

    MetricsBitsync locked;
    locked.bitsync = 1;
    locked.state = kStateLock;
    locked.bitsyncLock = true;
    locked.frameSyncLock = true;
    locked.esnoDb = 12.5;
    locked.bitErrorRatio = 7.5e-7;
    locked.offsetFrequencyHz = -1250.5;
    locked.signalVolts = 0.85;
    locked.fspRate = 976;
    locked.expectedFspRate = 976.5625;
    locked.bitRate = 2000000;
    locked.clockCount = 4000000;
    locked.errorCount = 3;
    host.bitsyncs.push_back(locked);

    MetricsBitsync searching;
    searching.bitsync = 2;
    searching.state = kStateSearch;
    searching.bitsyncLock = false;
    searching.bitRate = 1000000;
    host.bitsyncs.push_back(searching);

    snapshot.hosts.push_back(host);
    snapshot.alarms = {{"stale", 0, 0, 0}, {"lock lost", 1, 1, 0}};
    return snapshot;
}

// hosts x bitsyncs, every value measured; host n is 10.0.0.n.
inline MetricsSnapshot StationSnapshot(int hosts, int bitsyncs)
{
    MetricsSnapshot snapshot;
    snapshot.program = {"TarnRemote", "1.37", 1714570000.0, 0};
    for (int h = 1; h <= hosts; ++h) {
        MetricsHost host;
        host.host = "10.0.0." + std::to_string(h);
        host.bitsyncCount = bitsyncs;
        host.link = {0.25 * h, 1000u + static_cast<uint64_t>(h), static_cast<uint64_t>(h % 3), h % 7 == 0};
        for (int b = 1; b <= bitsyncs; ++b) {
            MetricsBitsync bitsync;
            bitsync.bitsync = b;
            bitsync.state = (h + b) % 7;
            bitsync.bitsyncLock = bitsync.state == kStateLock;
            bitsync.frameSyncLock = b % 2 == 0;
            bitsync.esnoDb = 3.0 + 0.5 * h + b;
            bitsync.bitErrorRatio = 1e-6 * b;
            bitsync.offsetFrequencyHz = -100.25 * b;
            bitsync.signalVolts = 0.5 + 0.01 * h;
            bitsync.fspRate = 976;
            bitsync.expectedFspRate = 976.5625;
            bitsync.bitRate = 2000000;
            bitsync.clockCount = 1000000u * static_cast<uint64_t>(h);
            bitsync.errorCount = static_cast<uint64_t>(b);
            host.bitsyncs.push_back(bitsync);
        }
        snapshot.hosts.push_back(host);
    }
    snapshot.alarms = {{"stale", 1, 1, 0}, {"lock lost", 2, 1, 1}, {"esno low", 0, 0, 0}};
    return snapshot;
}

}  // namespace metricstest
