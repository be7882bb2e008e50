// Sends one status record and two command records (a setup and a shutdown) with known fields to
// 127.0.0.1 on the given ports, then the status record and the setup command again with a site
// key's trailer (counters 1700000000123456 and 1700000000123457), for the packet-dissector test
// to capture and decode.
//   record_sender <status port> <command port>
#include "Common/model/NetRecords.h"
#include "Common/net/RecordTrailer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool SendTo(int fd, uint16_t port, const uint8_t* data, size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: record_sender <status port> <command port>\n");
        return 64;
    }
    const uint16_t statusPort = static_cast<uint16_t>(std::atoi(argv[1]));
    const uint16_t commandPort = static_cast<uint16_t>(std::atoi(argv[2]));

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
    const auto keyedStatus =
        SealRecord(statusBuffer.data(), statusBuffer.size(), RecordKind::Status, 1700000000123456ull, key);
    const auto keyedSetup =
        SealRecord(setupBuffer.data(), setupBuffer.size(), RecordKind::Command, 1700000000123457ull, key);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 4;
    const bool ok = SendTo(fd, statusPort, statusBuffer.data(), statusBuffer.size()) &&
                    SendTo(fd, commandPort, setupBuffer.data(), setupBuffer.size()) &&
                    SendTo(fd, commandPort, shutdownBuffer.data(), shutdownBuffer.size()) &&
                    SendTo(fd, statusPort, keyedStatus.data(), keyedStatus.size()) &&
                    SendTo(fd, commandPort, keyedSetup.data(), keyedSetup.size());
    ::close(fd);
    return ok ? 0 : 4;
}
