#include "Common/net/UdpReceiver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexNetUtils.h"

#include <QSocketNotifier>

UdpReceiver::UdpReceiver(DatagramHandler onDatagram, StatusHandler onStatus)
    : onDatagram_(std::move(onDatagram)), onStatus_(std::move(onStatus)), alive_(std::make_shared<bool>(true)) {}

UdpReceiver::~UdpReceiver() {
    *alive_ = false;
    Close();
}

void UdpReceiver::Close() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool UdpReceiver::Bind(uint16_t port) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        const int err = errno;
        if (onStatus_) onStatus_("socket failed, error result is " + std::to_string(err), err);
        return false;
    }
    // SO_REUSEPORT and not SO_REUSEADDR: Linux lets only sockets of the same user share a port
    // that way, so another user's socket cannot bind beside this one and take its datagrams.
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
        const int err = errno;
        if (onStatus_) onStatus_("SO_REUSEPORT failed, error result is " + std::to_string(err), err);
        // Binding alone still works when no other listener holds the port.
    }
    // Each datagram's destination address comes with it (a recording keeps it); without it the
    // datagrams are still taken.
    (void)::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        ::close(fd);
        if (onStatus_) {
            onStatus_("bind to port " + std::to_string(port) + " failed, error result is " + std::to_string(err), err);
        }
        return false;
    }
    fd_ = fd;
    port_ = port;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void UdpReceiver::OnReadable() {
    if (fd_ < 0 || !notifier_) return;
    // The handler may pump events (drivers wait with the user interface running); keep the
    // notifier off meanwhile so a nested wake-up cannot overwrite a record still in use.
    notifier_->setEnabled(false);
    const std::shared_ptr<bool> alive = alive_;
    // Armed again on every way out, a handler's exception included, or the link goes deaf; not
    // when the handler closed or destroyed the receiver.
    const ScopeExit rearm([this, alive] {
        if (*alive && fd_ >= 0 && notifier_) notifier_->setEnabled(true);
    });
    uint8_t buffer[kReadLimit];
    for (int n = 0; n < kMaxDatagramsPerActivation; ++n) {
        sockaddr_in from{};
        iovec part{buffer, sizeof buffer};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nothing more pending; other errors are retried on the next wake-up
        }
        const std::array<uint8_t, 4> sender = Ipv4BytesOf(from.sin_addr);
        destination_ = {};
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(item), sizeof info);
            destination_ = Ipv4BytesOf(info.ipi_addr);
        }
        if (onDatagram_) onDatagram_(buffer, static_cast<int>(length), sender, ntohs(from.sin_port));
        if (!*alive || fd_ < 0 || !notifier_) return;  // the handler closed or destroyed the receiver
    }
}
