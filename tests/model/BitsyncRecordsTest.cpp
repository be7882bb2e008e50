// Byte layouts of the setup, status and entry records, checked against bytes built by hand from
// the offset tables.
#include "Common/model/BitsyncRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low width bytes of v from b[at] on, least significant first, by shifting, so the
// expected bytes do not depend on the host's byte order. The vector must already reach at + width,
// as indexing does not grow it. PutLe(b, 8, 0x11223344, 4) leaves 44 33 22 11 at 8 to 11.
void PutLe(Bytes& b, std::size_t at, uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A setup with a distinct value in every numeric field; the flags are set per test.
bitsyncsetupstruct NumericSetup() {
    // The flags keep the struct's own default values. The tests need those to be false, because
    // NumericSetupBytes leaves the flag bytes at zero.
    bitsyncsetupstruct s;
    s.Model = 3;
    s.InputSource = 8;
    s.InputCode = 0x11223344;
    s.OutputCode = 18;
    s.LoopBandwidth = 16;
    s.BitRate = 20000000;
    s.BitsPerFrame = -2;
    s.FspLen = 64;
    s.FspTolerance = 14;
    s.FspMsw = 0xFE6B2840;
    s.FspLsw = 0x01020304;
    return s;
}

Bytes NumericSetupBytes() {
    // Bytes 24 to 36 stay zero here. They hold the thirteen one-byte flags, which is why the
    // numeric fields jump from 20 to 37 and are no longer aligned to four bytes from there on.
    Bytes b(kSetupRecordSize, 0);
    PutLe(b, 0, 3, 4);
    PutLe(b, 4, 8, 4);
    PutLe(b, 8, 0x11223344, 4);
    PutLe(b, 12, 18, 4);
    PutLe(b, 16, 16, 4);
    PutLe(b, 20, 20000000, 4);
    PutLe(b, 37, 0xFFFFFFFE, 4);
    PutLe(b, 41, 64, 4);
    PutLe(b, 45, 14, 4);
    PutLe(b, 49, 0xFE6B2840, 4);
    PutLe(b, 53, 0x01020304, 4);
    return b;
}

// Pairs a byte offset with a pointer to member, so a loop can set a field and its matching byte
// from one table row.
struct SetupFlag {
    std::size_t offset;
    bool bitsyncsetupstruct::*field;
};
// Also drives the random round trip at the end. A flag left out of this table would keep its
// default there and go unchecked in both places.
const SetupFlag kSetupFlags[] = {
    {24, &bitsyncsetupstruct::BitDecisionDetector},
    {25, &bitsyncsetupstruct::Do90DegClkOut},
    {26, &bitsyncsetupstruct::StartupAutoTestEnabled},
    {27, &bitsyncsetupstruct::Pattern15Bit},
    {28, &bitsyncsetupstruct::NrzlDcOutputDisabledAtSymbolUnlock},
    {29, &bitsyncsetupstruct::NrzlDcOutputDisabledAtEsNo5Db},
    {30, &bitsyncsetupstruct::PcmEncoderOutputDisabledAtSymbolUnlock},
    {31, &bitsyncsetupstruct::PcmEncoderOutputDisabledAtEsNo5Db},
    {32, &bitsyncsetupstruct::BerTestingEnabled},
    {33, &bitsyncsetupstruct::ExtBerMode},
    {34, &bitsyncsetupstruct::KnownErrorMode},
    {35, &bitsyncsetupstruct::FspOptionInstalled},
    {36, &bitsyncsetupstruct::UsingFsp},
};

TEST(SetupRecord, NumericFieldsSitAtTheirOffsetsLittleEndian) {
    const Bytes hand = NumericSetupBytes();
    EXPECT_EQ(DecodeSetup(hand.data()), NumericSetup());

    // The filler makes a skipped byte visible: the flags are false here, so EncodeSetup has to
    // write their zeros itself instead of relying on a cleared buffer.
    Bytes out(kSetupRecordSize, 0xAA);
    EncodeSetup(NumericSetup(), out.data());
    EXPECT_EQ(out, hand);
}

TEST(SetupRecord, EachFlagIsOneByteAtItsOffset) {
    for (const SetupFlag& f : kSetupFlags) {
        SCOPED_TRACE(f.offset);
        // Any non-zero byte reads as true, and only the field at that offset changes.
        Bytes hand = NumericSetupBytes();
        hand[f.offset] = 0x80;
        // Both sides start afresh in each round, so exactly one flag is set. Comparing the whole
        // record then catches a flag that lands in a neighbour's place.
        bitsyncsetupstruct expected = NumericSetup();
        expected.*f.field = true;
        EXPECT_EQ(DecodeSetup(hand.data()), expected);

        // A true flag is written as 1.
        hand[f.offset] = 1;
        Bytes out(kSetupRecordSize, 0);
        EncodeSetup(expected, out.data());
        EXPECT_EQ(out, hand);
    }
}

TEST(SetupRecord, EncoderWritesExactlyTheRecordSize) {
    Bytes out(kSetupRecordSize + 8, 0xAA);
    EncodeSetup(NumericSetup(), out.data());
    for (std::size_t i = kSetupRecordSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

struct StatusByte {
    std::size_t offset;
    uint8_t bitsyncstatusstruct::*field;
};
// Covers the single-byte fields at 0 to 10 and 63 to 68. The wider numbers and the reserved bytes
// lie between them, and fspcount follows at 69.
const StatusByte kStatusBytes[] = {
    {0, &bitsyncstatusstruct::option20mbit},
    {1, &bitsyncstatusstruct::optionbert},
    {2, &bitsyncstatusstruct::inputsignalabovethreshold},
    {3, &bitsyncstatusstruct::plllocked},
    {4, &bitsyncstatusstruct::inputqualityabovethreshold},
    {5, &bitsyncstatusstruct::opstatusbit3},
    {6, &bitsyncstatusstruct::overallbitstatus},
    {7, &bitsyncstatusstruct::serialinterfacestatus},
    {8, &bitsyncstatusstruct::internalswversionstatus},
    {9, &bitsyncstatusstruct::syncpcmgenstatus},
    {10, &bitsyncstatusstruct::powermonitorstatus},
    {63, &bitsyncstatusstruct::prnlocked},
    {64, &bitsyncstatusstruct::prnhistory},
    {65, &bitsyncstatusstruct::errorcountoverflow},
    {66, &bitsyncstatusstruct::framesynclocked},
    {67, &bitsyncstatusstruct::opstatusbit6},
    {68, &bitsyncstatusstruct::opstatusbit7},
};

// Every byte field gets a distinct value (0x10 + its position in the table).
bitsyncstatusstruct HandStatus(Bytes& hand) {
    hand.assign(kStatusRecordSize, 0);
    bitsyncstatusstruct s;
    for (std::size_t i = 0; i < std::size(kStatusBytes); ++i) {
        const auto v = static_cast<uint8_t>(0x10 + i);
        s.*kStatusBytes[i].field = v;
        hand[kStatusBytes[i].offset] = v;
    }
    s.clockcount = 4000000;
    PutLe(hand, 15, 4000000, 4);
    s.errorcount = 0xA1B2C3D4;
    PutLe(hand, 19, 0xA1B2C3D4, 4);
    s.ber = 7.5e-7;
    // bit_cast takes over the double's bit pattern as an integer instead of converting the value,
    // and PutLe then lays it out low byte first like the other numbers.
    PutLe(hand, 31, std::bit_cast<uint64_t>(7.5e-7), 8);
    s.offsetfrequency = -1234.5;
    PutLe(hand, 39, std::bit_cast<uint64_t>(-1234.5), 8);
    s.signalvoltage = 0.125;
    PutLe(hand, 47, std::bit_cast<uint64_t>(0.125), 8);
    s.esno = 12.75;
    PutLe(hand, 55, std::bit_cast<uint64_t>(12.75), 8);
    s.fspcount = -2;
    // As a 16-bit two's complement number -2 is 0xFFFE, so FE goes to 69 and FF to 70.
    PutLe(hand, 69, 0xFFFE, 2);
    return s;
}

TEST(StatusRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    Bytes hand;
    const bitsyncstatusstruct expected = HandStatus(hand);
    EXPECT_EQ(DecodeStatus(hand.data()), expected);

    // Reserved bytes 11..14 and 23..30 are written as zero whatever the buffer held.
    Bytes out(kStatusRecordSize + 4, 0xAA);
    EncodeStatus(expected, out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + kStatusRecordSize), hand);
    for (std::size_t i = kStatusRecordSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

TEST(StatusRecord, ReservedBytesAreIgnoredWhenDecoding) {
    Bytes hand;
    const bitsyncstatusstruct expected = HandStatus(hand);
    for (std::size_t i : {11, 12, 13, 14, 23, 24, 25, 26, 27, 28, 29, 30}) hand[i] = 0xEE;
    EXPECT_EQ(DecodeStatus(hand.data()), expected);
}

// The parts follow each other without padding: state at 0 to 3, status at 4 to 74, the link flag
// at 75, setup at 76 to 132 and the quick-react flag at 133. A size change in status or setup
// would move whatever comes after it.
TEST(EntryRecord, PartsSitAtTheirOffsets) {
    bitsyncentrystruct e;
    e.state = 6;
    Bytes statusBytes;
    e.status = HandStatus(statusBytes);
    e.linkAnalysisWanted = true;
    e.setup = NumericSetup();
    e.setup.UsingFsp = true;
    e.QuickReactMode = true;

    Bytes hand(kEntryRecordSize, 0);
    PutLe(hand, 0, 6, 4);
    std::copy(statusBytes.begin(), statusBytes.end(), hand.begin() + 4);
    hand[75] = 1;
    Bytes setupBytes = NumericSetupBytes();
    setupBytes[36] = 1;
    std::copy(setupBytes.begin(), setupBytes.end(), hand.begin() + 76);
    hand[133] = 1;

    Bytes out(kEntryRecordSize + 4, 0xAA);
    EncodeEntry(e, out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + kEntryRecordSize), hand);
    for (std::size_t i = kEntryRecordSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;

    // Changed only after the comparison with EncodeEntry, which writes true as 1. Decoding has to
    // take 0x40 and 0xFF as true as well.
    hand[75] = 0x40;
    hand[133] = 0xFF;
    EXPECT_EQ(DecodeEntry(hand.data()), e);

    Bytes negative(kEntryRecordSize, 0);
    PutLe(negative, 0, 0xFFFFFFFF, 4);
    EXPECT_EQ(DecodeEntry(negative.data()).state, -1);
}

TEST(Records, RandomRecordsSurviveEncodeDecode) {
    // A fixed start value makes the same build draw the same records on each run, so a failing
    // round can be reproduced.
    constexpr uint32_t rngStart = 20240611;
    std::mt19937 rng(rngStart);
    std::uniform_int_distribution<uint32_t> word;
    // The range yields finite numbers. A NaN does not equal itself and would break the comparison
    // at the end of the round.
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    const auto flag = [&] { return (word(rng) & 1) != 0; };
    const auto byte = [&] { return static_cast<uint8_t>(word(rng)); };

    for (int round = 0; round < 200; ++round) {
        bitsyncentrystruct e;
        e.state = static_cast<int32_t>(word(rng));
        e.linkAnalysisWanted = flag();
        e.QuickReactMode = flag();
        bitsyncsetupstruct& s = e.setup;
        s.Model = word(rng);
        s.InputSource = word(rng);
        s.InputCode = word(rng);
        s.OutputCode = word(rng);
        s.LoopBandwidth = word(rng);
        s.BitRate = word(rng);
        for (const SetupFlag& f : kSetupFlags) s.*f.field = flag();
        s.BitsPerFrame = static_cast<int32_t>(word(rng));
        s.FspLen = static_cast<int32_t>(word(rng));
        s.FspTolerance = static_cast<int32_t>(word(rng));
        s.FspMsw = word(rng);
        s.FspLsw = word(rng);
        bitsyncstatusstruct& st = e.status;
        for (const StatusByte& b : kStatusBytes) st.*b.field = byte();
        st.clockcount = word(rng);
        st.errorcount = word(rng);
        st.ber = real(rng);
        st.offsetfrequency = real(rng);
        st.signalvoltage = real(rng);
        st.esno = real(rng);
        st.fspcount = static_cast<int16_t>(word(rng));

        std::array<uint8_t, kEntryRecordSize> bytes{};
        EncodeEntry(e, bytes.data());
        // A round trip alone cannot see a mistake that encoder and decoder share; the fixed
        // layouts in the tests above cover that. ASSERT stops at the first bad round.
        ASSERT_EQ(DecodeEntry(bytes.data()), e) << "round " << round;
    }
}

}  // namespace
