#pragma once
// Loopback peers of a program under test: a sender of datagrams to 127.0.0.1 (raw bytes, a
// command record as a remote's, a status record as a host's), from a loopback address of its own
// when given one, and the reading of the records that reach a listener's socket.
#include "Common/model/NetRecords.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tarntest {

class LoopbackSender {
public:
    // source: the loopback address the datagrams come from (127.0.0.2, ...); null: any.
    explicit LoopbackSender(const char* source = nullptr) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0 || source == nullptr) return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackSender() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool Open() const { return fd_ >= 0; }
    bool SendRaw(const uint8_t* data, size_t size, uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(size);
    }
    bool Send(const netcommandstruct& command, uint16_t port) const {
        NetCommandBuffer buffer{};
        EncodeNetCommand(command, buffer);
        return SendRaw(buffer.data(), buffer.size(), port);
    }
    bool Send(const netstatusstruct& record, uint16_t port) const {
        NetStatusBuffer buffer{};
        EncodeNetStatus(record, buffer);
        return SendRaw(buffer.data(), buffer.size(), port);
    }

private:
    int fd_ = -1;
};

// Reads every datagram waiting on a non-blocking socket: each of the record's size goes to take,
// the others are counted in wrongLength.
template <class Buffer, class Take>
void TakeRecords(int fd, Buffer& buffer, int& wrongLength, const Take& take) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0) return;
        if (n != static_cast<ssize_t>(buffer.size())) {
            ++wrongLength;
            continue;
        }
        take(buffer);
    }
}

}  // namespace tarntest
