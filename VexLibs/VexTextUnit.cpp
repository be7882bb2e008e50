/*
 * Converts numbers to display text and turns what a user typed at a value prompt back into a
 * range-checked number. On the way out, digits come from std::to_chars, so no locale affects them,
 * and PadLeft and TrimLeading shape the result to a width. On the way back, ApplyPromptText picks
 * one of three readings of the entry (hex prefix, exponent form, plain digits) and then clamps the
 * value. The functions keep no state between calls, so a prompt's default text has to be handed
 * back in with the entry.
 */
#include "VexLibs/VexTextUnit.h"

#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexTimeUnit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The width counts digits, and one below 1 means no padding. Letters are raised to upper case
// because NibbleBits recognises only A to F.
std::string FormatDigits(uint32_t value, int base, int width)
{
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    std::string digits(buffer, result.ptr);
    for (char& c : digits) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (width < 1) {
        return digits;
    }
    return PadLeft(width, '0', digits);
}

const char* NibbleBits(char hexDigit)
{
    static const char* const table[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                          "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
    if (hexDigit >= '0' && hexDigit <= '9') {
        return table[hexDigit - '0'];
    }
    if (hexDigit >= 'A' && hexDigit <= 'F') {
        return table[hexDigit - 'A' + 10];
    }
    return table[0];
}

// The number the input box yielded in exponent form ("2.5e6"): mantissa x 10^exponent.
bool ExponentForm(const std::string& entered, int radix, double& result)
{
    // In radix 16 an "e" is a digit, so 1E5 must stay a plain hexadecimal number.
    if (radix == 16) {
        return false;
    }
    std::string::size_type pos = entered.find('e');
    if (pos == std::string::npos) {
        pos = entered.find('E');
    }
    if (pos == std::string::npos) {
        return false;
    }
    bool ok = false;
    const double mantissa = TextToDouble(entered.substr(0, pos), ok);
    const double exponent = TextToDouble(entered.substr(pos + 1), ok);
    result = mantissa * SafePow(10.0, exponent);
    return true;
}

bool StartsWithHexPrefix(const std::string& text)
{
    return text.size() >= 2 && text[0] == '0' && text[1] == 'x';
}

// Strips the padding and the prefix in the order they were put on: "0x000000FF" becomes
// "x000000FF", then "000000FF", then "FF". The "o" has to go as well, since the text conversions
// accept no such prefix. A text of zeros alone ends up empty and is shown as "0"; a minus sign in
// front stops the trimming at once.
std::string TrimPromptDigits(std::string text)
{
    text = TrimLeading('0', text);
    text = TrimLeading('x', text);
    text = TrimLeading('o', text);
    text = TrimLeading('0', text);
    return text.empty() ? std::string("0") : text;
}

}  // namespace

std::string FixedPointText(int maxLength, int decimals, double x)
{
    if (!std::isfinite(x) || decimals < 0 || decimals > 60) {
        return "Nan";
    }
    // The longest result fits: 309 integer digits, a sign, a point and 60 decimals make 371
    // characters.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "Nan";
    }
    std::string text(buffer, result.ptr);
    // A negative maxLength means no limit. Otherwise the end is cut off without rounding again:
    // 123.456 with 2 decimals and length 4 gives "123.".
    if (maxLength >= 0 && text.size() > static_cast<size_t>(maxLength)) {
        text.resize(static_cast<size_t>(maxLength));
    }
    return text;
}

// Precision counts significant digits, so one fewer goes after the point. With precision 3 and 3
// exponent digits, 12345 is first written "1.23e+04"; the exponent is stripped to "4", padded to
// "004" and gives "1.23E+004".
std::string ExpFormText(int precision, int exponentDigits, double x)
{
    if (!std::isfinite(x) || precision < 1 || precision > 40) {
        return "NaN";
    }
    char buffer[100];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, precision - 1);
    if (result.ec != std::errc()) {
        return "NaN";
    }
    std::string text(buffer, result.ptr);
    const std::string::size_type e = text.find('e');
    if (e == std::string::npos || e + 2 > text.size()) {
        return "NaN";
    }
    const char sign = text[e + 1];
    std::string exponent = text.substr(e + 2);
    exponent = TrimLeading('0', exponent);
    if (exponent.empty()) {
        exponent = "0";
    }
    // The length test keeps PadLeft from cutting a longer exponent: 100 stays 100 when 2 digits
    // are asked for.
    if (exponentDigits > 0 && exponent.size() < static_cast<size_t>(exponentDigits)) {
        exponent = PadLeft(exponentDigits, '0', exponent);
    }
    return text.substr(0, e) + "E" + (sign == '-' ? "-" : "+") + exponent;
}

std::string HexText(uint32_t value, int width, bool prefix)
{
    return (prefix ? "0x" : "") + FormatDigits(value, 16, width);
}

std::string OctalText(uint32_t value, int width, bool prefix)
{
    return (prefix ? "o" : "") + FormatDigits(value, 8, width);
}

// Goes through hexadecimal, four bits for each digit. Value 5 at width 6 takes two hex digits,
// "05", hence "00000101"; that is longer than 6, so it is trimmed to "101" and padded to "000101".
std::string BinaryText(uint32_t value, int width)
{
    if (width < 1) {
        width = 1;
    }
    const std::string hex = HexText(value, (width + 3) / 4, false);
    std::string bits;
    bits.reserve(hex.size() * 4);
    for (char c : hex) {
        bits += NibbleBits(c);
    }
    if (bits.size() > static_cast<size_t>(width)) {
        bits = TrimLeading('0', bits);
        if (bits.size() > static_cast<size_t>(width)) {
            bits.resize(static_cast<size_t>(width));
        }
    }
    return PadLeft(width, '0', bits);
}

std::string YesNoText(bool flag)
{
    return flag ? "YES" : "NO";
}

std::string ElapsedText(double seconds)
{
    int day = 0;
    int hours = 0;
    int minutes = 0;
    double secs = 0;
    if (!SplitSeconds(seconds, day, hours, minutes, secs)) {
        return "XXX:XX:XX:XX.XXX";
    }
    // Carries before formatting, because 59.9996 would round to "60.000" with three decimals. A
    // split of 0 days, 23:59 and 59.9995 seconds carries through minutes and hours to
    // "001:00:00:00.000".
    if (secs >= 59.999) {
        secs = 0;
        ++minutes;
        if (minutes >= 60) {
            minutes = 0;
            ++hours;
            if (hours >= 24) {
                hours = 0;
                ++day;
            }
        }
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%03d:%02d:%02d:", day, hours, minutes);
    // Seconds are written with "." whatever the process locale says.
    std::string secText = FixedPointText(20, 3, secs);
    return std::string(buffer) + PadLeft(6, '0', secText);
}

// The result is exactly width characters long: a longer text loses its end, and a width of 0 or
// less gives an empty text. Callers that must keep all digits have to pass a large enough width.
std::string PadLeft(int width, char fill, const std::string& text)
{
    if (width < 0) {
        width = 0;
    }
    const size_t w = static_cast<size_t>(width);
    if (text.size() >= w) {
        return text.substr(0, w);
    }
    return std::string(w - text.size(), fill) + text;
}

std::string TrimLeading(char c, const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(c);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimTrailing(const std::string& text, char c)
{
    const std::string::size_type last = text.find_last_not_of(c);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// Splits at the first separator. A missing separator also gives an empty text, so the caller
// cannot tell it from one at the very start.
std::string TextBefore(const std::string& text, const std::string& separator)
{
    const std::string::size_type pos = text.find(separator);
    return pos == std::string::npos ? std::string() : text.substr(0, pos);
}

std::string TextAfter(const std::string& text, const std::string& separator)
{
    const std::string::size_type pos = text.find(separator);
    return pos == std::string::npos ? std::string() : text.substr(pos + separator.size());
}

double TextToDouble(const std::string& text, bool& ok)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) {
        ++p;
    }
    // std::from_chars refuses a leading plus, so it is skipped here, but not before a second sign,
    // which leaves "+-5" without a number.
    if (p + 1 < end && *p == '+' && p[1] != '+' && p[1] != '-') {
        ++p;
    }
    double value = 0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ptr == p) {
        // No number at the beginning: the whole text counts as consumed only when it is empty.
        ok = text.empty();
        return 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        ok = false;
        return 0.0;
    }
    // Trailing characters clear ok but the number read so far is still returned: "12abc" gives 12
    // with ok false.
    ok = (result.ptr == end);
    return value;
}

// Drops the ok result, so a bad text is not reported: "12G" gives 0x12, a text without digits 0,
// and one beyond 32 bits 0xFFFFFFFF.
uint32_t HexTextToUnsigned(const std::string& text)
{
    bool ok = false;
    return TextToUnsigned(text, 16, ok);
}

std::string ValueToPromptText(int radix, uint32_t value)
{
    std::string text;
    switch (radix) {
    case 2:
        text = BinaryText(value, 32);
        break;
    case 16:
        text = HexText(value, 32, true);
        break;
    case 8:
        text = OctalText(value, 32, true);
        break;
    default:
        // Decimal shows the bits as a signed number, 0xFFFFFFFF as "-1"; UnsignedValueToPromptText
        // shows the same bits as "4294967295".
        text = FixedPointText(16, 0, static_cast<double>(static_cast<int32_t>(value)));
        break;
    }
    return TrimPromptDigits(text);
}

std::string UnsignedValueToPromptText(int radix, uint32_t value)
{
    if (radix == 2 || radix == 8 || radix == 16) {
        return ValueToPromptText(radix, value);
    }
    return TrimPromptDigits(FixedPointText(16, 0, static_cast<double>(value)));
}

std::string PromptRangeCaption(int64_t minimum, int64_t maximum, int radix)
{
    auto limitText = [radix](int64_t limit) {
        if (radix == 16) {
            // The cast keeps the low 32 bits, so a minimum of -1 reads 0xFFFFFFFF. Radix 2 and 8
            // show their limits in decimal.
            return HexText(static_cast<uint32_t>(limit), 8, true);
        }
        return FixedPointText(16, 0, static_cast<double>(limit));
    };
    return "Input Range " + limitText(minimum) + " - " + limitText(maximum);
}

namespace {

// The prompt rules for either kind of value: an unchanged text keeps the value; "0x" converts in
// radix 16; outside radix 16 an exponent form is rounded and saturated at the type's limits (a
// huge entry clamps to the top of the range instead of wrapping); anything else converts in the
// prompt's radix. The range clamp with its beep applies in every case, also to a kept value.
template <typename T>
bool ApplyPromptText(const std::string& entered, const std::string& defaultText, T& value, T maximum,
                     T minimum, int radix, T (*convert)(const std::string&, int, bool&))
{
    // Skipping the conversion matters for a signed -1 in radix 16: ValueToPromptText shows it as
    // "FFFFFFFF", which TextToSigned would refuse as too large.
    if (entered != defaultText) {
        bool ok = false;
        double exponentValue = 0;
        T converted = 0;
        // Tested before the exponent form, since "0x1e" contains an "e" too.
        if (StartsWithHexPrefix(entered)) {
            converted = convert(entered, 16, ok);
            // A refused entry leaves value untouched and skips the range check. An emptied entry
            // is not refused; it converts to 0.
            if (!ok) {
                return false;
            }
        } else if (ExponentForm(entered, radix, exponentValue)) {
            // The clamp runs in 64 bits before the cast. For a signed prompt, "5e9" is held to
            // 4294967295 by RoundToInt and then to 2147483647 here; casting first would give -1.
            const int64_t rounded = RoundToInt(exponentValue);
            converted = static_cast<T>(ClampToRange<int64_t>(std::numeric_limits<T>::min(),
                                                             std::numeric_limits<T>::max(), rounded));
        } else {
            converted = convert(entered, radix, ok);
            if (!ok) {
                return false;
            }
        }
        value = converted;
    }
    // Both range helpers sort their limits, so swapped ones work too. A clamped value still
    // returns true, and the beep holds the caller for about 100 ms unless sound is silenced.
    if (!InRange(value, minimum, maximum)) {
        BeepTwoTone();
        value = ClampToRange(minimum, maximum, value);
    }
    return true;
}

}  // namespace

bool ApplyPromptSigned(const std::string& entered, const std::string& defaultText, int32_t& value,
                       int32_t maximum, int32_t minimum, int radix)
{
    return ApplyPromptText<int32_t>(entered, defaultText, value, maximum, minimum, radix, &TextToSigned);
}

// A minus sign wraps before the range check: "-1" becomes 4294967295, so with a range of 0 to 100
// it ends up as 100, not 0.
bool ApplyPromptUnsigned(const std::string& entered, const std::string& defaultText, uint32_t& value,
                         uint32_t maximum, uint32_t minimum, int radix)
{
    return ApplyPromptText<uint32_t>(entered, defaultText, value, maximum, minimum, radix, &TextToUnsigned);
}
