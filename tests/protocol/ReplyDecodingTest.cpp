// Decoding of status replies, including short and garbage buffers.
#include "Common/protocol/BitsyncReplyDecoding.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The model character in byte 2 selects the layout: a digit means the old one, a letter the new
// one. Its parity gives the 20 MBit option in both: '2' and 'B' (0x42) are even and have it, '1'
// and 'A' (0x41) are odd and do not.
TEST(ReplyDecoding, ProductConfigurationLayouts)
{
    struct Case {
        const char* what;
        Bytes reply;
        bool newFormat;
        uint32_t date, high, low;
        uint8_t option20mbit;
    };
    // The old layout takes the version from bytes 4 and 3, so 0x4D, 0x87 gives 0x874D, and ignores
    // byte 5: 0x77 still leaves a low version of 0. The new layout reads bytes 3 to 5 in order as
    // the date code, the first two also being the high version. In the last case the year is 0 - 9
    // = -9, which is 0xF7 in a byte.
    const std::vector<Case> cases{
        {"old layout", {0xED, 0, '2', 0x4D, 0x87, 0}, false, 0x01070D, 0x874D, 0, 1},
        {"old layout, model 1 (odd: no 20 MBit)", {0xED, 0, '1', 0x4D, 0x87, 0x77}, false, 0x01070D, 0x874D, 0, 0},
        {"new layout", {0xED, 0, 'A', 0x07, 0x07, 0x0E}, true, 0x07070E, 0x0707, 14, 0},
        {"new layout, even model digit", {0xED, 0, 'B', 0x10, 0x0C, 0x1F}, true, 0x100C1F, 0x100C, 0x1F, 1},
        // The old-layout year counts from 9: low bytes wrap modulo 256.
        {"old layout, year before 9", {0xED, 0, '2', 0x01, 0x02, 0}, false, 0xF70201, 0x0201, 0, 1},
    };
    for (const Case& c : cases) {
        ProductConfig config;
        ASSERT_TRUE(DecodeProductConfig(c.reply, config)) << c.what;
        EXPECT_EQ(config.newFirmwareFormat, c.newFormat) << c.what;
        EXPECT_EQ(config.firmwareDateCode, c.date) << c.what;
        EXPECT_EQ(config.versionHigh, c.high) << c.what;
        EXPECT_EQ(config.versionLow, c.low) << c.what;
        EXPECT_EQ(config.option20mbit, c.option20mbit) << c.what;
    }
}

// Both counts start at byte 2 with the low byte first. The bit count keeps 30 bits (2^30 - 1 =
// 1073741823) and the error count 20 (2^20 - 1 = 1048575), so in the last reply 0xF01234 loses its
// top nibble and becomes 0x1234.
TEST(ReplyDecoding, CountsKeepTheirDocumentedBits)
{
    uint32_t clocks = 0, errors = 0;
    ASSERT_TRUE(DecodeBitCount(Bytes{0xE2, 0, 0xFF, 0xFF, 0xFF, 0xFF}, clocks));
    EXPECT_EQ(clocks, 1073741823u);
    ASSERT_TRUE(DecodeBitCount(Bytes{0xE2, 0, 0x01, 0x02, 0x03, 0x04}, clocks));
    EXPECT_EQ(clocks, 0x04030201u);
    ASSERT_TRUE(DecodeErrorCount(Bytes{0xE3, 0, 0xFF, 0xFF, 0xFF}, errors));
    EXPECT_EQ(errors, 1048575u);
    ASSERT_TRUE(DecodeErrorCount(Bytes{0xE3, 0, 0x34, 0x12, 0xF0}, errors));
    EXPECT_EQ(errors, 0x1234u);
}

TEST(ReplyDecoding, BitsAndBytes)
{
    OperationalBits bits;
    // The flags are the bits of byte 2, bit 0 first. Byte 1 is all ones here, so a decoder that
    // read the wrong byte would report every flag as set.
    ASSERT_TRUE(DecodeOperationalStatus(Bytes{0xE0, 0xFF, 0b1010'0101}, bits));
    EXPECT_EQ(bits.inputsignalabovethreshold, 1);
    EXPECT_EQ(bits.plllocked, 0);
    EXPECT_EQ(bits.inputqualityabovethreshold, 1);
    EXPECT_EQ(bits.opstatusbit3, 0);
    EXPECT_FALSE(bits.usingFsp);
    EXPECT_EQ(bits.framesynclocked, 1);
    EXPECT_EQ(bits.opstatusbit6, 0);
    EXPECT_EQ(bits.opstatusbit7, 1);
    ASSERT_TRUE(DecodeOperationalStatus(Bytes{0xE0, 0, 0x10}, bits));
    EXPECT_TRUE(bits.usingFsp);

    uint8_t prn = 9, history = 9, overflow = 9;
    // Only bit 0 of each byte counts: 0xFE must give 0 although it is not zero, and 0x81 must give
    // 1. The outputs start at 9 so that a value left unwritten shows.
    ASSERT_TRUE(DecodeLinkAnalysisOperational(Bytes{0xE4, 1, 0xFE, 0x03, 0x81}, prn, history, overflow));
    EXPECT_EQ(prn, 0);
    EXPECT_EQ(history, 1);
    EXPECT_EQ(overflow, 1);

    std::array<uint8_t, 5> bit{};
    ASSERT_TRUE(DecodeBitStatus(Bytes{0xE8, 9, 1, 2, 70, 4, 5}, bit));
    EXPECT_EQ(bit, (std::array<uint8_t, 5>{1, 2, 70, 4, 5}));

    int16_t count = 0;
    // The count follows the seven text bytes, at 9 and 10, and unlike the bit and error counts it
    // has its high byte first: 0x07D0 is 2000. It is signed, so 0xFFFE is -2.
    ASSERT_TRUE(DecodeFspCount(Bytes{0xE5, 0, '1', '.', '0', 'e', '1', ' ', ' ', 0x07, 0xD0}, count));
    EXPECT_EQ(count, 2000);
    ASSERT_TRUE(DecodeFspCount(Bytes{0xE5, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE}, count));
    EXPECT_EQ(count, -2);

    std::array<int16_t, 64> words{};
    // Word i lies at bytes 2 + 2i and 3 + 2i, high byte first. Word 5 is therefore at 12 and 13,
    // and word 63 takes the last two of the 130 bytes.
    Bytes eeprom(130, 0);
    eeprom[0] = 0xEF;
    eeprom[2 + 10] = 0x12;
    eeprom[3 + 10] = 0x34;
    eeprom[128] = 0xFF;
    eeprom[129] = 0xFF;
    ASSERT_TRUE(DecodeEepromWords(eeprom, words));
    EXPECT_EQ(words[5], 0x1234);
    EXPECT_EQ(words[63], -1);
}

TEST(ReplyDecoding, TextReadouts)
{
    struct Case {
        Bytes reply;
        std::string text;
    };
    // The text is bytes 2 to 8, cut at the first zero. Seven characters need no terminator, a
    // leading zero gives an empty text that still counts as decoded, and the text is not checked
    // for being a number.
    const std::vector<Case> cases{
        {{0xE7, 0, '1', '.', '2', '5', '0', 'e', '3'}, "1.250e3"},
        {{0xE6, 0, '1', '.', '2', 'e', '0', 0, 0, 0x33}, "1.2e0"},
        {{0xE5, 0, 0, 'x', 'y', 'z', 'w', 'v', 'u', 1, 2}, ""},
        {{0xE7, 0, 'n', 'o', 't', ' ', 'n', 'u', 'm'}, "not num"},
    };
    for (const Case& c : cases) {
        std::string text = "old";
        ASSERT_TRUE(DecodeTextReadout(c.reply, text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(ReplyDecoding, ShortRepliesAreRefusedAndLeaveOutputsAlone)
{
    // Each limit is the highest index the decoder reads plus one, and all outputs are made anew
    // for each length. The loop ends at 129, one byte short of an EEPROM reply, so that decoder
    // must refuse every time. The filler 0xAB is also the first byte, so the decoders go by length
    // and leave the echoed code unchecked.
    for (size_t length = 0; length < 130; ++length) {
        const Bytes reply(length, 0xAB);
        ProductConfig config;
        OperationalBits bits;
        uint8_t a = 7, b = 7, c = 7;
        uint32_t u = 7;
        std::array<uint8_t, 5> bit{};
        std::string text = "old";
        int16_t count = 7;
        std::array<int16_t, 64> words{};
        EXPECT_EQ(DecodeProductConfig(reply, config), length >= 6);
        EXPECT_EQ(DecodeOperationalStatus(reply, bits), length >= 3);
        EXPECT_EQ(DecodeLinkAnalysisOperational(reply, a, b, c), length >= 5);
        EXPECT_EQ(DecodeBitCount(reply, u), length >= 6);
        EXPECT_EQ(DecodeErrorCount(reply, u), length >= 5);
        EXPECT_EQ(DecodeBitStatus(reply, bit), length >= 7);
        EXPECT_EQ(DecodeTextReadout(reply, text), length >= 9);
        EXPECT_EQ(DecodeFspCount(reply, count), length >= 11);
        EXPECT_EQ(DecodeEepromWords(reply, words), false);
        if (length < 9) {
            EXPECT_EQ(text, "old");
        }
        if (length < 11) {
            EXPECT_EQ(count, 7);
        }
    }
}

TEST(ReplyDecoding, GarbageOfExactLengthDecodesWithinItsBuffer)
{
    std::mt19937 rng(0x7A12u);  // fixed start value: the same garbage every run
    for (int round = 0; round < 500; ++round) {
        // Each buffer is exactly the reply length, so a read past it would be caught by the
        // sanitizers and by the vector's own bounds in debug builds.
        for (size_t length : {3u, 5u, 6u, 7u, 9u, 10u, 11u, 130u}) {
            Bytes reply(length);
            for (uint8_t& byte : reply) byte = static_cast<uint8_t>(rng());
            const std::span<const uint8_t> view(reply.data(), reply.size());
            ProductConfig config;
            OperationalBits bits;
            // Both counts go into the same variable. Every length that is enough for the bit count
            // (6) is also enough for the error count (5), so the 20-bit limit below never meets a
            // leftover 30-bit value.
            uint32_t u = 0;
            std::string text;
            int16_t count = 0;
            std::array<int16_t, 64> words{};
            DecodeProductConfig(view, config);
            DecodeOperationalStatus(view, bits);
            DecodeBitCount(view, u);
            EXPECT_LE(u, 0x3FFFFFFFu);
            DecodeErrorCount(view, u);
            EXPECT_LE(u, 0xFFFFFu);
            if (DecodeTextReadout(view, text)) {
                EXPECT_LE(text.size(), 7u);
            }
            DecodeFspCount(view, count);
            DecodeEepromWords(view, words);
            // Even a year that wraps below zero stays within its own byte, so the date code never
            // exceeds three bytes.
            EXPECT_LE(config.firmwareDateCode, 0xFFFFFFu);
        }
    }
}

}  // namespace
