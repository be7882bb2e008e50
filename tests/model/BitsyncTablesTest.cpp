// Value tables and the small functions on the records.
#include "Common/model/BitsyncTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DefaultSetup, FillsEveryFieldWithItsDefault) {
    bitsyncsetupstruct s;
    // Start from a record with every field set, so a field the default forgets shows up.
    s.InputSource = s.InputCode = 9;
    // The flags set from here on default to false, and the expected record below leaves them at
    // the struct's own defaults, so it is their clearing that gets tested.
    s.Do90DegClkOut = s.NrzlDcOutputDisabledAtSymbolUnlock = s.NrzlDcOutputDisabledAtEsNo5Db = true;
    s.PcmEncoderOutputDisabledAtSymbolUnlock = s.PcmEncoderOutputDisabledAtEsNo5Db = true;
    s.BerTestingEnabled = s.ExtBerMode = s.KnownErrorMode = true;
    s.FspOptionInstalled = s.UsingFsp = true;
    s.FspLsw = 77;
    SetDefaultBitsyncSetup(0, s);

    bitsyncsetupstruct expected;
    expected.Model = 0;
    expected.InputSource = 0;
    expected.InputCode = 0;
    expected.OutputCode = 3;
    expected.LoopBandwidth = 3;
    expected.BitRate = 2000000;
    expected.BitDecisionDetector = true;
    expected.StartupAutoTestEnabled = true;
    expected.Pattern15Bit = true;
    expected.BitsPerFrame = 2048;
    expected.FspLen = 32;
    expected.FspTolerance = 1;
    expected.FspMsw = 0xFE6B2840;
    expected.FspLsw = 0;
    EXPECT_EQ(s, expected);
    // Ties the default indexes to their texts: after an edit of the tables, output code 3 must
    // still be BIOL and brio loop 3 must still be 0.2.
    EXPECT_STREQ(gOutputCodeText[s.OutputCode], "BIOL");
    EXPECT_STREQ(gLoopBwTextBrio[s.LoopBandwidth], "0.2");

    SetDefaultBitsyncSetup(2, s);
    EXPECT_EQ(s.Model, 2u);
}

TEST(ValueTables, TextsAtTheirPositions) {
    struct Case {
        const char* what;
        const char* actual;
        const char* expected;
    };
    // The records store positions, not texts, so inserting or moving a table entry would change
    // the meaning of values already stored.
    const Case cases[] = {
        {"model 3", gModelText[3], "HAWKX"},
        {"input source 1", gInputSourceText[1], "R INPUT (SIM)"},
        {"input source 9", gInputSourceText[9], "D INPUT (SIM)"},
        {"input source 19", gInputSourceText[19], "SE_INPUT 8"},
        {"input source 23", gInputSourceText[23], "DIFF_INPUT 4"},
        {"input code 11", gInputCodeText[11], "INV_BIOL"},
        {"input code 17", gInputCodeText[17], "RNRZ23"},
        {"input code 29", gInputCodeText[29], "INV_RNRZ23"},
        {"output code 17", gOutputCodeText[17], "RNRZ23"},
        {"output code 18", gOutputCodeText[18], "RNRZ9"},
        {"brio loop 5", gLoopBwTextBrio[5], "0.05"},
        {"brio loop 7", gLoopBwTextBrio[7], "0.01"},
        {"hawk loop 14", gLoopBwTextHawk[14], "1.5"},
        {"hawk loop 16", gLoopBwTextHawk[16], "3.0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.actual, c.expected) << c.what;
    // The output codes repeat the first eighteen input codes.
    for (std::size_t i = 0; i < 18; ++i) EXPECT_STREQ(gOutputCodeText[i], gInputCodeText[i]) << i;
}

TEST(ValueTables, TextToIndexTakesFirstExactMatchElseZero) {
    struct Case {
        // The shared signature lets a row name its own table. Zero means both "not found" and the
        // first entry, so a caller cannot tell "SE_INPUT 1" from an unknown text by the result
        // alone.
        uint32_t (*lookup)(std::string_view);
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {ModelIndexOf, "HAWK", 2},
        {ModelIndexOf, "HAWKX", 3},
        {ModelIndexOf, "hawk", 0},          // case-sensitive
        {ModelIndexOf, "HAWK ", 0},         // exact, no trimming
        {ModelIndexOf, "", 0},
        {InputSourceIndexOf, "SE_INPUT 1", 0},     // not 12
        {InputSourceIndexOf, "DIFF_INPUT 1", 8},   // not 20
        {InputSourceIndexOf, "SE_INPUT 8", 19},
        {InputSourceIndexOf, "DIFF_INPUT 4", 23},
        {InputCodeIndexOf, "INV_RNRZ23", 29},
        {InputCodeIndexOf, "RNRZ9", 0},
        {OutputCodeIndexOf, "RNRZ9", 18},
        {OutputCodeIndexOf, "INV_RNRZ23", 0},
        {LoopBwBrioIndexOf, "0.01", 7},
        {LoopBwBrioIndexOf, "1.5", 0},
        {LoopBwHawkIndexOf, "1.5", 14},
        {LoopBwHawkIndexOf, "2.0", 15},
        {LoopBwHawkIndexOf, "0.05", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lookup(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LoopBandwidth, WidestLoopTheBitRatePermits) {
    // Neighbouring rows mark the last rate of one index and the first of the next: 800009 gives 1
    // and 800010 gives 2. The default rate of 2000000 falls between 1600100 and 3200099 and gives
    // 3, the index SetDefaultBitsyncSetup uses. Above 20000000, and for zero or negative rates,
    // the result is 0.
    const std::pair<int32_t, uint32_t> cases[] = {
        {-1, 0},         {0, 0},          {49, 0},         {50, 0},        {400009, 0},
        {400010, 1},     {800009, 1},     {800010, 2},     {1600099, 2},   {1600100, 3},
        {2000000, 3},    {3200099, 3},    {3200100, 4},    {5000099, 4},   {5000100, 5},
        {10000999, 5},   {10001000, 6},   {20000000, 6},   {20000001, 0},  {INT32_MAX, 0},
        {INT32_MIN, 0},
    };
    for (const auto& [rate, index] : cases) EXPECT_EQ(LoopBwIndexForBitRate(rate), index) << rate;
}

TEST(BitRateLimit, ModelAndBiPhaseCodes) {
    struct Case {
        uint32_t model;
        uint32_t inputCode;
        uint32_t limit;
    };
    // The model sets the base, 20000000 for 0 and 3 and 10000000 for 1 and 2, and input codes 3,
    // 4, 5 and 11 halve it. Model 1 with code 3 gets 10000000 / 2 = 5000000, while codes 6 and 10
    // leave the base whole.
    const Case cases[] = {
        {0, 0, 20000000}, {3, 0, 20000000}, {1, 0, 10000000}, {2, 0, 10000000},
        {0, 3, 10000000}, {0, 4, 10000000}, {0, 5, 10000000}, {0, 11, 10000000},
        {1, 3, 5000000},  {2, 11, 5000000}, {3, 10, 20000000}, {0, 6, 20000000},
        {0, 20, 20000000},  // INV_BIOM is not in the halving list
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxBitRateFor(c.model, c.inputCode), c.limit) << c.model << "/" << c.inputCode;
}

TEST(BitRateText, MegabitsCutNotRounded) {
    // The number is rate / 1000000 with trailing zeros dropped down to one decimal, and small
    // rates stay in plain notation. Surplus digits are cut: 123.456789 becomes 123.45678, not
    // 123.45679.
    const std::pair<uint32_t, const char*> cases[] = {
        {2000000, "2.0 Mbps"},       {1234567, "1.234567 Mbps"},  {50, "0.00005 Mbps"},
        {12345678, "12.345678 Mbps"}, {20000000, "20.0 Mbps"},     {10, "0.00001 Mbps"},
        {0, "0.0 Mbps"},              {1, "0.000001 Mbps"},        {19999999, "19.999999 Mbps"},
        {123456789, "123.45678 Mbps"}, {1500000, "1.5 Mbps"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(FormatBitRateMbps(rate), text) << rate;
}

TEST(FspPattern, RecommendedPatternsForSevenToThirtyTwoBits) {
    const std::pair<int32_t, const char*> cases[] = {
        {7, "00000058"}, {8, "000000B8"}, {16, "0000EB90"}, {24, "00FAF320"},
        {31, "7F37D420"}, {32, "FE6B2840"},
    };
    for (const auto& [length, pattern] : cases) {
        std::string text;
        ASSERT_TRUE(FspPatternForLength(length, text)) << length;
        EXPECT_EQ(text, pattern) << length;
    }
    // Every pattern is right-aligned: its leading bit is bit length - 1.
    for (int32_t length = 7; length <= 32; ++length) {
        std::string text;
        // Has to be fatal: stoul throws on a text without digits, so the pattern must have been
        // filled in before it is parsed.
        ASSERT_TRUE(FspPatternForLength(length, text));
        ASSERT_EQ(text.size(), 8u);
        const uint32_t value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        // __builtin_clz counts leading zero bits and is undefined for zero. Length 7 gives 0x58,
        // which has 25 leading zeros in 32 bits, and 32 - 25 = 7.
        EXPECT_EQ(32 - __builtin_clz(value), length) << text;
    }
}

TEST(FspPattern, OtherLengthsLeaveTheTextUntouched) {
    // 6 and 33 are the nearest lengths on either side of the accepted 7 to 32. A caller has to
    // check the result, since a refused length leaves the old text in place.
    for (int32_t length : {-1, 0, 6, 33, 64}) {
        std::string text = "keep";
        EXPECT_FALSE(FspPatternForLength(length, text)) << length;
        EXPECT_EQ(text, "keep");
    }
}

TEST(BitErrorRatio, ErrorsOverClocks) {
    struct Case {
        uint32_t errors;
        uint32_t clocks;
        double ber;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {5, 0, 0.0},
        {3, 4000000, 7.5e-7},
        {0xFFFFFFFF, 0xFFFFFFFF, 1.0},  // unsigned, not negative
        {0x80000000, 0xFFFFFFFF, 2147483648.0 / 4294967295.0},
    };
    for (const Case& c : cases) {
        bitsyncstatusstruct s;
        // No case expects this value, so a ComputeBer that returned early on zero clocks without
        // writing 0.0 would show.
        s.ber = 99;
        s.errorcount = c.errors;
        s.clockcount = c.clocks;
        ComputeBer(s);
        EXPECT_DOUBLE_EQ(s.ber, c.ber) << c.errors << "/" << c.clocks;
    }
}

TEST(BitsyncState, FromTheThreeLockBits) {
    // index = signal + 2*pll + 4*quality
    const bitsyncstate expected[8] = {0, 1, 4, 6, 4, 4, 4, 2};
    for (int bits = 0; bits < 8; ++bits) {
        bitsyncstatusstruct s;
        // Any non-zero byte counts as set.
        s.inputsignalabovethreshold = (bits & 1) ? 0x80 : 0;
        s.plllocked = (bits & 2) ? 0x02 : 0;
        s.inputqualityabovethreshold = (bits & 4) ? 0xFF : 0;
        s.framesynclocked = 1;  // not one of the lock bits
        EXPECT_EQ(BitsyncStateOf(s), expected[bits]) << bits;
    }
}

TEST(BitsyncState, DisplayTextAndColour) {
    struct Case {
        int64_t state;
        const char* text;
        uint32_t rgb;
        bool valid;
    };
    // valid tells whether the state is in the table, not whether it is a good one: 4 is a valid
    // ERROR, while 7 shows the same text and colour with valid false. INT64_MAX would turn into -1
    // if the state were cut to 32 bits.
    const Case cases[] = {
        {0, "NOCLK_NOSIG", 0x000000, true},  {1, "SEARCH", 0xFF0000, true},
        {2, "LOCK", 0x00FF00, true},         {3, "LOCK", 0xFFFF00, true},
        {4, "ERROR", 0xFF0000, true},        {5, "DOES NOT EXIST", 0x808080, true},
        {6, "LOCK", 0xFFFF00, true},         {7, "ERROR", 0xFF0000, false},
        {-1, "ERROR", 0xFF0000, false},      {INT64_MAX, "ERROR", 0xFF0000, false},
        {int64_t{INT32_MIN}, "ERROR", 0xFF0000, false},
    };
    for (const Case& c : cases) {
        const DisplayText d = StateDisplay(c.state);
        EXPECT_EQ(d.text, c.text) << c.state;
        EXPECT_EQ(d.rgb, c.rgb) << c.state;
        EXPECT_EQ(d.valid, c.valid) << c.state;
    }
}

TEST(ValueTables, DisplayOfAnIndexOutsideTheTable) {
    EXPECT_EQ(TableDisplay(gModelText, 3).text, "HAWKX");
    // The table's own length is the bound, and there are four models, so 4 is the first index
    // refused. The index is signed, and -1 is refused rather than wrapped.
    EXPECT_EQ(TableDisplay(gModelText, 4).text, "ERROR");
    EXPECT_FALSE(TableDisplay(gLoopBwTextBrio, 8).valid);
    EXPECT_EQ(TableDisplay(gInputCodeText, -1).rgb, kErrorRgb);
}

}  // namespace
