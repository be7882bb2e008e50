#pragma once
// Number-to-text and text operations used by panels, log lines and the profile layer.
#include <cstdint>
#include <string>

std::string FixedPointText(int maxLength, int decimals, double x);
std::string ExpFormText(int precision, int exponentDigits, double x);  // 1.2346E+0003
std::string HexText(uint32_t value, int width, bool prefix);
std::string OctalText(uint32_t value, int width, bool prefix);
std::string BinaryText(uint32_t value, int width);
std::string YesNoText(bool flag);
std::string ElapsedText(double seconds);  // DDD:HH:MM:SS.sss

std::string PadLeft(int width, char fill, const std::string& text);
std::string TrimLeading(char c, const std::string& text);
std::string TrimTrailing(const std::string& text, char c);
std::string TextBefore(const std::string& text, const std::string& separator);
std::string TextAfter(const std::string& text, const std::string& separator);
double TextToDouble(const std::string& text, bool& ok);
uint32_t HexTextToUnsigned(const std::string& text);

// The value prompt's text rules, without the window.
std::string ValueToPromptText(int radix, uint32_t value);
// The same for an unsigned prompt: decimal values are shown unsigned (3000000000, not negative).
std::string UnsignedValueToPromptText(int radix, uint32_t value);
std::string PromptRangeCaption(int64_t minimum, int64_t maximum, int radix);  // "Input Range a - b"
// Applies the text the input box yielded to value (rules of the value prompt: "0x" prefix,
// exponent form outside radix 16, range clamp with BeepTwoTone). False = not convertible.
bool ApplyPromptSigned(const std::string& entered, const std::string& defaultText, int32_t& value,
                       int32_t maximum, int32_t minimum, int radix);
bool ApplyPromptUnsigned(const std::string& entered, const std::string& defaultText, uint32_t& value,
                         uint32_t maximum, uint32_t minimum, int radix);
