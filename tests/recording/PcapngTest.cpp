// The recording's byte formats: the IPv4/UDP packet of a datagram (headers, both checksums), the
// pcapng blocks, and the reader over them: datagrams back as written, a file cut at any byte read
// up to its last whole block, bytes that are no pcapng refused without reading past a block, and
// sections of other writers (the other byte order, other time resolutions, Ethernet frames).
#include "Common/recording/PcapngBlocks.h"
#include "Common/recording/RecordingReader.h"
#include "Common/recording/UdpPacket.h"
#include "tests/recording/RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace recordingtest;
using Bytes = std::vector<uint8_t>;

// In hex the ports are 0x8A00 (35328) and 0x8900 (35072), which is how they appear, high byte
// first, in the expected packet bytes below.
const UdpEndpoint kHost = Endpoint(192, 168, 1, 23, 35328);
const UdpEndpoint kBroadcastStatus = Endpoint(255, 255, 255, 255, 35328);
const UdpEndpoint kBroadcastCommand = Endpoint(255, 255, 255, 255, 35072);
const UdpEndpoint kCapturedRemote = Endpoint(10, 0, 0, 9, 41000);

// The expectation does not stop the test, so after a refusal the caller gets an empty packet.
Bytes Packet(const UdpEndpoint& from, const UdpEndpoint& to, const Bytes& payload) {
    Bytes packet;
    EXPECT_TRUE(AppendIpv4UdpPacket(packet, from, to, payload.data(), payload.size()));
    return packet;
}

uint16_t Big16At(const Bytes& bytes, std::size_t at) { return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]); }

TEST(UdpPacket, ADatagramIsItsIpv4AndUdpHeadersAndItsBytes) {
    // Worked out by hand: total length 33, DF, TTL 64, UDP; header checksum 0x790D; UDP length
    // 13, checksum 0x6384 over the pseudo-header.
    const Bytes expected = {0x45, 0x00, 0x00, 0x21, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x79, 0x0D, 0xC0,
                            0xA8, 0x01, 0x17, 0xFF, 0xFF, 0xFF, 0xFF, 0x8A, 0x00, 0x89, 0x00, 0x00, 0x0D,
                            0x63, 0x84, 0x54, 0x41, 0x52, 0x4E, 0x21};
    // The UDP checksum by hand: the pseudo-header, UDP header and payload words add up to 0x49C77,
    // the odd last byte 0x21 counting as 0x2100. Folding the carry gives 0x9C77 + 4 = 0x9C7B, and
    // its complement is 0x6384.
    EXPECT_EQ(Packet(kHost, kBroadcastCommand, {'T', 'A', 'R', 'N', '!'}), expected);
}

TEST(UdpPacket, BothChecksumsHoldForEveryLengthAndCatchEveryChangedByte) {
    // Length 0 leaves the UDP checksum only headers to cover, and length 1 needs a zero byte to
    // fill its last word.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{260}, std::size_t{304},
                                   std::size_t{560}, std::size_t{604}, kMaxUdpPayload}) {
        const Bytes packet = Packet(kCapturedRemote, kBroadcastStatus, Payload(size, 3));
        ASSERT_EQ(packet.size(), Ipv4UdpPacketSize(size));
        EXPECT_TRUE(Ipv4UdpChecksumsValid(packet.data(), packet.size())) << size;
        // The loop below sums the whole packet once for every byte in it, so its cost grows with
        // the square of the size. The largest payload is therefore checked only as built.
        if (size > 700) continue;
        for (std::size_t at = 0; at < packet.size(); ++at) {
            // The lengths are checked as lengths; every other byte is covered by a checksum.
            if (at == 2 || at == 3 || at == 24 || at == 25) continue;
            Bytes changed = packet;
            // Flipping this bit changes one 16-bit word by 16 or 4096, never by a multiple of
            // 65535, so the ones' complement sum cannot stay the same.
            changed[at] ^= 0x10;
            EXPECT_FALSE(Ipv4UdpChecksumsValid(changed.data(), changed.size())) << size << " byte " << at;
        }
    }
}

TEST(UdpPacket, AComputedChecksumOfZeroGoesOutAsAllOnes) {
    // The payload word that brings the sum to all ones makes the computed checksum 0, which on
    // the wire would mean "no checksum".
    const Bytes plain = Packet(kHost, kBroadcastStatus, {0, 0});
    const uint16_t checksum = Big16At(plain, 26);
    // The second packet has the same length and headers as the first and differs only in its
    // payload word. Adding the checksum, which is the complement of the sum, to that sum gives
    // 0xFFFF, whose complement is 0.
    const Bytes packet = Packet(kHost, kBroadcastStatus, {static_cast<uint8_t>(checksum >> 8), static_cast<uint8_t>(checksum)});
    EXPECT_EQ(Big16At(packet, 26), 0xFFFF);
    EXPECT_TRUE(Ipv4UdpChecksumsValid(packet.data(), packet.size()));
}

TEST(UdpPacket, APayloadTooLargeForADatagramIsRefused) {
    // The packet is appended to what the caller already has, so a refusal must leave these two
    // bytes as they were, with no part of a header behind them.
    Bytes out = {1, 2};
    const Bytes payload(kMaxUdpPayload + 1);
    EXPECT_FALSE(AppendIpv4UdpPacket(out, kHost, kCapturedRemote, payload.data(), payload.size()));
    EXPECT_EQ(out, (Bytes{1, 2}));
}

TEST(UdpPacket, ReadsBackWhatWasBuiltAndRefusesWhatIsNoWholeDatagram) {
    const Bytes good = Packet(kHost, kCapturedRemote, Payload(9, 1));
    UdpDatagram datagram;
    std::string why;
    ASSERT_TRUE(ParseIpv4UdpPacket(good.data(), good.size(), datagram, why));
    EXPECT_EQ(datagram.source, kHost);
    EXPECT_EQ(datagram.destination, kCapturedRemote);
    EXPECT_EQ(datagram.payload, Payload(9, 1));

    // The pointer still leads to the whole packet and only the stated size shrinks, so the parser
    // has to go by the size it is given.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(ParseIpv4UdpPacket(good.data(), size, datagram, why)) << "cut to " << size;
    }
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    // The good packet is 20 + 8 + 9 = 37 bytes. A first byte of 0x44 claims a 16-byte header,
    // below the minimum of 20, and 0x4F one of 60 bytes, more than the packet has. Raising the UDP
    // length from 17 to 18 puts it one byte past the end, and 7 is less than the UDP header
    // itself.
    const Case cases[] = {
        {"IPv6", [](Bytes& p) { p[0] = 0x65; }},
        {"a header of four words", [](Bytes& p) { p[0] = 0x44; }},
        {"a header longer than the packet", [](Bytes& p) { p[0] = 0x4F; }},
        {"a total length beyond the bytes", [](Bytes& p) { p[3] = static_cast<uint8_t>(p[3] + 1); }},
        {"TCP", [](Bytes& p) { p[9] = 6; }},
        {"more fragments", [](Bytes& p) { p[6] = 0x20; }},
        {"a fragment offset", [](Bytes& p) { p[7] = 0x01; }},
        {"a UDP length shorter than its header", [](Bytes& p) { p[25] = 7; }},
        {"a UDP length beyond the packet", [](Bytes& p) { p[25] = static_cast<uint8_t>(p[25] + 1); }},
    };
    for (const Case& c : cases) {
        Bytes packet = good;
        c.change(packet);
        EXPECT_FALSE(ParseIpv4UdpPacket(packet.data(), packet.size(), datagram, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// The two blocks are 40 and 32 bytes, each with its length at both ends so that it can also be
// walked backwards. Numbers are little-endian. An option states its unpadded length, so the
// one-byte time resolution says 1 and still fills four bytes.
TEST(PcapngBlocks, TheFileStartsWithASectionAndARawIpv4InterfaceInMicroseconds) {
    const Bytes expected = {
        0x0A, 0x0D, 0x0D, 0x0A, 0x28, 0x00, 0x00, 0x00, 0x4D, 0x3C, 0x2B, 0x1A,  // section header
        0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // version 1.0, length -1
        0x04, 0x00, 0x04, 0x00, 0x54, 0x61, 0x72, 0x6E, 0x00, 0x00, 0x00, 0x00,  // shb_userappl "Tarn"
        0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,  // interface
        0x65, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00,  // raw, 65535, if_tsresol
        0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,  // 6
    };
    Bytes header;
    AppendRecordingHeader(header, "Tarn");
    EXPECT_EQ(header, expected);
}

TEST(PcapngBlocks, APacketBlockCarriesTheTimeInMicrosecondsAndThePacketPadded) {
    const Bytes packet = Packet(kHost, kBroadcastCommand, {'T', 'A', 'R', 'N', '!'});
    Bytes block;
    AppendPcapngPacket(block, kAfternoonUs, packet.data(), packet.size());
    // The time is one 64-bit count sent as two words, the high one first although each word is
    // little-endian: 0x000662AD, then 0x05B8C580. Captured and original length are both 33. The
    // block is 28 + 33 + 3 bytes of padding + 4 for the repeated length = 68.
    const Bytes head = {0x06, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAD, 0x62,
                        0x06, 0x00, 0x80, 0xC5, 0xB8, 0x05, 0x21, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00};
    ASSERT_EQ(block.size(), 68u);
    ASSERT_EQ(block.size(), PcapngPacketBlockSize(packet.size()));
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 28), head);
    EXPECT_EQ(Bytes(block.begin() + 28, block.begin() + 61), packet);
    EXPECT_EQ(Bytes(block.begin() + 61, block.end()), (Bytes{0, 0, 0, 0x44, 0, 0, 0}));
}

// A recording as the recorder writes one: the header and a packet block per datagram.
Bytes RecordingOf(const std::vector<RecordedDatagram>& datagrams) {
    Bytes bytes;
    AppendRecordingHeader(bytes, "TarnHost test");
    for (const RecordedDatagram& d : datagrams) {
        const Bytes packet = Packet(d.datagram.source, d.datagram.destination, d.datagram.payload);
        AppendPcapngPacket(bytes, d.utcUs, packet.data(), packet.size());
    }
    return bytes;
}

// The first two packets, 588 and 332 bytes, are multiples of four; the third, 31 bytes, needs a
// padding byte. The first two times are 1 us apart, so any coarser rounding would show.
const std::vector<RecordedDatagram>& ThreeDatagrams() {
    static const std::vector<RecordedDatagram> datagrams = {
        Datagram(kAfternoonUs, kHost, kBroadcastStatus, Payload(560, 1)),
        Datagram(kAfternoonUs + 1, kCapturedRemote, kBroadcastCommand, Payload(304, 2)),
        Datagram(kAfternoonUs + 250'000, kHost, kBroadcastStatus, Payload(3, 3)),
    };
    return datagrams;
}

TEST(RecordingReader, GivesBackEveryDatagramWithItsTimeAndAddresses) {
    const Bytes bytes = RecordingOf(ThreeDatagrams());
    const RecordingContents contents = ReadRecordingBytes(bytes.data(), bytes.size());
    EXPECT_EQ(contents.end, RecordingReader::Result::End);
    EXPECT_EQ(contents.datagrams, ThreeDatagrams());
}

// The section header takes 52 bytes and the interface block 32, and the packet blocks end at 704,
// 1068 and 1132. A cut at 1067 must give one datagram and Cut, a cut at 1068 two datagrams and
// End.
TEST(RecordingReader, AFileCutAtAnyByteGivesTheDatagramsOfItsWholeBlocks) {
    const Bytes bytes = RecordingOf(ThreeDatagrams());
    std::vector<std::size_t> ends;  // where each datagram's block ends
    Bytes header;
    // The name has to be the one RecordingOf uses, because its length is part of the header's size
    // and so of every offset worked out here.
    AppendPcapngSectionHeader(header, "TarnHost test");
    const std::size_t sectionSize = header.size();
    header.clear();
    AppendRecordingHeader(header, "TarnHost test");
    std::size_t at = header.size();
    for (const RecordedDatagram& d : ThreeDatagrams()) {
        at += PcapngPacketBlockSize(Ipv4UdpPacketSize(d.datagram.payload.size()));
        ends.push_back(at);
    }
    // The offsets come from the size functions and not from the file, so they must first agree
    // with the real length; otherwise the cuts below would be judged against wrong block ends.
    ASSERT_EQ(at, bytes.size());
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const RecordingContents contents = ReadRecordingBytes(bytes.data(), cut);
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        ASSERT_EQ(contents.datagrams.size(), whole) << "cut at " << cut;
        EXPECT_TRUE(std::equal(contents.datagrams.begin(), contents.datagrams.end(), ThreeDatagrams().begin()));
        // A file that ends exactly between two blocks looks complete, so it reads as End. That
        // includes the empty file and one that stops after the section header or the interface
        // block.
        const bool onABlock =
            cut == 0 || cut == sectionSize || cut == header.size() || std::count(ends.begin(), ends.end(), cut);
        EXPECT_EQ(contents.end, onABlock ? RecordingReader::Result::End : RecordingReader::Result::Cut)
            << "cut at " << cut << ": " << contents.problem;
    }
}

// Overwrites four bytes in place, low byte first like the recorder's own blocks; the field must
// already exist.
void Put32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(RecordingReader, BytesThatAreNoPcapngStopTheReadingAfterTheWholeBlocksBeforeThem) {
    const Bytes good = RecordingOf(ThreeDatagrams());
    Bytes header;
    AppendRecordingHeader(header, "TarnHost test");
    const std::size_t section = header.size() - 32;  // the interface block follows the section header
    // Offset of the second packet block. Its total length is at +4 and its captured length at +20,
    // so damage there must still let the first datagram through.
    const std::size_t second = header.size() + PcapngPacketBlockSize(Ipv4UdpPacketSize(560));  // 2nd packet
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::size_t datagramsBefore;
    };
    // Each length is wrong in one way only. 0xFFFFFFFC is a multiple of four, so it fails by its
    // size and not its alignment. 52 is aligned, large enough and inside the file, but the four
    // bytes where the block would then end are payload and do not repeat it. 400 is more than the
    // 332 bytes the block has for its packet. Byte 18 of the interface block is the low byte of
    // its first option's length.
    const Case cases[] = {
        {"not a section header first", [](Bytes& b) { b[0] = 0x06; }, 0},
        {"a byte-order magic of neither order", [](Bytes& b) { b[8] = 0x00; }, 0},
        {"a section of version 2", [](Bytes& b) { b[12] = 2; }, 0},
        {"a block length not a multiple of four", [&](Bytes& b) { Put32(b, second + 4, 101); }, 1},
        {"a block length below the smallest block", [&](Bytes& b) { Put32(b, second + 4, 8); }, 1},
        {"a block length of 4 GiB", [&](Bytes& b) { Put32(b, second + 4, 0xFFFFFFFC); }, 1},
        {"a trailing length that differs", [&](Bytes& b) { Put32(b, second + 4, 52); }, 1},
        {"a packet longer than its block", [&](Bytes& b) { Put32(b, second + 20, 400); }, 1},
        {"an option that runs past the interface block", [&](Bytes& b) { b[section + 18] = 0x20; }, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.change(bytes);
        const RecordingContents contents = ReadRecordingBytes(bytes.data(), bytes.size());
        EXPECT_EQ(contents.end, RecordingReader::Result::Malformed) << c.what;
        EXPECT_FALSE(contents.problem.empty()) << c.what;
        ASSERT_EQ(contents.datagrams.size(), c.datagramsBefore) << c.what;
    }
}

TEST(RecordingReader, PacketsThatAreNoWholeUdpDatagramArePassedOver) {
    std::vector<RecordedDatagram> datagrams = ThreeDatagrams();
    Bytes bytes;
    AppendRecordingHeader(bytes, "");
    Bytes tcp = Packet(kHost, kCapturedRemote, Payload(20, 1));
    tcp[9] = 6;
    AppendPcapngPacket(bytes, kAfternoonUs, tcp.data(), tcp.size());
    const Bytes udp = Packet(kHost, kCapturedRemote, Payload(20, 1));
    AppendPcapngPacket(bytes, kAfternoonUs + 5, udp.data(), udp.size());
    // Captured short: the block says the packet was longer on the wire.
    AppendPcapngPacket(bytes, kAfternoonUs + 6, udp.data(), udp.size());
    // The last block starts its own size before the end, and its original length is at +24. The
    // captured length stays 48 while the original becomes 58.
    Put32(bytes, bytes.size() - PcapngPacketBlockSize(udp.size()) + 24, static_cast<uint32_t>(udp.size() + 10));

    RecordingReader reader(RecordingBytesSource(bytes.data(), bytes.size()));
    RecordedDatagram datagram;
    ASSERT_EQ(reader.Next(datagram), RecordingReader::Result::Datagram);
    EXPECT_EQ(datagram.utcUs, kAfternoonUs + 5);
    EXPECT_EQ(reader.Next(datagram), RecordingReader::Result::End);
    // Read only after End, because the packet captured short comes after the datagram that is
    // returned.
    EXPECT_EQ(reader.SkippedPackets(), 2u);
}

// Blocks of another writer, in either byte order.
class BlockWriter {
public:
    explicit BlockWriter(bool big) : big_(big) {}
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    // Fills the whole body up to a multiple of four, not just these bytes. This pads the data
    // correctly because the fields before it already end on such a boundary.
    void Raw(const Bytes& b) {
        body_.insert(body_.end(), b.begin(), b.end());
        while (body_.size() % 4) body_.push_back(0);
    }
    // The length is written before the padding and counts only the value: a one-byte value says 1
    // and takes four bytes.
    void Option(uint16_t code, const Bytes& value) {
        U16(code);
        U16(static_cast<uint16_t>(value.size()));
        Raw(value);
    }
    void End(uint32_t type, Bytes& out) {
        // The 12 bytes are the type and the two copies of the length.
        const auto total = static_cast<uint32_t>(body_.size() + 12);
        Bytes block;
        // The collected body is set aside so that U32 can write type and length in front of it in
        // the writer's byte order, through the same body_.
        std::swap(block, body_);
        U32(type);
        U32(total);
        body_.insert(body_.end(), block.begin(), block.end());
        U32(total);
        out.insert(out.end(), body_.begin(), body_.end());
        body_.clear();
    }

private:
    void Put(uint64_t v, int n) {
        // The shift picks the byte: for 0x0102 in two bytes, big-endian takes shift 8 first and
        // writes 01 02, little-endian takes shift 0 first and writes 02 01.
        for (int i = 0; i < n; ++i) body_.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? n - 1 - i : i))));
    }
    bool big_;
    Bytes body_;
};

// The magic number is written in the writer's own order, and that is how a reader tells the order
// of the section. The two words of ones are the 64-bit length -1, meaning not stated.
void Section(BlockWriter& w, Bytes& out) {
    w.U32(kPcapngByteOrderMagic);
    w.U16(1);
    w.U16(0);
    w.U32(0xFFFFFFFF);
    w.U32(0xFFFFFFFF);
    w.End(kPcapngSectionHeaderBlock, out);
}

// An empty resolution or offset leaves its option out, so the reader has to fall back on
// microseconds and no offset. Both values are copied as raw bytes, so the caller must give an
// offset of several bytes in the writer's order.
void Interface(BlockWriter& w, Bytes& out, uint16_t linkType, const Bytes& resolution, const Bytes& offset) {
    w.U16(linkType);
    w.U16(0);
    w.U32(262144);
    if (!resolution.empty()) w.Option(9, resolution);
    if (!offset.empty()) w.Option(14, offset);
    w.U32(0);
    w.End(kPcapngInterfaceBlock, out);
}

// The interface number counts from 0 in the order the section declares them. Captured and original
// length are the same, so the packet counts as whole.
void PacketBlock(BlockWriter& w, Bytes& out, uint32_t interface, uint64_t stamp, const Bytes& packet) {
    w.U32(interface);
    w.U32(static_cast<uint32_t>(stamp >> 32));
    w.U32(static_cast<uint32_t>(stamp));
    w.U32(static_cast<uint32_t>(packet.size()));
    w.U32(static_cast<uint32_t>(packet.size()));
    w.Raw(packet);
    w.End(kPcapngEnhancedPacketBlock, out);
}

TEST(RecordingReader, ReadsTheSectionsOfOtherWriters) {
    const Bytes ip = Packet(kHost, kBroadcastStatus, Payload(12, 4));
    // The Ethernet header is 14 bytes, ending in type 0x0800 for IPv4. The VLAN frame has 0x8100
    // and a two-byte tag before that type, so its IP packet starts at byte 18.
    Bytes ethernet = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
    ethernet.insert(ethernet.end(), ip.begin(), ip.end());
    Bytes vlan = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x81, 0x00, 0x00, 0x05, 0x08, 0x00};
    vlan.insert(vlan.end(), ip.begin(), ip.end());
    const int64_t seconds = kAfternoonUs / 1'000'000;
    struct Case {
        const char* what;
        bool big;
        uint16_t linkType;
        Bytes resolution, offset;
        uint64_t stamp;
        const Bytes* packet;
        int64_t expectedUs;
    };
    const Bytes offset10 = {10, 0, 0, 0, 0, 0, 0, 0};
    const Bytes offset10Big = {0, 0, 0, 0, 0, 0, 0, 10};
    // The extra 999 ns must be cut off, not rounded up. A resolution byte with its top bit set
    // counts in powers of two: 0x80 | 20 means units of 2^-20 s, so 1 << 19 of them are half a
    // second. An offset is in whole seconds and is added to the stamp.
    const Case cases[] = {
        {"big-endian, microseconds by default", true, kLinkTypeRaw, {}, {}, uint64_t(kAfternoonUs), &ip, kAfternoonUs},
        {"nanoseconds", false, kLinkTypeIpv4, {9}, {}, uint64_t(kAfternoonUs) * 1000 + 999, &ip, kAfternoonUs},
        {"milliseconds", false, kLinkTypeRaw, {3}, {}, uint64_t(seconds) * 1000 + 123, &ip, seconds * 1'000'000 + 123'000},
        {"2^-20 s", false, kLinkTypeRaw, {0x80 | 20}, {}, uint64_t(seconds) << 20 | (1u << 19), &ip, seconds * 1'000'000 + 500'000},
        {"an offset of 10 s", false, kLinkTypeRaw, {}, offset10, uint64_t(kAfternoonUs), &ip, kAfternoonUs + 10'000'000},
        {"an offset of 10 s, big-endian", true, kLinkTypeRaw, {}, offset10Big, uint64_t(kAfternoonUs), &ip, kAfternoonUs + 10'000'000},
        {"Ethernet", false, kLinkTypeEthernet, {}, {}, uint64_t(kAfternoonUs), &ethernet, kAfternoonUs},
        {"Ethernet with a VLAN tag", true, kLinkTypeEthernet, {}, {}, uint64_t(kAfternoonUs), &vlan, kAfternoonUs},
    };
    for (const Case& c : cases) {
        BlockWriter w(c.big);
        Bytes bytes;
        Section(w, bytes);
        Interface(w, bytes, 147, {}, {});  // a first interface of another kind: the packet names the second
        Interface(w, bytes, c.linkType, c.resolution, c.offset);
        PacketBlock(w, bytes, 1, c.stamp, *c.packet);
        w.U32(0);
        w.End(0x00000BAD, bytes);  // a block of a type the reader does not know is passed over
        PacketBlock(w, bytes, 7, c.stamp, *c.packet);  // an interface the section never declared
        const RecordingContents contents = ReadRecordingBytes(bytes.data(), bytes.size());
        // The unknown block and the undeclared interface must not end the reading: the result is
        // End with one datagram, not Malformed.
        EXPECT_EQ(contents.end, RecordingReader::Result::End) << c.what << ": " << contents.problem;
        ASSERT_EQ(contents.datagrams.size(), 1u) << c.what;
        EXPECT_EQ(contents.datagrams[0].utcUs, c.expectedUs) << c.what;
        EXPECT_EQ(contents.datagrams[0].datagram.payload, Payload(12, 4)) << c.what;
        EXPECT_EQ(contents.datagrams[0].datagram.source, kHost) << c.what;
    }
}

TEST(RecordingReader, ASecondSectionStartsItsOwnInterfaces) {
    // A file appended to after a restart: two sections, each with its interface 0.
    Bytes bytes = RecordingOf({ThreeDatagrams()[0]});
    // A complete recording of its own, so its packet block names interface 0 just as the first one
    // does; the count has to start again at each section header.
    const Bytes second = RecordingOf({ThreeDatagrams()[1]});
    bytes.insert(bytes.end(), second.begin(), second.end());
    const RecordingContents contents = ReadRecordingBytes(bytes.data(), bytes.size());
    EXPECT_EQ(contents.end, RecordingReader::Result::End);
    EXPECT_EQ(contents.datagrams, (std::vector<RecordedDatagram>{ThreeDatagrams()[0], ThreeDatagrams()[1]}));
}

}  // namespace
