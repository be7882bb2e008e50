#pragma once
// The two records that pass between a host and its remotes over UDP: the 560-byte status
// record (host -> remotes) and the 260-byte command record (remote -> host). In memory they are
// plain structs; on the wire they are packed little-endian byte layouts, encoded and decoded
// field by field at the offsets below. The embedded per-card records use the setup (57 bytes)
// and status (71 bytes) codecs of BitsyncRecords.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "Common/model/BitsyncRecords.h"

inline constexpr std::size_t kNetStatusSize = 560;
inline constexpr std::size_t kNetCommandSize = 260;
inline constexpr int kNetSlots = 4;

using NetStatusBuffer = std::array<uint8_t, kNetStatusSize>;
using NetCommandBuffer = std::array<uint8_t, kNetCommandSize>;

// Status record layout.
inline constexpr std::size_t kNetStatusHostIdOffset = 0;         // u32
inline constexpr std::size_t kNetStatusCountOffset = 4;          // i32
inline constexpr std::size_t kNetStatusSequenceOffset = 8;       // u32
inline constexpr std::size_t kNetStatusTimeOffset = 12;          // f64
inline constexpr std::size_t kNetStatusStatesOffset = 20;        // i32[4]
inline constexpr std::size_t kNetStatusRecordsOffset = 36;       // 4 x 71 bytes
inline constexpr std::size_t kNetStatusSetupsOffset = 320;       // 4 x 57 bytes
inline constexpr std::size_t kNetStatusReservedOffset = 548;     // 12 bytes, zero

// Command record layout.
inline constexpr std::size_t kNetCommandTimeOffset = 0;          // f64
inline constexpr std::size_t kNetCommandApplyOffset = 8;         // u8[4]
inline constexpr std::size_t kNetCommandReservedOffset = 12;     // 4 bytes, zero
inline constexpr std::size_t kNetCommandLinkAnalysisOffset = 16; // u8[4]
inline constexpr std::size_t kNetCommandSetupsOffset = 20;       // 4 x 57 bytes
inline constexpr std::size_t kNetCommandTargetOffset = 248;      // u32
inline constexpr std::size_t kNetCommandGuard1Offset = 252;      // u32
inline constexpr std::size_t kNetCommandGuard2Offset = 256;      // u32

// The two words that together mark a shutdown command. Both programs use these same values;
// in every other command both words are 0.
inline constexpr uint32_t kShutdownGuardWord1 = 0x54A2D0E5u;
inline constexpr uint32_t kShutdownGuardWord2 = 0xC10FF00Du;
static_assert(kShutdownGuardWord1 != 0 && kShutdownGuardWord2 != 0 &&
              kShutdownGuardWord1 != kShutdownGuardWord2);

struct netstatusstruct {
    uint32_t hostId = 0;          // last byte of the host's IPv4 address; 0 without an address
    int32_t bitsyncCount = 0;     // installed bitsyncs, 0..4
    uint32_t sequenceNumber = 0;  // +1 before every fill; the first record sent carries 1
    double time = 0;              // SecondsIntoYear at the fill
    std::array<bitsyncstate, kNetSlots> states{};
    std::array<bitsyncstatusstruct, kNetSlots> status{};
    std::array<bitsyncsetupstruct, kNetSlots> setup{};

    bool operator==(const netstatusstruct&) const = default;
};

struct netcommandstruct {
    double time = 0;                               // SecondsIntoYear at the fill (unused by the host)
    std::array<bool, kNetSlots> apply{};           // slot n: copy setup n into the slot and send it
    std::array<bool, kNetSlots> linkAnalysis{};    // slot n: the remote shows its link analysis
    std::array<bitsyncsetupstruct, kNetSlots> setup{};
    uint32_t targetHost = 0;                       // host id the command is for
    uint32_t guardWord1 = 0;
    uint32_t guardWord2 = 0;

    bool IsShutdown() const {
        return guardWord1 == kShutdownGuardWord1 && guardWord2 == kShutdownGuardWord2;
    }
    void SetShutdownGuards(bool shutdown) {
        guardWord1 = shutdown ? kShutdownGuardWord1 : 0;
        guardWord2 = shutdown ? kShutdownGuardWord2 : 0;
    }

    bool operator==(const netcommandstruct&) const = default;
};

// Encoders write every byte of the buffer (reserved bytes as zero); decoders accept any bytes.
void EncodeNetStatus(const netstatusstruct& record, NetStatusBuffer& out);
netstatusstruct DecodeNetStatus(const NetStatusBuffer& in);
void EncodeNetCommand(const netcommandstruct& record, NetCommandBuffer& out);
netcommandstruct DecodeNetCommand(const NetCommandBuffer& in);

// Single fields read straight from a received buffer.
uint32_t NetStatusHostId(const NetStatusBuffer& in);
uint32_t NetCommandTargetHost(const NetCommandBuffer& in);
bool IsNetShutdownCommand(const NetCommandBuffer& in);
