#pragma once
// The UDP receiving component of a network link: a datagram socket bound to one port on all
// local addresses with SO_REUSEPORT, watched by a QSocketNotifier so every datagram is handled on
// the thread that created the receiver (the user-interface thread). Programs of the same user
// on one PC (a host, a remote, the fleet, a monitor) can share the port: each gets every
// broadcast, while a unicast datagram reaches only one of them. A socket of another user cannot
// bind the port beside them, so it cannot take their datagrams.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

class UdpReceiver {
public:
    // length is the datagram's full length; data holds min(length, kReadLimit) bytes of it.
    using DatagramHandler = std::function<void(const uint8_t* data, int length,
                                               const std::array<uint8_t, 4>& sender, uint16_t senderPort)>;
    // Status changes of the receiver (bound, bind failure); code is errno for socket failures.
    using StatusHandler = std::function<void(const std::string& text, int code)>;

    // Bytes read of one datagram; longer datagrams still report their full length.
    static constexpr int kReadLimit = 2048;
    // Datagrams handled per wake-up before control goes back to the event loop, so a burst
    // cannot hold off the timers; the rest are read on the next wake-ups.
    static constexpr int kMaxDatagramsPerActivation = 64;

    UdpReceiver(DatagramHandler onDatagram, StatusHandler onStatus);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool Bind(uint16_t port);
    bool IsOpen() const { return fd_ >= 0; }
    uint16_t LocalPort() const { return port_; }
    // While the handler runs: the address the datagram was sent to (a broadcast address, or this
    // PC's own), as its IPv4 header carried it; 0.0.0.0 where the system did not say.
    const std::array<uint8_t, 4>& DatagramDestination() const { return destination_; }

private:
    void OnReadable();
    void Close();

    DatagramHandler onDatagram_;
    StatusHandler onStatus_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::array<uint8_t, 4> destination_{};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::shared_ptr<bool> alive_;
};
