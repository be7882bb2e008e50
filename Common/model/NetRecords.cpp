/*
 * Turns the status and command records into fixed-size byte buffers and back. Each encoder clears
 * its buffer, writes the header fields and then walks the four slots, handing the per-card parts
 * to the setup and status codecs; the decoders follow the same offsets in reverse. The small
 * readers at the end pick single fields out of a raw buffer, so a receiver can judge a record
 * before decoding it. Nothing is shared between calls, and the layout rests on the offset
 * constants alone.
 */
#include "Common/model/NetRecords.h"

#include <bit>

namespace {

// Takes a pointer already moved to the field, unlike the helper of the same name in the per-card
// codec, which takes an offset.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// The double is moved as its 64-bit pattern, so the receiver gets the identical value.
void PutF64(uint8_t* p, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double GetF64(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

}  // namespace

// All four slots are written whatever bitsyncCount says, because the record has a fixed size.
void EncodeNetStatus(const netstatusstruct& record, NetStatusBuffer& out) {
    // Bytes 548..559 are reserved and no later line writes them; without this they would keep old
    // buffer contents.
    out.fill(0);
    uint8_t* p = out.data();
    PutU32(p + kNetStatusHostIdOffset, record.hostId);
    PutU32(p + kNetStatusCountOffset, static_cast<uint32_t>(record.bitsyncCount));
    PutU32(p + kNetStatusSequenceOffset, record.sequenceNumber);
    PutF64(p + kNetStatusTimeOffset, record.time);
    for (int n = 0; n < kNetSlots; ++n) {
        PutU32(p + kNetStatusStatesOffset + 4 * n, static_cast<uint32_t>(record.states[n]));
        // Slots lie one record size apart: status 2 starts at 36 + 2 * 71 = 178. The last one ends
        // at 319, just before the setups at 320.
        EncodeStatus(record.status[n], p + kNetStatusRecordsOffset + kStatusRecordSize * n);
        EncodeSetup(record.setup[n], p + kNetStatusSetupsOffset + kSetupRecordSize * n);
    }
}

netstatusstruct DecodeNetStatus(const NetStatusBuffer& in) {
    const uint8_t* p = in.data();
    netstatusstruct record;
    record.hostId = GetU32(p + kNetStatusHostIdOffset);
    // The count is passed on unchecked, so it can be negative or above 4; the loop below relies on
    // kNetSlots instead.
    record.bitsyncCount = static_cast<int32_t>(GetU32(p + kNetStatusCountOffset));
    record.sequenceNumber = GetU32(p + kNetStatusSequenceOffset);
    record.time = GetF64(p + kNetStatusTimeOffset);
    for (int n = 0; n < kNetSlots; ++n) {
        record.states[n] = static_cast<bitsyncstate>(GetU32(p + kNetStatusStatesOffset + 4 * n));
        record.status[n] = DecodeStatus(p + kNetStatusRecordsOffset + kStatusRecordSize * n);
        record.setup[n] = DecodeSetup(p + kNetStatusSetupsOffset + kSetupRecordSize * n);
    }
    return record;
}

void EncodeNetCommand(const netcommandstruct& record, NetCommandBuffer& out) {
    // Gives the reserved bytes 12..15 their zeros.
    out.fill(0);
    uint8_t* p = out.data();
    PutF64(p + kNetCommandTimeOffset, record.time);
    for (int n = 0; n < kNetSlots; ++n) {
        p[kNetCommandApplyOffset + n] = record.apply[n] ? 1 : 0;
        p[kNetCommandLinkAnalysisOffset + n] = record.linkAnalysis[n] ? 1 : 0;
        // Setup 3 starts at 20 + 3 * 57 = 191 and ends at 247, right before the target host.
        EncodeSetup(record.setup[n], p + kNetCommandSetupsOffset + kSetupRecordSize * n);
    }
    PutU32(p + kNetCommandTargetOffset, record.targetHost);
    PutU32(p + kNetCommandGuard1Offset, record.guardWord1);
    PutU32(p + kNetCommandGuard2Offset, record.guardWord2);
}

// Does not judge the guard words; they are copied so that IsShutdown can test them on the decoded
// record.
netcommandstruct DecodeNetCommand(const NetCommandBuffer& in) {
    const uint8_t* p = in.data();
    netcommandstruct record;
    record.time = GetF64(p + kNetCommandTimeOffset);
    for (int n = 0; n < kNetSlots; ++n) {
        record.apply[n] = p[kNetCommandApplyOffset + n] != 0;
        record.linkAnalysis[n] = p[kNetCommandLinkAnalysisOffset + n] != 0;
        record.setup[n] = DecodeSetup(p + kNetCommandSetupsOffset + kSetupRecordSize * n);
    }
    record.targetHost = GetU32(p + kNetCommandTargetOffset);
    record.guardWord1 = GetU32(p + kNetCommandGuard1Offset);
    record.guardWord2 = GetU32(p + kNetCommandGuard2Offset);
    return record;
}

uint32_t NetStatusHostId(const NetStatusBuffer& in) {
    return GetU32(in.data() + kNetStatusHostIdOffset);
}

uint32_t NetCommandTargetHost(const NetCommandBuffer& in) {
    return GetU32(in.data() + kNetCommandTargetOffset);
}

// Both words must match; one alone does not count as a shutdown. This is the same test as
// netcommandstruct::IsShutdown, made on the raw bytes, so the two have to change together.
bool IsNetShutdownCommand(const NetCommandBuffer& in) {
    return GetU32(in.data() + kNetCommandGuard1Offset) == kShutdownGuardWord1 &&
           GetU32(in.data() + kNetCommandGuard2Offset) == kShutdownGuardWord2;
}
