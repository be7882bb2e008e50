#pragma once
// A UDP datagram as an IPv4 packet, the way a recording keeps it: the 20-byte IPv4 header (no
// options, "don't fragment", TTL 64, header checksum), the 8-byte UDP header (length, checksum
// over the pseudo-header) and the payload exactly as it went on the wire. Pure functions over
// byte buffers; every length is checked before a byte is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kIpv4HeaderSize = 20;
inline constexpr std::size_t kUdpHeaderSize = 8;
// The largest payload an IPv4 UDP datagram can carry.
inline constexpr std::size_t kMaxUdpPayload = 65535 - kIpv4HeaderSize - kUdpHeaderSize;

using Ipv4Address = std::array<uint8_t, 4>;

struct UdpEndpoint {
    Ipv4Address address{};
    uint16_t port = 0;

    bool operator==(const UdpEndpoint&) const = default;
};

struct UdpDatagram {
    UdpEndpoint source;
    UdpEndpoint destination;
    std::vector<uint8_t> payload;

    bool operator==(const UdpDatagram&) const = default;
};

// The one's complement sum of the bytes as 16-bit big-endian words (an odd last byte padded with
// zero), folded, not yet complemented; `sum` carries a sum over earlier bytes.
uint32_t InternetSum(const uint8_t* data, std::size_t size, uint32_t sum = 0);
uint16_t InternetChecksum(const uint8_t* data, std::size_t size, uint32_t sum = 0);

// Appends the packet of the datagram to out. False (out unchanged) when the payload is larger
// than kMaxUdpPayload.
bool AppendIpv4UdpPacket(std::vector<uint8_t>& out, const UdpEndpoint& source, const UdpEndpoint& destination,
                         const uint8_t* payload, std::size_t size);
std::size_t Ipv4UdpPacketSize(std::size_t payloadSize);

// Reads an IPv4 packet that carries a whole UDP datagram. False with the reason when the bytes
// are no such packet: too short for its headers, not version 4, a header or total length that
// does not fit, another protocol, a fragment, a UDP length that does not fit. Checksums are not
// checked here (a capture of this PC's own traffic carries unfinished ones); see
// Ipv4UdpChecksumsValid.
bool ParseIpv4UdpPacket(const uint8_t* data, std::size_t size, UdpDatagram& out, std::string& why);

// Whether the packet's IPv4 header checksum and its UDP checksum (when not 0) are right.
bool Ipv4UdpChecksumsValid(const uint8_t* data, std::size_t size);
