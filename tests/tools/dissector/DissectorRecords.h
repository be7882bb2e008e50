#pragma once
// The records the packet-dissector tests decode: one status record and two command records (a
// setup and a shutdown) with known fields, then the status record and the setup command again
// with a site key's trailer (counters 1700000000123456 and 1700000000123457). record_sender sends
// them on loopback; recording_writer records them as a program would.
#include "Common/model/NetRecords.h"
#include "Common/net/RecordTrailer.h"

#include <cstdint>
#include <vector>

struct DissectorRecord {
    bool command = false;  // a command record (to the command port); else a status record
    std::vector<uint8_t> bytes;
};

// In the order the tests expect them decoded.
inline std::vector<DissectorRecord> DissectorRecords() {
    netstatusstruct status;
    status.hostId = 1;
    status.bitsyncCount = 3;
    status.sequenceNumber = 4242;
    status.time = 86400.5;
    status.states = {kStateLock, kStateSearch, kStateLockNoQuality, kStateDoesNotExist};
    status.status[1].clockcount = 123456;
    status.status[1].errorcount = 77;
    status.status[1].esno = 11.25;
    status.status[1].offsetfrequency = -125.5;
    status.status[1].fspcount = -3;
    status.setup[2].BitRate = 2'500'000;
    status.setup[2].Model = 2;
    status.setup[2].UsingFsp = true;
    status.setup[2].FspMsw = 0xFE6B2840;
    NetStatusBuffer statusBuffer{};
    EncodeNetStatus(status, statusBuffer);

    netcommandstruct setup;
    setup.time = 100.25;
    setup.targetHost = 7;
    setup.apply[1] = true;
    setup.linkAnalysis[3] = true;
    setup.setup[1].BitRate = 1'000'000;
    NetCommandBuffer setupBuffer{};
    EncodeNetCommand(setup, setupBuffer);

    netcommandstruct shutdown;
    shutdown.targetHost = 9;
    shutdown.SetShutdownGuards(true);
    NetCommandBuffer shutdownBuffer{};
    EncodeNetCommand(shutdown, shutdownBuffer);

    const SiteKeyBytes key(32, 0x42);
    return {
        {false, {statusBuffer.begin(), statusBuffer.end()}},
        {true, {setupBuffer.begin(), setupBuffer.end()}},
        {true, {shutdownBuffer.begin(), shutdownBuffer.end()}},
        {false, SealRecord(statusBuffer.data(), statusBuffer.size(), RecordKind::Status, 1700000000123456ull, key)},
        {true, SealRecord(setupBuffer.data(), setupBuffer.size(), RecordKind::Command, 1700000000123457ull, key)},
    };
}
