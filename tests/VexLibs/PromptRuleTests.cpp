// The value prompt's text rules: default text, range caption, exponent and "0x" forms, clamping.
#include "VexLibs/VexTextUnit.h"

#include <gtest/gtest.h>

namespace {

TEST(PromptRules, DefaultTextPerRadix)
{
    EXPECT_EQ(ValueToPromptText(10, 2000000), "2000000");
    EXPECT_EQ(ValueToPromptText(10, 0), "0");
    // In radix 10 the 32-bit pattern is shown as a signed number: 4294967291 comes out as "-5".
    // Radix 16 keeps the same kind of pattern unsigned, as the FE6B2840 case shows.
    EXPECT_EQ(ValueToPromptText(10, static_cast<uint32_t>(-5)), "-5");
    EXPECT_EQ(ValueToPromptText(16, 255), "FF");
    EXPECT_EQ(ValueToPromptText(16, 0xFE6B2840u), "FE6B2840");
    EXPECT_EQ(ValueToPromptText(16, 0), "0");
    EXPECT_EQ(ValueToPromptText(8, 8), "10");
    EXPECT_EQ(ValueToPromptText(2, 5), "101");
    // Read as signed, 3000000000 would be -1294967296. The unsigned variant exists for values
    // above 2147483647.
    EXPECT_EQ(UnsignedValueToPromptText(10, 3000000000u), "3000000000");
}

TEST(PromptRules, RangeCaption)
{
    // The minimum comes first here, while ApplyPromptUnsigned and ApplyPromptSigned take the
    // maximum first.
    EXPECT_EQ(PromptRangeCaption(10, 20000000, 10), "Input Range 10 - 20000000");
    EXPECT_EQ(PromptRangeCaption(-5, 5, 10), "Input Range -5 - 5");
    EXPECT_EQ(PromptRangeCaption(0, 0xFFFFFFFF, 16), "Input Range 0x00000000 - 0xFFFFFFFF");
}

TEST(PromptRules, UnsignedEntries)
{
    struct Case {
        const char* entered;
        int radix;
        uint32_t start;
        uint32_t minimum, maximum;
        bool result;
        uint32_t value;
    };
    // A refused entry leaves the start value unchanged, so its expected value repeats the start.
    // "2.5e6" is accepted because an exponent may follow a fraction. "1E2D" is refused as a number
    // in radix 10 terms but is plain digits in radix 16, giving 7725, and "111" in radix 2 is 7.
    const Case cases[] = {
        {"5e6", 10, 2000000, 10, 20000000, true, 5000000},
        {"2.5e6", 10, 2000000, 10, 20000000, true, 2500000},
        {"3E7", 10, 2000000, 10, 20000000, true, 20000000},  // clamped to the top
        {"12abc", 10, 2000000, 10, 20000000, false, 2000000},
        {"0x10", 10, 2000000, 10, 20000000, true, 16},
        {"0xZZ", 10, 2000000, 10, 20000000, false, 2000000},
        {"5", 10, 2000000, 10, 20000000, true, 10},  // clamped to the bottom
        {"1E2D", 16, 0xFE6B2840u, 0, 0xFFFFFFFFu, true, 0x1E2D},
        {"0x1e2d", 16, 0xFE6B2840u, 0, 0xFFFFFFFFu, true, 0x1E2D},
        {"FE6B2840", 16, 0xFE6B2840u, 0, 0xFFFFFFFFu, true, 0xFE6B2840u},
        {"XYZ", 16, 0xFE6B2840u, 0, 0xFFFFFFFFu, false, 0xFE6B2840u},
        {"111", 2, 1, 0, 255, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        uint32_t value = c.start;
        // The default text is derived from the start value, as a prompt would show it. The
        // "FE6B2840" entry equals it and so covers text that was left unchanged.
        const std::string defaultText = UnsignedValueToPromptText(c.radix, c.start);
        EXPECT_EQ(ApplyPromptUnsigned(c.entered, defaultText, value, c.maximum, c.minimum, c.radix), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST(PromptRules, UnchangedOrCancelledTextStillClampsOutOfRangeValue)
{
    uint32_t value = 50;
    // The entered and default texts are equal, which is also how a cancel arrives. The limits are
    // 40 and 10, so 50 becomes 40 and the call still succeeds.
    EXPECT_TRUE(ApplyPromptUnsigned("50", "50", value, 40, 10, 10));
    EXPECT_EQ(value, 40u);

    int32_t signedValue = -20;
    EXPECT_TRUE(ApplyPromptSigned("-20", "-20", signedValue, 10, -10, 10));
    EXPECT_EQ(signedValue, -10);
}

TEST(PromptRules, SignedEntries)
{
    struct Case {
        const char* entered;
        int32_t minimum, maximum;
        bool result;
        int32_t value;
    };
    // The two large forms differ on purpose: "3e9" is above 2147483647 and saturates, then clamps
    // to 100, while "0xFE6B2840" is 4268435520 and is refused outright. "1.5" is refused too, not
    // rounded.
    const Case cases[] = {
        {"-7", -100, 100, true, -7},
        {"-1e1", -100, 100, true, -10},
        {"3e9", -100, 100, true, 100},  // saturates high, never wraps to a negative number
        {"-3e9", -100, 100, true, -100},
        {"0x7F", -200, 200, true, 127},
        {"0xFE6B2840", -200, 200, false, 0},  // beyond the signed range: not convertible
        {"1.5", -100, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        // Zero lies inside each range and is no accepted entry's result, so a zero afterwards
        // means that nothing was stored.
        int32_t value = 0;
        EXPECT_EQ(ApplyPromptSigned(c.entered, "0", value, c.maximum, c.minimum, 10), c.result);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
