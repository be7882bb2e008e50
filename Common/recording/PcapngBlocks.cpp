#include "Common/recording/PcapngBlocks.h"

#include <limits>

namespace {

constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionUserApplication = 4;  // shb_userappl
constexpr uint16_t kOptionTimeResolution = 9;   // if_tsresol
constexpr uint16_t kOptionTimeOffset = 14;      // if_tsoffset
constexpr uint8_t kMicroseconds = 6;

constexpr std::size_t kSectionHeaderFixed = 28;     // type, length, magic, versions, section length, trailer
constexpr std::size_t kInterfaceFixed = 20;         // type, length, link type, reserved, snap length, trailer
constexpr std::size_t kEnhancedPacketFixed = 32;    // type, length, interface, time, lengths, trailer

std::size_t Padded(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put64(std::vector<uint8_t>& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

void PutPadding(std::vector<uint8_t>& out, std::size_t size) { out.insert(out.end(), Padded(size) - size, 0); }

// A block is written with its length unknown and finished once its body is in place.
std::size_t BeginBlock(std::vector<uint8_t>& out, uint32_t type) {
    const std::size_t at = out.size();
    Put32(out, type);
    Put32(out, 0);
    return at;
}

void EndBlock(std::vector<uint8_t>& out, std::size_t at) {
    const auto total = static_cast<uint32_t>(out.size() + 4 - at);
    for (int i = 0; i < 4; ++i) out[at + 4 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    Put32(out, total);
}

void PutOption(std::vector<uint8_t>& out, uint16_t code, const uint8_t* value, std::size_t size) {
    Put16(out, code);
    Put16(out, static_cast<uint16_t>(size));
    out.insert(out.end(), value, value + size);
    PutPadding(out, size);
}

uint16_t Read16(const uint8_t* data, bool big) {
    return big ? static_cast<uint16_t>((data[0] << 8) | data[1]) : static_cast<uint16_t>(data[0] | (data[1] << 8));
}

uint32_t Read32(const uint8_t* data, bool big) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(data[big ? 3 - i : i]) << (8 * i);
    return value;
}

uint64_t Read64(const uint8_t* data, bool big) {
    const uint64_t first = Read32(data, big);
    const uint64_t second = Read32(data + 4, big);
    return big ? (first << 32) | second : (second << 32) | first;
}

// Walks the options between `from` and the block's trailer; calls take(code, value, size) for
// each. False with why when an option runs past the block.
template <typename Take>
bool WalkOptions(const uint8_t* block, const PcapngBlockHeader& header, std::size_t from, Take take, std::string& why) {
    const std::size_t end = header.size - 4;
    std::size_t at = from;
    while (at + 4 <= end) {
        const uint16_t code = Read16(block + at, header.bigEndian);
        const std::size_t size = Read16(block + at + 2, header.bigEndian);
        if (code == kOptionEnd) return true;
        if (Padded(size) > end - at - 4) {
            why = "an option runs past its block";
            return false;
        }
        take(code, block + at + 4, size);
        at += 4 + Padded(size);
    }
    return true;
}

int64_t Clamped(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

void AppendPcapngSectionHeader(std::vector<uint8_t>& out, const std::string& application) {
    const std::size_t at = BeginBlock(out, kPcapngSectionHeaderBlock);
    Put32(out, kPcapngByteOrderMagic);
    Put16(out, 1);  // version 1.0
    Put16(out, 0);
    Put64(out, ~uint64_t{0});  // section length not given: the section is still being written
    if (!application.empty() && application.size() < 0xFFFF) {
        PutOption(out, kOptionUserApplication, reinterpret_cast<const uint8_t*>(application.data()),
                  application.size());
        Put32(out, 0);  // end of options
    }
    EndBlock(out, at);
}

void AppendPcapngInterface(std::vector<uint8_t>& out, uint16_t linkType, uint32_t snapLength) {
    const std::size_t at = BeginBlock(out, kPcapngInterfaceBlock);
    Put16(out, linkType);
    Put16(out, 0);
    Put32(out, snapLength);
    const uint8_t resolution = kMicroseconds;
    PutOption(out, kOptionTimeResolution, &resolution, 1);
    Put32(out, 0);  // end of options
    EndBlock(out, at);
}

std::size_t PcapngPacketBlockSize(std::size_t packetSize) { return kEnhancedPacketFixed + Padded(packetSize); }

void AppendPcapngPacket(std::vector<uint8_t>& out, int64_t utcUs, const uint8_t* packet, std::size_t size) {
    const std::size_t at = BeginBlock(out, kPcapngEnhancedPacketBlock);
    const auto stamp = static_cast<uint64_t>(utcUs < 0 ? 0 : utcUs);
    Put32(out, 0);  // interface 0
    Put32(out, static_cast<uint32_t>(stamp >> 32));
    Put32(out, static_cast<uint32_t>(stamp));
    Put32(out, static_cast<uint32_t>(size));
    Put32(out, static_cast<uint32_t>(size));
    out.insert(out.end(), packet, packet + size);
    PutPadding(out, size);
    EndBlock(out, at);
}

void AppendRecordingHeader(std::vector<uint8_t>& out, const std::string& application) {
    AppendPcapngSectionHeader(out, application);
    AppendPcapngInterface(out, kLinkTypeRaw, kRecordingSnapLength);
}

PcapngBlockRead ReadPcapngBlockHeader(const uint8_t* data, std::size_t size, bool bigEndian, PcapngBlockHeader& out,
                                      std::string& why) {
    out = PcapngBlockHeader{};
    if (size < 8) return PcapngBlockRead::NeedMore;
    // The section header's type reads the same in both byte orders; its magic says which one
    // the section uses.
    const uint32_t type = Read32(data, bigEndian);
    if (type == kPcapngSectionHeaderBlock) {
        if (size < 12) return PcapngBlockRead::NeedMore;
        if (Read32(data + 8, false) == kPcapngByteOrderMagic) {
            bigEndian = false;
        } else if (Read32(data + 8, true) == kPcapngByteOrderMagic) {
            bigEndian = true;
        } else {
            why = "a section header of unknown byte order";
            return PcapngBlockRead::Malformed;
        }
    }
    const std::size_t total = Read32(data + 4, bigEndian);
    if (total < kPcapngMinBlockSize || total % 4 != 0) {
        why = "a block length of " + std::to_string(total) + " bytes";
        return PcapngBlockRead::Malformed;
    }
    if (total > kPcapngMaxBlockSize) {
        why = "a block of " + std::to_string(total) + " bytes, more than a recording holds";
        return PcapngBlockRead::Malformed;
    }
    out.type = type;
    out.size = total;
    out.bigEndian = bigEndian;
    if (size < total) return PcapngBlockRead::NeedMore;
    if (Read32(data + total - 4, bigEndian) != total) {
        why = "a block whose trailing length differs from its length";
        return PcapngBlockRead::Malformed;
    }
    return PcapngBlockRead::Block;
}

bool ReadPcapngSectionHeader(const uint8_t* block, const PcapngBlockHeader& header, std::string& why) {
    if (header.size < kSectionHeaderFixed) {
        why = "a section header too short";
        return false;
    }
    if (Read16(block + 12, header.bigEndian) != 1) {
        why = "a section of pcapng version " + std::to_string(Read16(block + 12, header.bigEndian));
        return false;
    }
    return WalkOptions(block, header, 24, [](uint16_t, const uint8_t*, std::size_t) {}, why);
}

bool ReadPcapngInterface(const uint8_t* block, const PcapngBlockHeader& header, PcapngInterface& out,
                         std::string& why) {
    if (header.size < kInterfaceFixed) {
        why = "an interface description too short";
        return false;
    }
    PcapngInterface interface;
    interface.linkType = Read16(block + 8, header.bigEndian);
    const bool walked = WalkOptions(
        block, header, 16,
        [&](uint16_t code, const uint8_t* value, std::size_t size) {
            if (code == kOptionTimeResolution && size == 1) {
                interface.binaryResolution = (value[0] & 0x80) != 0;
                interface.resolutionExponent = value[0] & 0x7F;
            } else if (code == kOptionTimeOffset && size == 8) {
                interface.offsetSeconds = static_cast<int64_t>(Read64(value, header.bigEndian));
            }
        },
        why);
    if (!walked) return false;
    out = interface;
    return true;
}

bool ReadPcapngEnhancedPacket(const uint8_t* block, const PcapngBlockHeader& header, PcapngPacketView& out,
                              std::string& why) {
    if (header.size < kEnhancedPacketFixed) {
        why = "a packet block too short";
        return false;
    }
    const std::size_t captured = Read32(block + 20, header.bigEndian);
    if (Padded(captured) > header.size - kEnhancedPacketFixed) {
        why = "a packet longer than its block";
        return false;
    }
    out.interfaceId = Read32(block + 8, header.bigEndian);
    out.timestamp = (uint64_t{Read32(block + 12, header.bigEndian)} << 32) | Read32(block + 16, header.bigEndian);
    out.capturedLength = captured;
    out.originalLength = Read32(block + 24, header.bigEndian);
    out.data = block + 28;
    return true;
}

int64_t PcapngInterface::MicrosecondsOf(uint64_t timestamp) const {
    __int128 us = 0;
    const int exponent = resolutionExponent;
    if (binaryResolution) {
        us = (static_cast<__int128>(timestamp) * 1'000'000) >> exponent;
    } else if (exponent <= kMicroseconds) {
        __int128 factor = 1;
        for (int i = exponent; i < kMicroseconds; ++i) factor *= 10;
        us = static_cast<__int128>(timestamp) * factor;
    } else {
        __int128 divisor = 1;
        // Beyond 10^-26 s a 64-bit count of ticks is less than a microsecond anyway.
        for (int i = kMicroseconds; i < exponent && i < 32; ++i) divisor *= 10;
        us = static_cast<__int128>(timestamp) / divisor;
    }
    return Clamped(us + static_cast<__int128>(offsetSeconds) * 1'000'000);
}
