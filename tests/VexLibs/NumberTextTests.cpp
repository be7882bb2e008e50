// Number conversions and number-to-text forms used by panels, log lines and profile files.
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexTextUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds fixed inputs to the number helpers and text formatters and compares the results exactly
// or, for some doubles, to within a few units in the last place. The larger sets are tables walked
// by one loop, where SCOPED_TRACE names the failing row. The tests share no state and can run in
// any order. Conversions that report success through a reference flag get it preset to the
// opposite of the expected answer, so a call that never writes the flag fails.
TEST(NumberUnit, RoundingAndClampingToThirtyTwoBits)
{
    struct Case {
        double x;
        int64_t floor, ceil, round;
    };
    // Ties go to the lower integer: 2.5 gives 2 and -2.5 gives -3. Results are clamped to
    // -2147483647..4294967295, a span that needs int64_t, and NaN gives 0.
    const Case cases[] = {
        {2.5, 2, 3, 2},
        {2.51, 2, 3, 3},
        {-2.5, -3, -2, -3},
        {-0.4, -1, 0, 0},
        {7.0, 7, 7, 7},
        {1e12, 4294967295, 4294967295, 4294967295},
        {-1e12, -2147483647, -2147483647, -2147483647},
        {std::nan(""), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FloorToInt(c.x), c.floor);
        EXPECT_EQ(CeilToInt(c.x), c.ceil);
        EXPECT_EQ(RoundToInt(c.x), c.round);
    }
}

TEST(NumberUnit, RangeHelpersTakeLimitsInEitherOrder)
{
    EXPECT_EQ(ClampToRange(10, 1, 15), 10);
    EXPECT_EQ(ClampToRange(1, 10, 0), 1);
    EXPECT_EQ(ClampToRange(1, 10, 5), 5);
    EXPECT_TRUE(InRange(5, 10, 1));
    EXPECT_TRUE(InRange(10, 10, 1));
    EXPECT_FALSE(InRange(11, 1, 10));
}

// The index wraps instead of being rejected: 32 means bit 0, 33 means bit 1 and -1 means bit 31.
TEST(NumberUnit, BitsAreTakenModulo32)
{
    EXPECT_TRUE(TestBit(0x80000000u, 31));
    EXPECT_TRUE(TestBit(0x1u, 32));
    EXPECT_EQ(SetBit(0, 33), 0x2u);
    EXPECT_EQ(ClearBit(0xFFFFFFFFu, 0), 0xFFFFFFFEu);
    EXPECT_EQ(SetBit(0, -1), 0x80000000u);
}

// A negative base with a fractional exponent has no real result, and 10 to the 400th overflows a
// double; both come back as 0, not NaN or infinity.
TEST(NumberUnit, SafePowGivesZeroOnMathErrors)
{
    EXPECT_DOUBLE_EQ(SafePow(10, 6), 1e6);
    EXPECT_EQ(SafePow(-8, 1.0 / 3.0), 0.0);
    EXPECT_EQ(SafePow(10, 400), 0.0);
}

TEST(NumberUnit, TextConversions)
{
    struct Case {
        const char* text;
        int radix;
        uint32_t unsignedValue;
        bool unsignedOk;
        int32_t signedValue;
        bool signedOk;
    };
    // The value is set even when the flag is false: "12x" yields the 12 read so far, and overflow
    // yields the nearest limit. Empty text counts as a valid 0, but a lone blank does not.
    // Unsigned reads wrap a minus sign, so "-1" becomes 4294967295.
    const Case cases[] = {
        {"", 10, 0, true, 0, true},
        {"12x", 10, 12, false, 12, false},
        {"255", 10, 255, true, 255, true},
        {" 42", 10, 42, true, 42, true},
        {"-1", 10, 4294967295u, true, -1, true},
        {"+7", 10, 7, true, 7, true},
        {"0x10", 10, 0, false, 0, false},
        {"0x10", 16, 16, true, 16, true},
        {"ff", 16, 255, true, 255, true},
        {"FE6B2840", 16, 0xFE6B2840u, true, 2147483647, false},
        {"4294967295", 10, 4294967295u, true, 2147483647, false},
        {"4294967296", 10, 4294967295u, false, 2147483647, false},
        {"-2147483648", 10, 2147483648u, true, -2147483647 - 1, true},
        {"-", 10, 0, false, 0, false},
        {" ", 10, 0, false, 0, false},
        {"101", 2, 5, true, 5, true},
        {"12", 99, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" radix " + std::to_string(c.radix));
        bool ok = !c.unsignedOk;
        EXPECT_EQ(TextToUnsigned(c.text, c.radix, ok), c.unsignedValue);
        EXPECT_EQ(ok, c.unsignedOk);
        ok = !c.signedOk;
        EXPECT_EQ(TextToSigned(c.text, c.radix, ok), c.signedValue);
        EXPECT_EQ(ok, c.signedOk);
    }
}

TEST(NumberUnit, TextWithNulByteIsNotConsumedWhole)
{
    // The literal is split so that "\0" and "3" do not merge into one octal escape; the length 4
    // keeps the bytes after the NUL.
    bool ok = true;
    TextToUnsigned(std::string("12\0" "3", 4), 10, ok);
    EXPECT_FALSE(ok);
}

TEST(NumberUnit, FormatFixedDropsTheFieldWidth)
{
    EXPECT_EQ(FormatFixed(3.14159, 10, 2), "3.14");
    EXPECT_EQ(FormatFixed(-42, 12, 0), "-42");
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 5, 0), "INVALID");
}

// Width counts digits without the prefix. A text that is too long keeps its leading digits, so
// 0x12345 at width 4 gives "1234".
TEST(TextUnit, RadixTexts)
{
    EXPECT_EQ(HexText(26, 4, false), "001A");
    EXPECT_EQ(HexText(0x12345, 4, false), "1234");
    EXPECT_EQ(HexText(255, 8, true), "0x000000FF");
    EXPECT_EQ(OctalText(255, 11, false), "00000000377");
    EXPECT_EQ(OctalText(8, 3, true), "o010");
    EXPECT_EQ(BinaryText(5, 8), "00000101");
    EXPECT_EQ(BinaryText(5, 32), std::string(29, '0') + "101");
    EXPECT_EQ(BinaryText(5, 3), "101");
    EXPECT_EQ(YesNoText(true), "YES");
    EXPECT_EQ(YesNoText(false), "NO");
}

// ExpFormText takes significant digits, then the minimum exponent digits: 5e123 with (3, 1) still
// shows all three exponent digits.
TEST(TextUnit, FixedAndExponentForms)
{
    EXPECT_EQ(FixedPointText(5, 0, 65535), "65535");
    EXPECT_EQ(FixedPointText(9, 2, 488.28125), "488.28");
    EXPECT_EQ(FixedPointText(3, 0, 12345), "123");
    EXPECT_EQ(FixedPointText(16, 1, -2.25), "-2.2");
    EXPECT_EQ(FixedPointText(16, 0, std::nan("")), "Nan");
    EXPECT_EQ(ExpFormText(5, 4, 1234.56), "1.2346E+0003");
    EXPECT_EQ(ExpFormText(3, 2, -0.000123), "-1.23E-04");
    EXPECT_EQ(ExpFormText(3, 1, 5e123), "5.00E+123");
    EXPECT_EQ(ExpFormText(5, 4, std::numeric_limits<double>::infinity()), "NaN");
}

// Rounding to milliseconds comes before the split into fields, so 59.9995 carries into the
// minutes. 31708801 is 367 days and one second, which gives the X form although three day digits
// could hold it.
TEST(TextUnit, ElapsedText)
{
    EXPECT_EQ(ElapsedText(59.9995), "000:00:01:00.000");
    EXPECT_EQ(ElapsedText(-1), "XXX:XX:XX:XX.XXX");
    EXPECT_EQ(ElapsedText(86400 + 2 * 3600 + 3 * 60 + 4.5), "001:02:03:04.500");
    EXPECT_EQ(ElapsedText(86399.9995), "001:00:00:00.000");
    EXPECT_EQ(ElapsedText(31708801), "XXX:XX:XX:XX.XXX");
}

// Splitting happens at the first separator; without one, both halves are empty.
TEST(TextUnit, TextOperations)
{
    EXPECT_EQ(PadLeft(5, '0', "12"), "00012");
    EXPECT_EQ(PadLeft(2, '0', "12345"), "12");
    EXPECT_EQ(TrimLeading('0', "0007"), "7");
    EXPECT_EQ(TrimLeading('0', "000"), "");
    EXPECT_EQ(TrimTrailing("abc  ", ' '), "abc");
    EXPECT_EQ(TextBefore("a=b=c", "="), "a");
    EXPECT_EQ(TextAfter("a=b=c", "="), "b=c");
    EXPECT_EQ(TextBefore("abc", "="), "");
    EXPECT_EQ(TextAfter("abc", "="), "");
    EXPECT_EQ(HexTextToUnsigned("1E2Dzz"), 0x1E2Du);
}

TEST(TextUnit, TextToDouble)
{
    struct Case {
        const char* text;
        double value;
        bool ok;
    };
    const Case cases[] = {
        {"2.5", 2.5, true}, {" -3", -3, true}, {"+4", 4, true}, {"1e3", 1000, true},
        {"12abc", 12, false}, {"abc", 0, false}, {"", 0, true}, {"+-1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(TextToDouble(c.text, ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

}  // namespace
