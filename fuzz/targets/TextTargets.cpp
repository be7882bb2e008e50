// Texts that operators type or settings hold: number conversions against the C library's own
// digit reading, the number texts read back by the conversions, the value prompt's rules, and
// IPv4 texts as the link and the sender filter read them.
#include "Common/net/RemoteSenderFilter.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexTextUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The conversion as the C library's strtoull reads the digits: blanks, one sign, a "0x" in
// radix 16, digits up to the first that is not one. value/ok as TextToUnsigned and TextToSigned
// give them: the 32-bit result (saturated on overflow, with ok false) and whether the whole text
// was used.
struct Reference {
    bool digits = false;
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
    bool whole = false;
};

// Expects a radix from 2 to 36, because strtoull gives radix 0 a meaning of its own;
// CheckConversions sorts out the others first.
Reference ReferenceConversion(const std::string& text, int radix)
{
    Reference r;
    const char* begin = text.c_str();
    const char* p = begin;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // The sign is taken off here so that magnitude stays the plain number; strtoull itself would
    // turn "-5" into 2^64 - 5.
    if (*p == '+' || *p == '-') {
        r.negative = *p == '-';
        ++p;
    }
    // strtoull would take blanks and a second sign here; a conversion takes neither.
    if (*p == '\0' || std::isspace(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-') return r;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    char* end = nullptr;
    r.magnitude = std::strtoull(p, &end, radix);
    r.overflow = errno == ERANGE;
    r.digits = end != p;
    // Counted from the start of the text, blanks and sign included. "12z" in radix 10 ends at 2 of
    // 3 characters, so whole is false; a zero byte inside the string has the same effect, as
    // strtoull stops there.
    r.whole = r.digits && static_cast<size_t>(end - begin) == text.size();
    return r;
}

void CheckConversions(const std::string& text, int radix)
{
    // Both flags start as true so that a refusal which forgets to clear its flag is noticed.
    bool okU = true;
    bool okS = true;
    const uint32_t u = TextToUnsigned(text, radix, okU);
    const int32_t s = TextToSigned(text, radix, okS);
    if (radix < 2 || radix > 36) {
        FUZZ_CHECK(u == 0 && !okU && s == 0 && !okS);
        return;
    }
    // Empty text is a case of its own: zero with ok true. Blanks alone or a lone sign hold no
    // digits and give zero with ok false.
    if (text.empty()) {
        FUZZ_CHECK(u == 0 && okU && s == 0 && okS);
        return;
    }
    const Reference r = ReferenceConversion(text, radix);
    if (!r.digits) {
        FUZZ_CHECK(u == 0 && !okU && s == 0 && !okS);
        return;
    }
    // An overflow saturates to the largest value even behind a minus sign, so "-5000000000" gives
    // 0xFFFFFFFF with ok false.
    if (r.overflow || r.magnitude > 0xFFFFFFFFull) {
        FUZZ_CHECK(u == 0xFFFFFFFFu && !okU);
    } else {
        // A negative number wraps modulo 2^32: "-1" gives 0xFFFFFFFF with ok true, and only ok
        // tells it from a saturated result.
        FUZZ_CHECK(u == (r.negative ? 0u - static_cast<uint32_t>(r.magnitude) : static_cast<uint32_t>(r.magnitude)));
        FUZZ_CHECK(okU == r.whole);
    }
    // The signed result is judged separately, with one more value on the negative side.
    // "3000000000" is a good unsigned number but saturates to 2147483647 as a signed one.
    const unsigned long long limit = r.negative ? 2147483648ull : 2147483647ull;
    if (r.overflow || r.magnitude > limit) {
        FUZZ_CHECK(s == (r.negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max()));
        FUZZ_CHECK(!okS);
    } else {
        // In 64 bits the magnitude 2147483648 can be negated without overflow before it is
        // narrowed to the lowest int32_t.
        const int64_t m = static_cast<int64_t>(r.magnitude);
        FUZZ_CHECK(s == static_cast<int32_t>(r.negative ? -m : m));
        FUZZ_CHECK(okS == r.whole);
    }
}

// The number texts the programs store and show, read back by the conversions.
void CheckNumberTexts(uint32_t value, double x, int width, int decimals)
{
    bool ok = false;
    // The widths hold all 32 bits: 8 hex digits, 11 octal digits (33 bits) and 32 binary digits,
    // so no digit is lost on the way back.
    FUZZ_CHECK(TextToUnsigned(HexText(value, 8, false), 16, ok) == value && ok);
    FUZZ_CHECK(TextToUnsigned(OctalText(value, 11, false), 8, ok) == value && ok);
    FUZZ_CHECK(TextToUnsigned(BinaryText(value, 32), 2, ok) == value && ok);
    // A double holds every 32-bit integer exactly, so the text without decimals must give back the
    // same value.
    FUZZ_CHECK(TextToUnsigned(FixedPointText(16, 0, static_cast<double>(value)), 10, ok) == value && ok);
    FUZZ_CHECK(TextToSigned(FixedPointText(16, 0, static_cast<double>(static_cast<int32_t>(value))), 10, ok) ==
                   static_cast<int32_t>(value) &&
               ok);
    FUZZ_CHECK(HexText(value, width, true).size() == 2 + static_cast<size_t>(std::max(width, 0)) ||
               width < 1);
    // A width below 1 still yields one digit, so -5 gives a length of 1.
    FUZZ_CHECK(BinaryText(value, width).size() == static_cast<size_t>(std::max(width, 1)));
    FUZZ_CHECK(PadLeft(width, '0', HexText(value, 0, false)).size() == static_cast<size_t>(std::max(width, 0)));

    const std::string fixed = FixedPointText(width, decimals, x);
    // A negative width sets no limit on the length.
    FUZZ_CHECK(width < 0 || fixed.size() <= static_cast<size_t>(width) || fixed == "Nan");
    FormatFixed(x, width, decimals);
    const std::string exp = ExpFormText(decimals, width, x);
    FUZZ_CHECK(exp == "NaN" || exp.find('E') != std::string::npos);
    FUZZ_CHECK(ElapsedText(x).size() >= 16);
    // The results from here on are not compared; the calls must just return for any x, NaN and
    // infinities included, and for bit numbers below 0 or above 31.
    FloorToInt(x);
    CeilToInt(x);
    RoundToInt(x);
    SafePow(x, static_cast<double>(decimals));
    TestBit(value, width);
    SetBit(value, decimals);
    ClearBit(value, width);
}

}  // namespace

int FuzzNumberText(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // Radixes 0, 1 and 37 to 39 are drawn as well, to reach the refusals in CheckConversions.
    const int radix = in.Byte() % 40;
    const uint32_t value = in.U32();
    uint64_t bits = static_cast<uint64_t>(in.U32()) | static_cast<uint64_t>(in.U32()) << 32;
    double x = 0;
    // Copying raw bits reaches every kind of double, among them NaN, infinities and denormals.
    std::memcpy(&x, &bits, sizeof x);
    const int width = static_cast<int8_t>(in.Byte());
    const int decimals = static_cast<int8_t>(in.Byte());
    // Takes what is left of the input, so the fixed-size values must be drawn before it.
    const std::string text = in.Rest();

    CheckConversions(text, radix);
    CheckNumberTexts(value, x, width, decimals);
    bool ok = false;
    TextToDouble(text, ok);
    HexTextToUnsigned(text);
    TrimLeading('0', text);
    TrimTrailing(text, ' ');
    TextBefore(text, ".");
    TextAfter(text, ".");
    return 0;
}

int FuzzPromptRules(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    static constexpr int kRadixes[] = {10, 16, 2, 8};
    const uint8_t kind = in.Byte();
    // With the top bit set the radix is anything from 0 to 36, otherwise one of the four listed.
    // For example 0x85 (133) gives radix 22 and, through bit 4, a signed prompt.
    const int radix = (kind & 0x80) ? kind % 37 : kRadixes[kind & 3];
    const bool isSigned = (kind & 4) != 0;
    const bool editDefault = (kind & 8) != 0;
    const uint32_t start = in.U32();
    const uint32_t maximum = in.U32();
    const uint32_t minimum = in.U32();
    std::string entered = in.Line();
    FuzzProgramFolder();  // a silent speaker for the out-of-range beep

    if (isSigned) {
        // The limits may arrive in either order, so the expected range is sorted here while the
        // prompt gets them unsorted.
        const auto lo = std::min(static_cast<int32_t>(minimum), static_cast<int32_t>(maximum));
        const auto hi = std::max(static_cast<int32_t>(minimum), static_cast<int32_t>(maximum));
        const std::string defaultText = ValueToPromptText(radix, start);
        // Random input would hardly ever equal the default text, so this bit makes sure that case
        // is reached.
        if (editDefault) entered = defaultText;
        int32_t value = static_cast<int32_t>(start);
        const bool ok = ApplyPromptSigned(entered, defaultText, value, static_cast<int32_t>(maximum),
                                          static_cast<int32_t>(minimum), radix);
        if (ok) FUZZ_CHECK(value >= lo && value <= hi);
        if (!ok) FUZZ_CHECK(value == static_cast<int32_t>(start));
        // An unedited default is accepted even when start is out of range, and is then clamped: a
        // start of 50 in 10 to 20 gives 20.
        if (entered == defaultText) FUZZ_CHECK(ok && value == ClampToRange(lo, hi, static_cast<int32_t>(start)));
        // A value in range, typed as the prompt shows it, is taken as it is (in radixes 2, 8
        // and 16 only when not negative: those texts show the 32 bits, too many for a signed value).
        const int32_t shown = ClampToRange(lo, hi, static_cast<int32_t>(start));
        if ((kind & 0x80) == 0 && (radix == 10 || shown >= 0)) {
            int32_t typed = shown;
            FUZZ_CHECK(ApplyPromptSigned(ValueToPromptText(radix, static_cast<uint32_t>(shown)), "", typed,
                                         static_cast<int32_t>(maximum), static_cast<int32_t>(minimum), radix));
            FUZZ_CHECK(typed == shown);
        }
    } else {
        const uint32_t lo = std::min(minimum, maximum);
        const uint32_t hi = std::max(minimum, maximum);
        const std::string defaultText = UnsignedValueToPromptText(radix, start);
        if (editDefault) entered = defaultText;
        uint32_t value = start;
        const bool ok = ApplyPromptUnsigned(entered, defaultText, value, maximum, minimum, radix);
        if (ok) FUZZ_CHECK(value >= lo && value <= hi);
        if (!ok) FUZZ_CHECK(value == start);
        if (entered == defaultText) FUZZ_CHECK(ok && value == ClampToRange(lo, hi, start));
        const uint32_t shown = ClampToRange(lo, hi, start);
        // No sign condition is needed here, as the 32 bits fit an unsigned value in each of the
        // four radixes.
        if ((kind & 0x80) == 0) {
            uint32_t typed = shown;
            FUZZ_CHECK(ApplyPromptUnsigned(UnsignedValueToPromptText(radix, shown), "", typed, maximum, minimum, radix));
            FUZZ_CHECK(typed == shown);
        }
    }
    const std::string caption = PromptRangeCaption(static_cast<int32_t>(minimum), maximum, radix);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    FUZZ_CHECK(caption.rfind("Input Range ", 0) == 0);
    return 0;
}

int FuzzIpText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::array<uint8_t, 4> bytes = ParseIpText(text);
    const std::string normal = NormalizeIpText(text);
    FUZZ_CHECK(normal.size() == 15 && normal[3] == '.' && normal[7] == '.' && normal[11] == '.');
    for (size_t i = 0; i < normal.size(); ++i) {
        // Positions 3, 7 and 11 are the dots; all the others must be digits, three to a group.
        if (i % 4 != 3) FUZZ_CHECK(normal[i] >= '0' && normal[i] <= '9');
    }
    FUZZ_CHECK(ParseIpText(normal) == bytes);
    FUZZ_CHECK(NormalizeIpText(normal) == normal);

    // The sender filter's strict reading agrees wherever it accepts the text.
    const auto strict = ParseIpv4(text);
    if (strict) FUZZ_CHECK(*strict == bytes);
    const auto strictNormal = ParseIpv4(normal);
    // The normal form must pass the strict reading even when the text it came from does not.
    FUZZ_CHECK(strictNormal && *strictNormal == bytes);
    const RemoteSenderFilter filter({text});
    if (strict) FUZZ_CHECK(filter.Accepts(*strict));
    // Empty text counts as blank too, since nothing is found in it. A blank setting lets any
    // sender through.
    const bool blank = text.find_first_not_of(" \t") == std::string::npos;
    FUZZ_CHECK(filter.AcceptsAnySender() == blank);
    // Text that is neither blank nor a strict address must not let in the address that the lenient
    // reading makes of it.
    if (!strict && !blank) FUZZ_CHECK(!filter.Accepts(bytes));
    return 0;
}
