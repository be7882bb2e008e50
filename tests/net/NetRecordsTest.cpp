// The status and command record codecs against hand-built byte layouts.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "Common/model/NetRecords.h"

namespace {

// Assembles the value least significant byte first whatever the host's byte order, so the layout
// checks do not lean on the codec under test: 44 33 22 11 gives 0x11223344. Each byte is widened
// to uint32_t before its shift, because p[3] << 24 in plain int could overflow.
uint32_t U32At(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutU32At(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the bit pattern of the double, low byte first. For 1.5 the bits are 0x3FF8000000000000,
// so six zero bytes come first and F8 3F land in p[6] and p[7].
void PutF64At(uint8_t* p, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Distinct setup and status records per slot, so a slot written at the wrong place shows.
bitsyncsetupstruct SlotSetup(int n) {
    bitsyncsetupstruct s;
    s.Model = static_cast<uint32_t>(n);
    s.InputCode = 10u + n;
    s.BitRate = 1000000u * (n + 1);
    s.UsingFsp = (n % 2) == 1;
    // Negative in every slot, from -1 down to -4, so a codec that loses the sign is caught.
    s.BitsPerFrame = -1 - n;
    s.FspMsw = 0xFE6B2840u + n;
    s.FspLsw = 0x01020304u * (n + 1);
    return s;
}

bitsyncstatusstruct SlotStatus(int n) {
    bitsyncstatusstruct s;
    s.option20mbit = 1;
    s.plllocked = static_cast<uint8_t>(n & 1);
    s.clockcount = 4000000u + n;
    s.errorcount = 3u * n;
    s.esno = 12.5 + n;
    // Slot 3 gives -300, which is 0xFED4 and so needs both bytes and the sign of the 16-bit field.
    s.fspcount = static_cast<int16_t>(-100 * n);
    return s;
}

netstatusstruct SampleStatus() {
    netstatusstruct r;
    r.hostId = 0x11223344u;
    r.bitsyncCount = 2;
    r.sequenceNumber = 0xA1B2C3D4u;
    r.time = 1.5;  // bits 0x3FF8000000000000
    for (int n = 0; n < kNetSlots; ++n) {
        r.states[n] = n == 3 ? -7 : n;
        r.status[n] = SlotStatus(n);
        r.setup[n] = SlotSetup(n);
    }
    return r;
}

netcommandstruct SampleCommand() {
    netcommandstruct r;
    r.time = -2.0;  // bits 0xC000000000000000
    r.apply = {false, true, false, true};
    r.linkAnalysis = {true, false, false, true};
    // The setups run backwards, slot 0 holding SlotSetup(3) and slot 3 holding SlotSetup(0). The
    // encoding test must use the same 3 - n.
    for (int n = 0; n < kNetSlots; ++n) r.setup[n] = SlotSetup(3 - n);
    r.targetHost = 23;
    // With both guard words set the sample is a shutdown command, so the encoding and round-trip
    // tests cover non-zero guards too.
    r.guardWord1 = kShutdownGuardWord1;
    r.guardWord2 = kShutdownGuardWord2;
    return r;
}

}  // namespace

// The offsets follow from the sizes: a 20-byte head, four 4-byte states up to 36, four 71-byte
// status records up to 36 + 284 = 320, four 57-byte setups up to 320 + 228 = 548, then reserved
// bytes up to 560. A change to one record size moves everything behind it.
TEST(NetStatusRecord, EncodesEveryFieldAtItsOffset) {
    NetStatusBuffer b;
    b.fill(0xAA);  // stale bytes must not survive in the reserved area
    EncodeNetStatus(SampleStatus(), b);

    // Host id, bitsync count and sequence number take four bytes each, and the time follows at
    // offset 12 without padding to a multiple of 8.
    const std::vector<uint8_t> head{0x44, 0x33, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0xD4, 0xC3,
                                    0xB2, 0xA1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), head);
    EXPECT_EQ(U32At(&b[20]), 0u);
    EXPECT_EQ(U32At(&b[24]), 1u);
    EXPECT_EQ(U32At(&b[28]), 2u);
    EXPECT_EQ(U32At(&b[32]), 0xFFFFFFF9u);  // -7

    for (int n = 0; n < kNetSlots; ++n) {
        SCOPED_TRACE(n);
        // The expected bytes come from the single-record encoder, so this loop proves where each
        // slot lies and not the layout inside a slot.
        uint8_t status[kStatusRecordSize];
        EncodeStatus(SlotStatus(n), status);
        EXPECT_EQ(0, std::memcmp(&b[36 + 71 * n], status, sizeof status));
        uint8_t setup[kSetupRecordSize];
        EncodeSetup(SlotSetup(n), setup);
        EXPECT_EQ(0, std::memcmp(&b[320 + 57 * n], setup, sizeof setup));
    }
    for (std::size_t i = 548; i < 560; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;
}

TEST(NetStatusRecord, DecodesHandBuiltBytes) {
    // Starts from zeros, so a slot that is not filled below must decode to a default record, as
    // checked for status[0].
    NetStatusBuffer b{};
    PutU32At(&b[0], 7);
    PutU32At(&b[4], 0xFFFFFFFFu);  // -1: decoded as it stands, the reader clamps it
    PutU32At(&b[8], 1);
    PutF64At(&b[12], 86400.25);
    PutU32At(&b[20 + 4 * 2], 6);
    EncodeStatus(SlotStatus(3), &b[36 + 71 * 3]);
    EncodeSetup(SlotSetup(1), &b[320 + 57 * 1]);

    const netstatusstruct r = DecodeNetStatus(b);
    EXPECT_EQ(r.hostId, 7u);
    EXPECT_EQ(r.bitsyncCount, -1);
    EXPECT_EQ(r.sequenceNumber, 1u);
    EXPECT_EQ(r.time, 86400.25);
    EXPECT_EQ(r.states, (std::array<bitsyncstate, 4>{0, 0, 6, 0}));
    EXPECT_EQ(r.status[3], SlotStatus(3));
    EXPECT_EQ(r.status[0], bitsyncstatusstruct{});
    EXPECT_EQ(r.setup[1], SlotSetup(1));
    // The host id read straight from the buffer must agree with the one in the fully decoded
    // record.
    EXPECT_EQ(NetStatusHostId(b), 7u);
}

TEST(NetStatusRecord, RoundTripsSequenceNumbersAndSlots) {
    for (uint32_t sequence : {0u, 1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(sequence);
        netstatusstruct r = SampleStatus();
        r.sequenceNumber = sequence;
        NetStatusBuffer b;
        EncodeNetStatus(r, b);
        EXPECT_EQ(DecodeNetStatus(b), r);
    }
}

TEST(NetCommandRecord, EncodesEveryFieldAtItsOffset) {
    NetCommandBuffer b;
    // The non-zero fill makes the four reserved bytes at offset 12 meaningful: they match the
    // zeros in head only if the encoder writes them.
    b.fill(0x55);
    EncodeNetCommand(SampleCommand(), b);

    const std::vector<uint8_t> head{0, 0, 0, 0, 0, 0, 0, 0xC0,  // time -2.0
                                    0, 1, 0, 1,                 // apply flags
                                    0, 0, 0, 0,                 // reserved
                                    1, 0, 0, 1};                // link-analysis flags
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), head);
    // Four 57-byte setups from offset 20 end at 20 + 228 = 248, where the target host begins. The
    // two guard words follow at 252 and 256.
    for (int n = 0; n < kNetSlots; ++n) {
        SCOPED_TRACE(n);
        uint8_t setup[kSetupRecordSize];
        EncodeSetup(SlotSetup(3 - n), setup);
        EXPECT_EQ(0, std::memcmp(&b[20 + 57 * n], setup, sizeof setup));
    }
    EXPECT_EQ(U32At(&b[248]), 23u);
    EXPECT_EQ(U32At(&b[252]), kShutdownGuardWord1);
    EXPECT_EQ(U32At(&b[256]), kShutdownGuardWord2);
}

TEST(NetCommandRecord, DecodesHandBuiltBytesWithAnyNonZeroFlag) {
    NetCommandBuffer b{};
    PutF64At(&b[0], 3600.5);
    b[8 + 2] = 0x80;  // any non-zero byte is a set flag
    b[16 + 0] = 0xFF;
    EncodeSetup(SlotSetup(2), &b[20 + 57 * 3]);
    // Both the top and the bottom byte are set, so a narrowed read would give 8 and a byte-swapped
    // one 0x08000001.
    PutU32At(&b[248], 0x01000008u);

    const netcommandstruct r = DecodeNetCommand(b);
    EXPECT_EQ(r.time, 3600.5);
    EXPECT_EQ(r.apply, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(r.linkAnalysis, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(r.setup[3], SlotSetup(2));
    EXPECT_EQ(r.targetHost, 0x01000008u);
    EXPECT_EQ(NetCommandTargetHost(b), 0x01000008u);
    EXPECT_FALSE(r.IsShutdown());

    // Encoding normalises flags: the 0x80 decoded above comes back as 1, so decoding and encoding
    // need not reproduce the input bytes.
    NetCommandBuffer again;
    EncodeNetCommand(r, again);
    EXPECT_EQ(again[8 + 2], 1) << "a set flag is written as 1";
}

TEST(NetCommandRecord, RoundTrips) {
    const netcommandstruct r = SampleCommand();
    NetCommandBuffer b;
    EncodeNetCommand(r, b);
    EXPECT_EQ(DecodeNetCommand(b), r);
}

TEST(NetCommandRecord, ShutdownNeedsBothGuardWordsInPlace) {
    struct Case {
        uint32_t word1, word2;
        bool shutdown;
    };
    const Case cases[] = {
        {kShutdownGuardWord1, kShutdownGuardWord2, true},
        {kShutdownGuardWord2, kShutdownGuardWord1, false},  // swapped
        {kShutdownGuardWord1, 0, false},
        {0, kShutdownGuardWord2, false},
        {0, 0, false},
        {kShutdownGuardWord1, kShutdownGuardWord1, false},
        {kShutdownGuardWord1 ^ 1u, kShutdownGuardWord2, false},
    };
    // Each pair goes through two paths, the check on the raw buffer and the one on the decoded
    // record. They must agree, or a command could count as a shutdown in one place and not in the
    // other.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word1 << " " << c.word2);
        NetCommandBuffer b{};
        PutU32At(&b[252], c.word1);
        PutU32At(&b[256], c.word2);
        EXPECT_EQ(IsNetShutdownCommand(b), c.shutdown);
        EXPECT_EQ(DecodeNetCommand(b).IsShutdown(), c.shutdown);
    }
}

TEST(NetCommandRecord, ClearingTheGuardsLeavesAnOrdinaryCommand) {
    netcommandstruct r = SampleCommand();
    r.SetShutdownGuards(true);
    EXPECT_TRUE(r.IsShutdown());
    // Clearing must write zeros over the guards that SampleCommand had already set, since stale
    // words would keep the command a shutdown.
    r.SetShutdownGuards(false);
    NetCommandBuffer b;
    EncodeNetCommand(r, b);
    EXPECT_EQ(U32At(&b[252]), 0u);
    EXPECT_EQ(U32At(&b[256]), 0u);
    EXPECT_FALSE(IsNetShutdownCommand(b));
}

// Any bytes decode; what they decode to encodes to a stable form.
TEST(NetRecords, RandomBytesDecodeAndReencodeStably) {
    // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
    const uint32_t rngStart = 20240611u;
    std::mt19937 rng(rngStart);
    // Draws int and narrows afterwards, because the standard does not allow uint8_t as the
    // distribution's type.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        NetStatusBuffer s;
        for (auto& x : s) x = static_cast<uint8_t>(byte(rng));
        NetStatusBuffer s1, s2;
        // The first pass may change bytes, as flags become 0 or 1 and reserved bytes become 0, so
        // s1 is compared with s2 and not with s. Comparing buffers instead of records also copes
        // with a random time that is NaN, which would not equal itself.
        EncodeNetStatus(DecodeNetStatus(s), s1);
        EncodeNetStatus(DecodeNetStatus(s1), s2);
        ASSERT_EQ(s1, s2);

        NetCommandBuffer c;
        for (auto& x : c) x = static_cast<uint8_t>(byte(rng));
        NetCommandBuffer c1, c2;
        EncodeNetCommand(DecodeNetCommand(c), c1);
        EncodeNetCommand(DecodeNetCommand(c1), c2);
        ASSERT_EQ(c1, c2);
        EXPECT_EQ(NetCommandTargetHost(c), U32At(&c[248]));
    }
}
