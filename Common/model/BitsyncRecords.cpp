// Byte layouts of the per-card records. Every field is placed at its fixed offset with explicit
// little-endian shifts, so the layout does not depend on struct packing or the CPU's byte order.
#include "Common/model/BitsyncRecords.h"

#include <bit>
#include <cstring>

namespace {

// These Put and Get helpers do no bounds check: the caller must supply a buffer that reaches at
// plus the width of the value.
void PutU8(uint8_t* out, std::size_t at, uint8_t v) { out[at] = v; }
void PutFlag(uint8_t* out, std::size_t at, bool v) { out[at] = v ? 1 : 0; }

// Low byte first: 0x1234 goes out as 0x34, then 0x12. The cast to uint8_t drops the higher bits,
// so no mask is needed.
void PutU16(uint8_t* out, std::size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Byte i takes bits 8*i to 8*i+7, so 0x01020304 is stored as 04 03 02 01. The target needs no
// alignment, which matters because fields such as BitsPerFrame sit at odd offsets like 37.
void PutU32(uint8_t* out, std::size_t at, uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* out, std::size_t at, uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The cast to unsigned keeps the two's complement bits: -1 becomes 0xFFFFFFFF, is stored as four
// FF bytes, and GetI32 turns it back into -1.
void PutI32(uint8_t* out, std::size_t at, int32_t v) { PutU32(out, at, static_cast<uint32_t>(v)); }
// Stores the bit pattern of the double, not a converted number, so the value comes back exactly.
// 1.0 has the bits 0x3FF0000000000000 and ends with the bytes F0 3F.
void PutF64(uint8_t* out, std::size_t at, double v) { PutU64(out, at, std::bit_cast<uint64_t>(v)); }

uint8_t GetU8(const uint8_t* in, std::size_t at) { return in[at]; }
bool GetFlag(const uint8_t* in, std::size_t at) { return in[at] != 0; }

// Both bytes are promoted to int before the shift and the OR, so the high byte is not lost; the
// result is at most 0xFFFF and fits the final cast.
uint16_t GetU16(const uint8_t* in, std::size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

uint32_t GetU32(const uint8_t* in, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

// Each byte is widened to 64 bits before it is shifted. Without the cast it would be an int, and
// shifting that by 32 or more for bytes 4 to 7 is undefined.
uint64_t GetU64(const uint8_t* in, std::size_t at) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(in[at + i]) << (8 * i);
    return v;
}

int32_t GetI32(const uint8_t* in, std::size_t at) { return static_cast<int32_t>(GetU32(in, at)); }
double GetF64(const uint8_t* in, std::size_t at) { return std::bit_cast<double>(GetU64(in, at)); }

// Offsets inside the box entry.
constexpr std::size_t kEntryState = 0;
// The parts follow each other without a gap: state takes bytes 0..3, status 4..74 (71 bytes), the
// link analysis flag 75, setup 76..132 (57 bytes) and the quick react flag 133. A change in the
// size of a nested record moves every offset after it and the entry size too.
constexpr std::size_t kEntryStatus = 4;
constexpr std::size_t kEntryLinkAnalysis = 75;
constexpr std::size_t kEntrySetup = 76;
constexpr std::size_t kEntryQuickReact = 133;

}  // namespace

// The offsets here and in DecodeSetup must stay in step, as no shared table ties them together.
// Six 32-bit values fill 0..23, thirteen one-byte flags 24..36, and five 32-bit values 37..56,
// which makes 57 bytes. The same layout is embedded in the box entry and in both network records,
// so moving a field changes all of them.
void EncodeSetup(const bitsyncsetupstruct& s, uint8_t* out) {
    std::memset(out, 0, kSetupRecordSize);
    PutU32(out, 0, s.Model);
    PutU32(out, 4, s.InputSource);
    PutU32(out, 8, s.InputCode);
    PutU32(out, 12, s.OutputCode);
    PutU32(out, 16, s.LoopBandwidth);
    PutU32(out, 20, s.BitRate);
    PutFlag(out, 24, s.BitDecisionDetector);
    PutFlag(out, 25, s.Do90DegClkOut);
    PutFlag(out, 26, s.StartupAutoTestEnabled);
    PutFlag(out, 27, s.Pattern15Bit);
    PutFlag(out, 28, s.NrzlDcOutputDisabledAtSymbolUnlock);
    PutFlag(out, 29, s.NrzlDcOutputDisabledAtEsNo5Db);
    PutFlag(out, 30, s.PcmEncoderOutputDisabledAtSymbolUnlock);
    PutFlag(out, 31, s.PcmEncoderOutputDisabledAtEsNo5Db);
    PutFlag(out, 32, s.BerTestingEnabled);
    PutFlag(out, 33, s.ExtBerMode);
    PutFlag(out, 34, s.KnownErrorMode);
    PutFlag(out, 35, s.FspOptionInstalled);
    PutFlag(out, 36, s.UsingFsp);
    // From here on the 32-bit fields are unaligned, because the thirteen flags before them end at
    // offset 36.
    PutI32(out, 37, s.BitsPerFrame);
    PutI32(out, 41, s.FspLen);
    PutI32(out, 45, s.FspTolerance);
    PutU32(out, 49, s.FspMsw);
    PutU32(out, 53, s.FspLsw);
}

// Takes every number as it stands: an index such as InputCode may lie outside its text table, so
// code that uses it as an index has to check the range first.
bitsyncsetupstruct DecodeSetup(const uint8_t* in) {
    bitsyncsetupstruct s;
    s.Model = GetU32(in, 0);
    s.InputSource = GetU32(in, 4);
    s.InputCode = GetU32(in, 8);
    s.OutputCode = GetU32(in, 12);
    s.LoopBandwidth = GetU32(in, 16);
    s.BitRate = GetU32(in, 20);
    s.BitDecisionDetector = GetFlag(in, 24);
    s.Do90DegClkOut = GetFlag(in, 25);
    s.StartupAutoTestEnabled = GetFlag(in, 26);
    s.Pattern15Bit = GetFlag(in, 27);
    s.NrzlDcOutputDisabledAtSymbolUnlock = GetFlag(in, 28);
    s.NrzlDcOutputDisabledAtEsNo5Db = GetFlag(in, 29);
    s.PcmEncoderOutputDisabledAtSymbolUnlock = GetFlag(in, 30);
    s.PcmEncoderOutputDisabledAtEsNo5Db = GetFlag(in, 31);
    s.BerTestingEnabled = GetFlag(in, 32);
    s.ExtBerMode = GetFlag(in, 33);
    s.KnownErrorMode = GetFlag(in, 34);
    s.FspOptionInstalled = GetFlag(in, 35);
    s.UsingFsp = GetFlag(in, 36);
    s.BitsPerFrame = GetI32(in, 37);
    s.FspLen = GetI32(in, 41);
    s.FspTolerance = GetI32(in, 45);
    s.FspMsw = GetU32(in, 49);
    s.FspLsw = GetU32(in, 53);
    return s;
}

// Clears and writes exactly 71 bytes, which lets EncodeEntry and EncodeNetStatus place records
// back to back without touching a neighbour.
void EncodeStatus(const bitsyncstatusstruct& s, uint8_t* out) {
    // Zero first: the reserved bytes 11..14 and 23..30 are never written otherwise.
    std::memset(out, 0, kStatusRecordSize);
    // The status bytes go out unchanged rather than as 0 or 1, so a value such as 2 survives a
    // round trip, unlike the bool flags of the setup record.
    PutU8(out, 0, s.option20mbit);
    PutU8(out, 1, s.optionbert);
    PutU8(out, 2, s.inputsignalabovethreshold);
    PutU8(out, 3, s.plllocked);
    PutU8(out, 4, s.inputqualityabovethreshold);
    PutU8(out, 5, s.opstatusbit3);
    PutU8(out, 6, s.overallbitstatus);
    PutU8(out, 7, s.serialinterfacestatus);
    PutU8(out, 8, s.internalswversionstatus);
    PutU8(out, 9, s.syncpcmgenstatus);
    PutU8(out, 10, s.powermonitorstatus);
    PutU32(out, 15, s.clockcount);
    PutU32(out, 19, s.errorcount);
    PutF64(out, 31, s.ber);
    PutF64(out, 39, s.offsetfrequency);
    PutF64(out, 47, s.signalvoltage);
    PutF64(out, 55, s.esno);
    PutU8(out, 63, s.prnlocked);
    PutU8(out, 64, s.prnhistory);
    PutU8(out, 65, s.errorcountoverflow);
    PutU8(out, 66, s.framesynclocked);
    PutU8(out, 67, s.opstatusbit6);
    PutU8(out, 68, s.opstatusbit7);
    // The signed count travels as its 16-bit pattern: -2 is stored as 0xFFFE, and the cast in
    // DecodeStatus makes it -2 again.
    PutU16(out, 69, static_cast<uint16_t>(s.fspcount));
}

// Skips the reserved bytes 11..14 and 23..30, so whatever they hold has no effect on the decoded
// record.
bitsyncstatusstruct DecodeStatus(const uint8_t* in) {
    bitsyncstatusstruct s;
    s.option20mbit = GetU8(in, 0);
    s.optionbert = GetU8(in, 1);
    s.inputsignalabovethreshold = GetU8(in, 2);
    s.plllocked = GetU8(in, 3);
    s.inputqualityabovethreshold = GetU8(in, 4);
    s.opstatusbit3 = GetU8(in, 5);
    s.overallbitstatus = GetU8(in, 6);
    s.serialinterfacestatus = GetU8(in, 7);
    s.internalswversionstatus = GetU8(in, 8);
    s.syncpcmgenstatus = GetU8(in, 9);
    s.powermonitorstatus = GetU8(in, 10);
    s.clockcount = GetU32(in, 15);
    s.errorcount = GetU32(in, 19);
    s.ber = GetF64(in, 31);
    s.offsetfrequency = GetF64(in, 39);
    s.signalvoltage = GetF64(in, 47);
    s.esno = GetF64(in, 55);
    s.prnlocked = GetU8(in, 63);
    s.prnhistory = GetU8(in, 64);
    s.errorcountoverflow = GetU8(in, 65);
    s.framesynclocked = GetU8(in, 66);
    s.opstatusbit6 = GetU8(in, 67);
    s.opstatusbit7 = GetU8(in, 68);
    s.fspcount = static_cast<int16_t>(GetU16(in, 69));
    return s;
}

// Needs no clearing of its own: 4 + 71 + 1 + 57 + 1 bytes cover the whole 134-byte entry, and the
// nested encoders clear their own parts.
void EncodeEntry(const bitsyncentrystruct& e, uint8_t* out) {
    PutI32(out, kEntryState, e.state);
    EncodeStatus(e.status, out + kEntryStatus);
    PutFlag(out, kEntryLinkAnalysis, e.linkAnalysisWanted);
    EncodeSetup(e.setup, out + kEntrySetup);
    PutFlag(out, kEntryQuickReact, e.QuickReactMode);
}

bitsyncentrystruct DecodeEntry(const uint8_t* in) {
    bitsyncentrystruct e;
    // The state is not checked against 0..6; StateDisplay deals with a value outside that range.
    e.state = GetI32(in, kEntryState);
    e.status = DecodeStatus(in + kEntryStatus);
    e.linkAnalysisWanted = GetFlag(in, kEntryLinkAnalysis);
    e.setup = DecodeSetup(in + kEntrySetup);
    e.QuickReactMode = GetFlag(in, kEntryQuickReact);
    return e;
}
