// Value tables of the setup record and the small stateless functions on the records.
#include "Common/model/BitsyncTables.h"

#include <cstdio>

// The position in this table is the Model number in the records, while setup files hold the text.
// Reordering would change the meaning of encoded records and of the model numbers tested in
// MaxBitRateFor and in the setup file code.
const std::array<const char*, 4> gModelText = {"BRIO_20", "BRIO_10", "HAWK", "HAWKX"};

// Some texts occur twice: "SE_INPUT 1" stands at 0 and at 12. A lookup by text gives the lower
// position, so it returns 0 for that text, while "SE_INPUT 8" occurs once and gives 19.
const std::array<const char*, 24> gInputSourceText = {
    "SE_INPUT 1",   "R INPUT (SIM)", "SE_INPUT 2",   "SE_INPUT 3",   "SE_INPUT 4",
    "SE_INPUT 5",   "SE_INPUT 6",    "SE_INPUT 7",   "DIFF_INPUT 1", "D INPUT (SIM)",
    "DIFF_INPUT 2", "DIFF_INPUT 3",  "SE_INPUT 1",   "SE_INPUT 2",   "SE_INPUT 3",
    "SE_INPUT 4",   "SE_INPUT 5",    "SE_INPUT 6",   "SE_INPUT 7",   "SE_INPUT 8",
    "DIFF_INPUT 1", "DIFF_INPUT 2",  "DIFF_INPUT 3", "DIFF_INPUT 4"};

// MaxBitRateFor names positions 3, 4, 5 and 11 (BIOL, BIOM, BIOS, INV_BIOL) by number, so new
// codes belong at the end.
const std::array<const char*, 30> gInputCodeText = {
    "NRZL",     "NRZM",     "NRZS",       "BIOL",       "BIOM",       "BIOS",
    "DMM",      "DMS",      "MDMM",       "MDMS",       "INV_NRZL",   "INV_BIOL",
    "RZ",       "INV_RZ",   "RNRZ11",     "RNRZ15",     "RNRZ17",     "RNRZ23",
    "INV_NRZM", "INV_NRZS", "INV_BIOM",   "INV_BIOS",   "INV_DMM",    "INV_DMS",
    "INV_MDMM", "INV_MDMS", "INV_RNRZ11", "INV_RNRZ15", "INV_RNRZ17", "INV_RNRZ23"};

// Agrees with the input codes for positions 0..17 only. Position 18 is RNRZ9 here but INV_NRZM
// there, so the two tables cannot stand in for each other.
const std::array<const char*, 19> gOutputCodeText = {
    "NRZL", "NRZM",     "NRZS",   "BIOL", "BIOM",   "BIOS",   "DMM",    "DMS",    "MDMM", "MDMS",
    "INV_NRZL", "INV_BIOL", "RZ", "INV_RZ", "RNRZ11", "RNRZ15", "RNRZ17", "RNRZ23", "RNRZ9"};

// Used for models 0 and 1, and runs downwards, while the table for models 2 and 3 runs upwards.
// The same index therefore means different widths: 3 is "0.2" here and "0.4" there.
const std::array<const char*, 8> gLoopBwTextBrio = {"2.0",  "1.0",  "0.5",  "0.2",
                                                    "0.1",  "0.05", "0.02", "0.01"};

const std::array<const char*, 17> gLoopBwTextHawk = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6",
                                                     "0.7", "0.8", "0.9", "1.0", "1.1", "1.2",
                                                     "1.3", "1.4", "1.5", "2.0", "3.0"};

// States 2, 3 and 6 share the text "LOCK"; the colour at the same position tells them apart, green
// for 2 and yellow for 3 and 6. Both arrays must keep the same length and order.
const std::array<const char*, 7> gBitsyncStateText = {
    "NOCLK_NOSIG", "SEARCH", "LOCK", "LOCK", "ERROR", "DOES NOT EXIST", "LOCK"};

const std::array<uint32_t, 7> gBitsyncStateColor = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                    0xFF0000, 0x808080, 0xFFFF00};

// The wide signed parameter holds negative states as well as large unsigned values, so one range
// check covers both. State 4 and an out-of-range state such as 7 both show "ERROR" in red; only
// the valid flag separates them.
DisplayText StateDisplay(int64_t state) {
    if (state < 0 || state >= static_cast<int64_t>(gBitsyncStateText.size()))
        return {"ERROR", kErrorRgb, false};
    const auto i = static_cast<std::size_t>(state);
    return {gBitsyncStateText[i], gBitsyncStateColor[i], true};
}

// Sets every field of the setup, so nothing of an earlier one remains. The model is stored without
// a check.
void SetDefaultBitsyncSetup(uint32_t model, bitsyncsetupstruct& s) {
    s.Model = model;
    s.InputSource = 0;
    s.InputCode = 0;
    s.OutputCode = 3;
    s.BitRate = 2000000;
    // Derived from the default rate: 2000000 lies in the band 1600100..3200099 and gives index 3.
    // If the default rate changes, this call has to get the same number.
    s.LoopBandwidth = LoopBwIndexForBitRate(2000000);
    s.BitDecisionDetector = true;
    s.Do90DegClkOut = false;
    s.StartupAutoTestEnabled = true;
    s.Pattern15Bit = true;
    s.NrzlDcOutputDisabledAtSymbolUnlock = false;
    s.NrzlDcOutputDisabledAtEsNo5Db = false;
    s.PcmEncoderOutputDisabledAtSymbolUnlock = false;
    s.PcmEncoderOutputDisabledAtEsNo5Db = false;
    s.BerTestingEnabled = false;
    s.ExtBerMode = false;
    s.KnownErrorMode = false;
    s.FspOptionInstalled = false;
    s.UsingFsp = false;
    s.BitsPerFrame = 2048;
    s.FspLen = 32;
    s.FspTolerance = 1;
    // Matches the 32-bit entry that FspPatternForLength returns, in line with FspLen 32 above.
    s.FspMsw = 0xFE6B2840u;
    s.FspLsw = 0;
}

namespace {

// First exact, case-sensitive match; 0 when nothing matches.
template <std::size_t N>
uint32_t FirstIndexOf(const std::array<const char*, N>& table, std::string_view text) {
    // Compares characters, not pointers, since the string_view is compared with the text of each
    // entry.
    for (std::size_t i = 0; i < N; ++i)
        if (text == table[i]) return static_cast<uint32_t>(i);
    // Position 0 is also a real entry, so a caller cannot tell an unknown text from the first one:
    // ModelIndexOf gives 0 for "BRIO_20" and for a misspelt name.
    return 0;
}

}  // namespace

// These wrappers share one signature so that ReadTableIndex can take any of them as a function
// pointer.
uint32_t ModelIndexOf(std::string_view text) { return FirstIndexOf(gModelText, text); }
uint32_t InputSourceIndexOf(std::string_view text) { return FirstIndexOf(gInputSourceText, text); }
uint32_t InputCodeIndexOf(std::string_view text) { return FirstIndexOf(gInputCodeText, text); }
uint32_t OutputCodeIndexOf(std::string_view text) { return FirstIndexOf(gOutputCodeText, text); }
uint32_t LoopBwHawkIndexOf(std::string_view text) { return FirstIndexOf(gLoopBwTextHawk, text); }
uint32_t LoopBwBrioIndexOf(std::string_view text) { return FirstIndexOf(gLoopBwTextBrio, text); }

// The bands join without gaps and include both ends: 400009 gives 0 and 400010 gives 1. Rates
// below 50, negative ones and those above 20000000 match no band and give 0, the same as the
// lowest band.
uint32_t LoopBwIndexForBitRate(int32_t bitRate) {
    struct Band {
        int32_t low;
        int32_t high;
        uint32_t index;
    };
    static constexpr Band kBands[] = {
        {50, 400009, 0},           {400010, 800009, 1},        {800010, 1600099, 2},
        {1600100, 3200099, 3},     {3200100, 5000099, 4},      {5000100, 10000999, 5},
        {10001000, 20000000, 6},
    };
    for (const Band& b : kBands)
        if (bitRate >= b.low && bitRate <= b.high) return b.index;
    return 0;
}

uint32_t MaxBitRateFor(uint32_t model, uint32_t inputCode) {
    // Models 0 (BRIO_20) and 3 (HAWKX) carry the 20 MBit option; any other model gets the
    // lower limit. Bi-phase codes put two symbols on the line per bit, so their limit is halved.
    uint32_t limit = (model == 0 || model == 3) ? 20000000u : 10000000u;
    // With BIOL, model 0 is limited to 10000000 and model 1 to 5000000.
    if (inputCode == 3 || inputCode == 4 || inputCode == 5 || inputCode == 11) limit /= 2;
    return limit;
}

std::string FormatBitRateMbps(uint32_t bitRate) {
    char buf[64];
    // Nine decimals are printed so that the cut to nine characters has digits to work on. 2000000
    // gives "2.000000000", then "2.0000000". With three digits before the point the cut loses a
    // digit: 123456789 ends as "123.45678 Mbps".
    std::snprintf(buf, sizeof buf, "%.9f", static_cast<double>(bitRate) * 1e-6);
    std::string text(buf);
    if (text.size() > 9) text.resize(9);  // cut, not rounded
    std::string whole = text;
    std::string fraction;
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string result = whole + "." + fraction;
    // Once its trailing zeros are gone, a whole number ends in a bare point; this makes "2." into
    // "2.0", so the result is "2.0 Mbps".
    if (result.back() == '.') result += "0";
    return result + " Mbps";
}

bool FspPatternForLength(int32_t length, std::string& text) {
    static constexpr uint32_t kPatterns[] = {
        0x00000058, 0x000000B8, 0x00000170, 0x00000370, 0x000005B8, 0x00000B60, 0x00001D60,
        0x000039A0, 0x00007650, 0x0000EB90, 0x0001E6A0, 0x0003CD40, 0x0007CCA0, 0x000EDE20,
        0x001DD2C0, 0x003CDA80, 0x007AE680, 0x00FAF320, 0x01F2DC40, 0x03E9AC40, 0x07D69980,
        0x0F5E5980, 0x1EBCCD00, 0x3EBCCD00, 0x7F37D420, 0xFE6B2840};
    // Rejects the length before it is used as an index and leaves text unchanged. Lengths 7..32
    // map to entries 0..25.
    if (length < 7 || length > 32) return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(kPatterns[length - 7]));
    text = buf;
    return true;
}

// No clocks counted gives 0.0 instead of a division by zero. 5 errors in 1000 clocks give 0.005.
void ComputeBer(bitsyncstatusstruct& status) {
    status.ber = status.clockcount > 0
                     ? static_cast<double>(status.errorcount) / static_cast<double>(status.clockcount)
                     : 0.0;
}

// Packs the three conditions into an index: signal counts 1, PLL lock 2 and quality 4. Signal and
// lock without quality make 3, kStateLockNoQuality; all three make 7, kStateLock. Lock without
// signal makes 2, an error. It does not return kStateDoesNotExist, so an absent card has to be
// marked elsewhere.
bitsyncstate BitsyncStateOf(const bitsyncstatusstruct& status) {
    static constexpr bitsyncstate kByBits[8] = {kStateNoClkNoSig, kStateSearch, kStateError,
                                                kStateLockNoQuality, kStateError, kStateError,
                                                kStateError, kStateLock};
    const int a = status.inputsignalabovethreshold != 0 ? 1 : 0;
    const int b = status.plllocked != 0 ? 1 : 0;
    const int c = status.inputqualityabovethreshold != 0 ? 1 : 0;
    return kByBits[a + 2 * b + 4 * c];
}
