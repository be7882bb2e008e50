#pragma once
// Loopback peers of a program under test: a sender of datagrams (raw bytes, a command record as a
// remote's, a status record as a host's) to 127.0.0.1 or another loopback address, from a
// loopback address of its own when given one, and a listener that takes the records of one kind
// reaching a UDP port.
#include "Common/model/NetRecords.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarntest {

class LoopbackSender {
public:
    // source: the loopback address the datagrams come from (127.0.0.2, ...); null: any.
    explicit LoopbackSender(const char* source = nullptr) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) return;
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);  // to the loopback broadcast address too
        if (source == nullptr) return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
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
    // One datagram to the port of address; true when all of it went out.
    bool SendTo(const uint8_t* data, size_t size, uint16_t port, const char* address) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) return false;
        return ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(size);
    }
    bool SendRaw(const uint8_t* data, size_t size, uint16_t port) const { return SendTo(data, size, port, "127.0.0.1"); }
    bool Send(const std::vector<uint8_t>& bytes, uint16_t port, const char* address = "127.0.0.1") const {
        return SendTo(bytes.data(), bytes.size(), port, address);
    }
    template <std::size_t N>
    bool Send(const std::array<uint8_t, N>& bytes, uint16_t port, const char* address = "127.0.0.1") const {
        return SendTo(bytes.data(), bytes.size(), port, address);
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

// The wire form of each kind of record a listener takes.
template <class Record>
struct RecordWire;
template <>
struct RecordWire<netcommandstruct> {
    using Buffer = NetCommandBuffer;
    static netcommandstruct Decode(const Buffer& bytes) { return DecodeNetCommand(bytes); }
};
template <>
struct RecordWire<netstatusstruct> {
    using Buffer = NetStatusBuffer;
    static netstatusstruct Decode(const Buffer& bytes) { return DecodeNetStatus(bytes); }
};

// Takes the records of one kind that reach a UDP port, without blocking: a datagram of the
// record's size is decoded, any other is counted in wrongLength.
template <class Record>
class LoopbackListener {
public:
    enum class Bind {
        Loopback,    // 127.0.0.1 only, this listener alone
        AnyShared,   // every address, beside the program's own socket on the port (broadcasts)
    };
    explicit LoopbackListener(uint16_t port, Bind bind = Bind::Loopback)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind == Bind::AnyShared) {
            const int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            local.sin_addr.s_addr = htonl(INADDR_ANY);
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Open() const { return fd_ >= 0; }
    int Socket() const { return fd_; }
    // A record and the address it came from (dotted, "127.0.0.2").
    struct From {
        std::string address;
        Record record;
    };
    // Every record received since the last call, in order, with its sender.
    std::vector<From> TakeFrom() {
        std::vector<From> records;
        typename RecordWire<Record>::Buffer buffer{};
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            if (n != static_cast<ssize_t>(buffer.size())) {
                ++wrongLength;
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            records.push_back({text, RecordWire<Record>::Decode(buffer)});
        }
        return records;
    }
    // Every record received since the last call, in order.
    std::vector<Record> Take() {
        std::vector<Record> records;
        for (From& from : TakeFrom()) records.push_back(std::move(from.record));
        return records;
    }
    int wrongLength = 0;

private:
    int fd_ = -1;
};

}  // namespace tarntest
