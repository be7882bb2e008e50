#pragma once
// Value tables of the setup record, state texts and colours, and the small functions on records.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

extern const std::array<const char*, 4> gModelText;
extern const std::array<const char*, 24> gInputSourceText;
extern const std::array<const char*, 30> gInputCodeText;
extern const std::array<const char*, 19> gOutputCodeText;
extern const std::array<const char*, 8> gLoopBwTextBrio;
extern const std::array<const char*, 17> gLoopBwTextHawk;
extern const std::array<const char*, 7> gBitsyncStateText;
extern const std::array<uint32_t, 7> gBitsyncStateColor;  // 0xRRGGBB

// What every display shows for a value: the table text, or "ERROR" in red when the index is
// outside the table. Never indexes a table out of range.
struct DisplayText {
    std::string text;
    uint32_t rgb = 0;    // 0xRRGGBB; meaningful for states, red for "ERROR"
    bool valid = true;
};
inline constexpr uint32_t kErrorRgb = 0xFF0000;
DisplayText StateDisplay(int64_t state);
template <std::size_t N>
DisplayText TableDisplay(const std::array<const char*, N>& table, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(N)) return {"ERROR", kErrorRgb, false};
    return {table[static_cast<std::size_t>(index)], 0, true};
}

void SetDefaultBitsyncSetup(uint32_t model, bitsyncsetupstruct& setup);
uint32_t ModelIndexOf(std::string_view text);
uint32_t InputSourceIndexOf(std::string_view text);
uint32_t InputCodeIndexOf(std::string_view text);
uint32_t OutputCodeIndexOf(std::string_view text);
uint32_t LoopBwHawkIndexOf(std::string_view text);
uint32_t LoopBwBrioIndexOf(std::string_view text);

uint32_t LoopBwIndexForBitRate(int32_t bitRate);
uint32_t MaxBitRateFor(uint32_t model, uint32_t inputCode);  // upper bit-rate limit rule
inline constexpr uint32_t kMinBitRate = 10;
std::string FormatBitRateMbps(uint32_t bitRate);
bool FspPatternForLength(int32_t length, std::string& text);
void ComputeBer(bitsyncstatusstruct& status);
bitsyncstate BitsyncStateOf(const bitsyncstatusstruct& status);
