// A remote's side of one exchange with a running TarnHost, run on its own (beside the host on
// loopback, or in a second network namespace joined to the host's by a veth pair):
//
//   host_net_peer <address> <status port> <command port> <slot> <bit rate> <seconds> <outer>
//
//   1. waits for a status record on <status port>, prints "STATUS <sender> <host id> <sequence>
//      <bitsync count>";
//   2. sends a command to <address>:<command port> for that host id: the record's four setups,
//      slot <slot> (0..3) with the bit rate <bit rate>, only that slot's apply flag set; prints
//      "COMMAND <sequence>";
//   3. waits for a later status record whose setup of that slot carries the bit rate, prints
//      "APPLIED <sequence> <bit rate>";
//   4. sends the shutdown command to that host id and prints "SHUTDOWN".
//
// Exit codes: 0 done, 2 no status record, 3 the setup never showed, 4 socket failure, 5 refused,
// 64 usage. Every wait is bounded by <seconds> in total. A destination outside 127.0.0.0/8 is
// refused unless this process runs in a network namespace other than <outer> (the inode of the
// starting test's namespace, from /proc/self/ns/net; "-" when there is none), so the peer never
// broadcasts on a real network.
#include "Common/model/NetRecords.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool InOtherNetworkNamespace(const char* outer) {
    struct stat self {};
    if (::stat("/proc/self/ns/net", &self) != 0) return false;
    char* end = nullptr;
    const unsigned long long outerInode = std::strtoull(outer, &end, 10);
    if (end == outer || *end != '\0' || outerInode == 0) return false;
    return self.st_ino != outerInode;
}

bool ParseNumber(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= lo && value <= hi;
}

struct Received {
    netstatusstruct record;
    std::string sender;
};

// The next 560-byte datagram on the socket before the deadline.
std::optional<Received> NextStatus(int fd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left))) <= 0) continue;
        NetStatusBuffer buffer{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n != static_cast<ssize_t>(kNetStatusSize)) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return Received{DecodeNetStatus(buffer), text};
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    long statusPort = 0, commandPort = 0, slot = 0, bitRate = 0, seconds = 0;
    if (argc != 8 || !ParseNumber(argv[2], 1, 65535, statusPort) || !ParseNumber(argv[3], 1, 65535, commandPort) ||
        !ParseNumber(argv[4], 0, 3, slot) || !ParseNumber(argv[5], 10, 20'000'000, bitRate) ||
        !ParseNumber(argv[6], 1, 600, seconds)) {
        std::fprintf(stderr, "usage: host_net_peer <address> <status port> <command port> <slot> <bit rate> "
                             "<seconds> <outer>\n");
        return 64;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(commandPort));
    if (::inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
        std::fprintf(stderr, "host_net_peer: %s is not an IPv4 address\n", argv[1]);
        return 64;
    }
    const bool loopback = (ntohl(to.sin_addr.s_addr) >> 24) == 127;
    if (!loopback && !InOtherNetworkNamespace(argv[7])) {
        std::fprintf(stderr, "host_net_peer: %s is not loopback and this is not a separate network namespace\n",
                     argv[1]);
        return 5;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);

    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(statusPort));
    if (receiver < 0 || sender < 0 || ::setsockopt(receiver, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        ::bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        std::perror("host_net_peer: socket");
        return 4;
    }
    auto send = [&](const netcommandstruct& command) {
        NetCommandBuffer buffer{};
        EncodeNetCommand(command, buffer);
        return ::sendto(sender, buffer.data(), buffer.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(buffer.size());
    };

    const std::optional<Received> first = NextStatus(receiver, deadline);
    if (!first) {
        std::printf("NO STATUS\n");
        return 2;
    }
    const netstatusstruct& record = first->record;
    std::printf("STATUS %s %u %u %d\n", first->sender.c_str(), record.hostId, record.sequenceNumber,
                record.bitsyncCount);
    std::fflush(stdout);

    netcommandstruct command;
    command.targetHost = record.hostId;
    command.setup = record.setup;
    command.setup[static_cast<size_t>(slot)].BitRate = static_cast<uint32_t>(bitRate);
    command.apply[static_cast<size_t>(slot)] = true;

    // No acknowledgement exists: a remote sees its change in the status records. The command is
    // sent again every two seconds until it shows (applying the same setup twice is harmless).
    bool applied = false;
    while (!applied && Clock::now() < deadline) {
        if (!send(command)) {
            std::perror("host_net_peer: send");
            return 4;
        }
        std::printf("COMMAND %u\n", record.sequenceNumber);
        std::fflush(stdout);
        const Clock::time_point resend = std::min(deadline, Clock::now() + std::chrono::seconds(2));
        while (!applied) {
            const std::optional<Received> next = NextStatus(receiver, resend);
            if (!next) break;
            const netstatusstruct& later = next->record;
            if (later.sequenceNumber > record.sequenceNumber &&
                later.setup[static_cast<size_t>(slot)].BitRate == static_cast<uint32_t>(bitRate)) {
                std::printf("APPLIED %u %u\n", later.sequenceNumber, later.setup[static_cast<size_t>(slot)].BitRate);
                applied = true;
            }
        }
    }
    if (!applied) {
        std::printf("NOT APPLIED\n");
        return 3;
    }

    netcommandstruct shutdown;
    shutdown.targetHost = record.hostId;
    shutdown.setup = record.setup;
    shutdown.SetShutdownGuards(true);
    if (!send(shutdown)) {
        std::perror("host_net_peer: send");
        return 4;
    }
    std::printf("SHUTDOWN\n");
    std::fflush(stdout);
    ::close(receiver);
    ::close(sender);
    return 0;
}
