#include "VexLibs/VexNumberUnit.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double kLowestInt = -2147483647.0;
constexpr double kHighestInt = 4294967295.0;

int64_t ClampedInt(double r)
{
    if (std::isnan(r)) {
        return 0;
    }
    if (r < kLowestInt) {
        return static_cast<int64_t>(kLowestInt);
    }
    if (r > kHighestInt) {
        return static_cast<int64_t>(kHighestInt);
    }
    return static_cast<int64_t>(r);
}

int NormalisedBit(int n)
{
    return ((n % 32) + 32) % 32;
}

bool ValidRadix(int radix)
{
    return radix >= 2 && radix <= 36;
}

// Parses an optional sign and the magnitude the way strtoul does (leading blanks, "0x" in
// radix 16); end receives how much of the text was used. Returns false when no digit was read.
bool ParseMagnitude(const std::string& text, int radix, bool& negative, unsigned long long& magnitude,
                    bool& overflow, size_t& end)
{
    negative = false;
    magnitude = 0;
    overflow = false;
    end = 0;
    const char* begin = text.c_str();
    const char* p = begin;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
    }
    const char* digits = p;
    // std::from_chars reads plain digits in the radix and reports overflow; it is locale-free.
    auto result = std::from_chars(digits, begin + text.size(), magnitude, radix);
    if (result.ptr == digits) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        overflow = true;
    }
    end = static_cast<size_t>(result.ptr - begin);
    return true;
}

}  // namespace

int64_t FloorToInt(double x)
{
    return ClampedInt(std::floor(x));
}

int64_t CeilToInt(double x)
{
    return ClampedInt(std::ceil(x));
}

int64_t RoundToInt(double x)
{
    const int64_t down = FloorToInt(x);
    const int64_t up = CeilToInt(x);
    return (x - static_cast<double>(down)) <= (static_cast<double>(up) - x) ? down : up;
}

double SafePow(double x, double y)
{
    errno = 0;
    const double r = std::pow(x, y);
    if (!std::isfinite(r) || errno == EDOM || errno == ERANGE) {
        return 0.0;
    }
    return r;
}

bool TestBit(uint32_t value, int n)
{
    return ((value >> NormalisedBit(n)) & 1u) != 0;
}

uint32_t SetBit(uint32_t value, int n)
{
    return value | (1u << NormalisedBit(n));
}

uint32_t ClearBit(uint32_t value, int n)
{
    return value & ~(1u << NormalisedBit(n));
}

namespace {

// The common part of both conversions: sign, digits and where the conversion stopped.
struct ParsedNumber {
    bool valid = false;   // a number was found (or the text is empty)
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
    bool whole = false;   // the conversion consumed the whole text
};

ParsedNumber ParseNumberText(const std::string& text, int radix)
{
    ParsedNumber parsed;
    if (!ValidRadix(radix)) {
        return parsed;
    }
    if (text.empty()) {
        parsed.valid = parsed.whole = true;
        return parsed;
    }
    size_t end = 0;
    parsed.valid = ParseMagnitude(text, radix, parsed.negative, parsed.magnitude, parsed.overflow, end);
    parsed.whole = parsed.valid && end == text.size();
    return parsed;
}

}  // namespace

uint32_t TextToUnsigned(const std::string& text, int radix, bool& ok)
{
    const ParsedNumber parsed = ParseNumberText(text, radix);
    ok = false;
    if (!parsed.valid) {
        return 0;
    }
    if (parsed.overflow || parsed.magnitude > 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    uint32_t value = static_cast<uint32_t>(parsed.magnitude);
    if (parsed.negative) {
        value = 0u - value;  // a leading minus wraps, as the unsigned C conversion does
    }
    ok = parsed.whole;
    return value;
}

int32_t TextToSigned(const std::string& text, int radix, bool& ok)
{
    const ParsedNumber parsed = ParseNumberText(text, radix);
    ok = false;
    if (!parsed.valid) {
        return 0;
    }
    const unsigned long long limit = parsed.negative ? 2147483648ull : 2147483647ull;
    if (parsed.overflow || parsed.magnitude > limit) {
        return parsed.negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    const int64_t magnitude = static_cast<int64_t>(parsed.magnitude);
    ok = parsed.whole;
    return static_cast<int32_t>(parsed.negative ? -magnitude : magnitude);
}

std::string FormatFixed(double x, int width, int decimals)
{
    (void)width;  // the field width only adds blanks, which are removed again
    if (!std::isfinite(x) || decimals < 0 || decimals > 60) {
        return "INVALID";
    }
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "INVALID";
    }
    return std::string(buffer, result.ptr);
}
