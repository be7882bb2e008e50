#pragma once
// The pcapng blocks of a recording, written and read over byte buffers. A recording file is a
// section header block, one interface description block (link type raw IPv4, time stamps in
// microseconds) and an enhanced packet block per datagram, all little-endian; a file that was
// appended to after a restart holds further sections of the same kind. Wireshark and tshark
// read it as a capture.
//
// The reading side takes any pcapng section (either byte order, any time-stamp resolution,
// several interfaces): every block is length-checked against its own header and trailer before
// a byte of it is used, and a block that does not fit is refused, never read past.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kPcapngSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr uint32_t kPcapngInterfaceBlock = 1;
inline constexpr uint32_t kPcapngEnhancedPacketBlock = 6;
inline constexpr uint32_t kPcapngByteOrderMagic = 0x1A2B3C4D;
// Link types of the interface description block (the tcpdump.org list).
inline constexpr uint16_t kLinkTypeEthernet = 1;
inline constexpr uint16_t kLinkTypeRaw = 101;   // the packet is an IPv4 or IPv6 header and what follows
inline constexpr uint16_t kLinkTypeIpv4 = 228;  // the packet is an IPv4 header and what follows
inline constexpr uint32_t kRecordingSnapLength = 65535;
// A block larger than this is taken as damage rather than read into memory.
inline constexpr std::size_t kPcapngMaxBlockSize = 16u * 1024 * 1024;
// The smallest block: type, length and the trailing length.
inline constexpr std::size_t kPcapngMinBlockSize = 12;

// Writing. Each appends one whole block to out.
// The section header; application: shb_userappl (empty: none).
void AppendPcapngSectionHeader(std::vector<uint8_t>& out, const std::string& application);
// An interface description with if_tsresol 6 (microseconds).
void AppendPcapngInterface(std::vector<uint8_t>& out, uint16_t linkType, uint32_t snapLength);
// An enhanced packet block of interface 0 (the whole packet captured).
void AppendPcapngPacket(std::vector<uint8_t>& out, int64_t utcUs, const uint8_t* packet, std::size_t size);
std::size_t PcapngPacketBlockSize(std::size_t packetSize);
// The start of a recording file, or of a new section in one: the section header and the
// interface (raw IPv4, microseconds).
void AppendRecordingHeader(std::vector<uint8_t>& out, const std::string& application);

// Reading, one block at a time from the front of a byte buffer.
enum class PcapngBlockRead {
    Block,      // a whole block is there: its type and size are set
    NeedMore,   // the buffer ends inside the block (a file cut short, or more to come)
    Malformed,  // the bytes are no block: a bad length, an unknown byte order, a trailer that disagrees
};

struct PcapngBlockHeader {
    uint32_t type = 0;
    std::size_t size = 0;  // the whole block, header and trailer included
    bool bigEndian = false;
};

// Reads the block at the front of data. bigEndian: the byte order of the current section (a
// section header sets its own). why: the reason for Malformed. On NeedMore, out.size is the
// block's size when its header was there (0 when even that was cut).
PcapngBlockRead ReadPcapngBlockHeader(const uint8_t* data, std::size_t size, bool bigEndian, PcapngBlockHeader& out,
                                      std::string& why);

// A packet of an enhanced packet block, with the interface it came in on.
struct PcapngPacketView {
    uint32_t interfaceId = 0;
    uint64_t timestamp = 0;  // in the interface's resolution
    const uint8_t* data = nullptr;
    std::size_t capturedLength = 0;
    std::size_t originalLength = 0;
};

// The interface an interface description block declares.
struct PcapngInterface {
    uint16_t linkType = 0;
    // if_tsresol: a power of ten (decimal) or of two; microseconds by default.
    bool binaryResolution = false;
    uint8_t resolutionExponent = 6;
    int64_t offsetSeconds = 0;  // if_tsoffset

    // The time stamp in microseconds since 1970-01-01 UTC.
    int64_t MicrosecondsOf(uint64_t timestamp) const;
};

// Body readers of a whole block (as ReadPcapngBlockHeader found it). False with why when the body
// does not hold what its block type says.
bool ReadPcapngSectionHeader(const uint8_t* block, const PcapngBlockHeader& header, std::string& why);
bool ReadPcapngInterface(const uint8_t* block, const PcapngBlockHeader& header, PcapngInterface& out, std::string& why);
bool ReadPcapngEnhancedPacket(const uint8_t* block, const PcapngBlockHeader& header, PcapngPacketView& out,
                              std::string& why);
