// Sends the dissector tests' records (DissectorRecords.h) to 127.0.0.1 on the given ports, for
// the packet-dissector test to capture and decode.
//   record_sender <status port> <command port>
#include "tests/tools/dissector/DissectorRecords.h"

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

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 4;
    bool ok = true;
    for (const DissectorRecord& record : DissectorRecords()) {
        ok = ok && SendTo(fd, record.command ? commandPort : statusPort, record.bytes.data(), record.bytes.size());
    }
    ::close(fd);
    return ok ? 0 : 4;
}
