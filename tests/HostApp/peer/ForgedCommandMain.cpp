// Sends one command record in a UDP datagram whose IPv4 source address is made up, through a raw
// socket that writes the IP header itself, as anyone on a network segment can. For the host
// network test, inside a network namespace it creates:
//
//   forged_command <source> <destination> <port> <target host> <slot 0..3 | shutdown> <outer>
//
// The record sets a slot's apply flag (its setup: bit rate 1,234,567) or carries the shutdown
// guard words. Refuses to run in the network namespace <outer> (the inode of the test's own, from
// /proc/self/ns/net). Exit codes: 0 sent, 3 not in another namespace, 4 socket failure, 64 usage.
#include "Common/model/NetRecords.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool InOtherNetworkNamespace(const char* outer) {
    struct stat self {};
    if (::stat("/proc/self/ns/net", &self) != 0) return false;
    char* end = nullptr;
    const unsigned long long outerInode = std::strtoull(outer, &end, 10);
    if (end == outer || *end != '\0' || outerInode == 0) return false;
    return self.st_ino != outerInode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: forged_command <source> <destination> <port> <target host> <slot|shutdown> <outer>\n");
        return 64;
    }
    if (!InOtherNetworkNamespace(argv[6])) {
        std::fprintf(stderr, "forged_command: not inside a separate network namespace, refusing to send\n");
        return 3;
    }
    in_addr source{};
    in_addr destination{};
    if (::inet_pton(AF_INET, argv[1], &source) != 1 || ::inet_pton(AF_INET, argv[2], &destination) != 1) return 64;
    const uint16_t port = static_cast<uint16_t>(std::atoi(argv[3]));

    netcommandstruct command;
    command.targetHost = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (std::string(argv[5]) == "shutdown") {
        command.SetShutdownGuards(true);
    } else {
        const int slot = std::atoi(argv[5]);
        if (slot < 0 || slot > 3) return 64;
        command.apply[static_cast<size_t>(slot)] = true;
        command.setup[static_cast<size_t>(slot)].BitRate = 1'234'567;
    }
    NetCommandBuffer record{};
    EncodeNetCommand(command, record);

    uint8_t packet[sizeof(iphdr) + sizeof(udphdr) + kNetCommandSize] = {};
    auto* ip = reinterpret_cast<iphdr*>(packet);
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(sizeof packet);
    ip->saddr = source.s_addr;
    ip->daddr = destination.s_addr;  // the kernel fills in the identification and checksum
    auto* udp = reinterpret_cast<udphdr*>(packet + sizeof(iphdr));
    udp->source = htons(40000);
    udp->dest = htons(port);
    udp->len = htons(sizeof(udphdr) + kNetCommandSize);
    udp->check = 0;  // no UDP checksum, which IPv4 allows
    std::memcpy(packet + sizeof(iphdr) + sizeof(udphdr), record.data(), record.size());

    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    const int one = 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;
    if (fd < 0 || ::setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &one, sizeof one) != 0 ||
        ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
            static_cast<ssize_t>(sizeof packet)) {
        std::perror("forged_command");
        return 4;
    }
    ::close(fd);
    return 0;
}
