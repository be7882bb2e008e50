/*
 * Builds and reads IPv4 packets that carry one UDP datagram, and computes their checksums.
 * Building lays out both headers around the payload and fills each checksum last, over a field
 * still zero. Parsing checks the lengths from the outside in, so each read stays within what was
 * checked before, and the checksum test relies on a successful parse.
 */
#include "Common/recording/UdpPacket.h"

namespace {

constexpr uint8_t kUdpProtocol = 17;
constexpr uint8_t kTimeToLive = 64;
constexpr uint16_t kDontFragment = 0x4000;

// Writes in place: out must already hold at + 2 bytes.
void PutBig16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

uint16_t Big16(const uint8_t* data) { return static_cast<uint16_t>((data[0] << 8) | data[1]); }

// The sum over the UDP pseudo-header: addresses, protocol and UDP length.
uint32_t PseudoHeaderSum(const uint8_t* source, const uint8_t* destination, uint16_t udpLength) {
    uint32_t sum = InternetSum(source, 4);
    sum = InternetSum(destination, 4, sum);
    // Left unfolded, since InternetSum folds it together with the bytes that follow.
    return sum + kUdpProtocol + udpLength;
}

}  // namespace

uint32_t InternetSum(const uint8_t* data, std::size_t size, uint32_t sum) {
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
    // A last byte 0xAB counts as 0xAB00, so only the final piece of a sum carried over several
    // calls may have an odd size. The fold then adds the carries back in: 0xFFFF + 0x0002 =
    // 0x10001 becomes 0x0002.
    if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

uint16_t InternetChecksum(const uint8_t* data, std::size_t size, uint32_t sum) {
    // Over bytes that include their own correct checksum the sum folds to 0xFFFF, so the result is
    // 0; Ipv4UdpChecksumsValid tests for that.
    return static_cast<uint16_t>(~InternetSum(data, size, sum));
}

std::size_t Ipv4UdpPacketSize(std::size_t payloadSize) { return kIpv4HeaderSize + kUdpHeaderSize + payloadSize; }

bool AppendIpv4UdpPacket(std::vector<uint8_t>& out, const UdpEndpoint& source, const UdpEndpoint& destination,
                         const uint8_t* payload, std::size_t size) {
    if (size > kMaxUdpPayload) return false;
    const std::size_t at = out.size();
    // The size check above keeps this within 16 bits: 100 payload bytes give 128, the largest
    // payload gives 65535.
    const auto total = static_cast<uint16_t>(Ipv4UdpPacketSize(size));
    const auto udpLength = static_cast<uint16_t>(kUdpHeaderSize + size);
    // This may move the buffer, so payload must not point into out.
    out.resize(at + kIpv4HeaderSize + kUdpHeaderSize);
    if (size > 0) out.insert(out.end(), payload, payload + size);
    // Taken only after both steps that grow out, as either can reallocate and leave the pointer
    // dangling.
    uint8_t* ip = out.data() + at;

    ip[0] = 0x45;  // version 4, five 32-bit words of header
    ip[1] = 0;     // type of service
    PutBig16(out, at + 2, total);
    PutBig16(out, at + 4, 0);  // identification: an unfragmentable datagram needs none
    PutBig16(out, at + 6, kDontFragment);
    ip[8] = kTimeToLive;
    ip[9] = kUdpProtocol;
    PutBig16(out, at + 10, 0);
    for (int i = 0; i < 4; ++i) {
        ip[12 + i] = source.address[static_cast<std::size_t>(i)];
        ip[16 + i] = destination.address[static_cast<std::size_t>(i)];
    }
    PutBig16(out, at + 10, InternetChecksum(ip, kIpv4HeaderSize));

    const std::size_t udp = at + kIpv4HeaderSize;
    PutBig16(out, udp, source.port);
    PutBig16(out, udp + 2, destination.port);
    PutBig16(out, udp + 4, udpLength);
    PutBig16(out, udp + 6, 0);
    uint16_t checksum = InternetChecksum(out.data() + udp, udpLength, PseudoHeaderSum(ip + 12, ip + 16, udpLength));
    // A computed checksum of 0 goes out as all ones: 0 means "no checksum".
    if (checksum == 0) checksum = 0xFFFF;
    PutBig16(out, udp + 6, checksum);
    return true;
}

bool ParseIpv4UdpPacket(const uint8_t* data, std::size_t size, UdpDatagram& out, std::string& why) {
    if (size < kIpv4HeaderSize) {
        why = "shorter than an IPv4 header";
        return false;
    }
    if ((data[0] >> 4) != 4) {
        why = "not IPv4";
        return false;
    }
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24, so options are
    // stepped over.
    const std::size_t headerSize = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    const std::size_t total = Big16(data + 2);
    // A total below size is accepted, and bytes after the packet, such as Ethernet padding, are
    // ignored; a total above it means the packet was captured short.
    if (headerSize < kIpv4HeaderSize || total < headerSize || total > size) {
        why = "IPv4 lengths do not fit the packet";
        return false;
    }
    if (data[9] != kUdpProtocol) {
        why = "not UDP";
        return false;
    }
    // More fragments, or a fragment offset: not a whole datagram.
    if ((Big16(data + 6) & 0x3FFF) != 0) {
        // The mask leaves out 0x4000, the "don't fragment" bit, so packets from
        // AppendIpv4UdpPacket pass.
        why = "a fragment";
        return false;
    }
    if (total - headerSize < kUdpHeaderSize) {
        why = "shorter than a UDP header";
        return false;
    }
    const uint8_t* udp = data + headerSize;
    const std::size_t udpLength = Big16(udp + 4);
    if (udpLength < kUdpHeaderSize || udpLength > total - headerSize) {
        why = "UDP length does not fit the packet";
        return false;
    }
    // Written only after the last check, so a refused packet leaves out untouched.
    for (std::size_t i = 0; i < 4; ++i) {
        out.source.address[i] = data[12 + i];
        out.destination.address[i] = data[16 + i];
    }
    out.source.port = Big16(udp);
    out.destination.port = Big16(udp + 2);
    // The UDP length sets the end, not the IPv4 total; a length of 8 gives an empty payload.
    out.payload.assign(udp + kUdpHeaderSize, udp + udpLength);
    return true;
}

bool Ipv4UdpChecksumsValid(const uint8_t* data, std::size_t size) {
    UdpDatagram datagram;
    std::string why;
    if (!ParseIpv4UdpPacket(data, size, datagram, why)) return false;
    const std::size_t headerSize = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    if (InternetChecksum(data, headerSize) != 0) return false;
    const uint8_t* udp = data + headerSize;
    const uint16_t udpLength = Big16(udp + 4);
    // The sender computed no UDP checksum, so only the IPv4 header's counts.
    if (Big16(udp + 6) == 0) return true;
    return InternetChecksum(udp, udpLength, PseudoHeaderSum(data + 12, data + 16, udpLength)) == 0;
}
