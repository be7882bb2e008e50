/*
 * Turns a setup record or FSP arguments into the bytes a card expects. The setup builder appends
 * group after group to a vector, in a fixed order that ends with 0x0A, and the array overload
 * copies that result into a caller's buffer. The FSP functions are separate steps: the caller
 * checks the arguments, justifies the pattern and then builds the sequence, because the sequence
 * builder does neither of the first two.
 */
#include "Common/protocol/BitsyncCommandArray.h"

#include "VexLibs/VexErrorLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kOutputCodeRnrz9 = 18;
// Eight decimal digits is all the rate bytes can carry.
constexpr uint32_t kLargestRate = 99'999'999;

uint8_t LoopBandwidthByte(uint32_t index)
{
    static constexpr std::array<uint8_t, 8> kBytes{0x8B, 0x88, 0x85, 0x82, 0x81, 0x8F, 0x8E, 0x8D};
    // An index above 7 falls back to 0x82, the byte of index 3.
    return index < kBytes.size() ? kBytes[index] : 0x82;
}

void AppendRate(std::vector<uint8_t>& out, uint32_t bitRate)
{
    // A rate beyond eight digits would spill out of the 0x90 nibble and could even fake the
    // end-of-setup byte; it is sent as the largest rate the command can say.
    uint32_t rate = std::min(bitRate, kLargestRate);
    // Each digit has its own high nibble, most significant digit first. A rate of 1234567 is
    // padded to 01234567 and goes out as 90 11 22 33 44 55 66 77.
    static constexpr std::array<uint8_t, 8> kNibble{0x90, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    uint32_t divisor = 10'000'000;
    for (uint8_t high : kNibble) {
        out.push_back(static_cast<uint8_t>(high + (rate / divisor) % 10));
        divisor /= 10;
    }
}

void AppendBerBytes(std::vector<uint8_t>& out, const bitsyncsetupstruct& s)
{
    // A non-zero input source takes precedence over ExtBerMode, so the external mode counts only
    // for source 0 with testing enabled. The group is one or two bytes long.
    if (!s.BerTestingEnabled) {
        out.push_back(0xC9);
        out.push_back(s.InputSource == 0 ? 0xCD : 0xCF);
    } else if (s.InputSource != 0) {
        out.push_back(0xCA);
        out.push_back(0xCF);
    } else if (s.ExtBerMode) {
        out.push_back(0xCA);
        out.push_back(0xCD);
    } else {
        out.push_back(0xCE);
    }
}

}  // namespace

std::vector<uint8_t> FillInCommandAry(const bitsyncsetupstruct& s, bool quickReact, bool reduced)
{
    std::vector<uint8_t> out;
    out.reserve(kLongestSetupCommand);
    out.push_back(0x00);
    out.push_back(0x02);
    AppendRate(out, s.BitRate);
    out.push_back(LoopBandwidthByte(s.LoopBandwidth));

    // The input code spans two byte ranges: 5 gives 0xA5, 20 gives 0xD4 and 29 gives 0xDD. A code
    // above 29 adds no byte.
    if (s.InputCode <= 15) {
        out.push_back(static_cast<uint8_t>(0xA0 + s.InputCode));
    } else if (s.InputCode <= 29) {
        out.push_back(static_cast<uint8_t>(0xD0 + (s.InputCode - 16)));
    }

    if (s.OutputCode <= 15) {
        out.push_back(static_cast<uint8_t>(0xB0 + s.OutputCode));
    } else if (s.OutputCode == 16) {
        out.push_back(0xDE);
    } else if (s.OutputCode == 17) {
        out.push_back(0xDF);
    } else if (s.OutputCode == kOutputCodeRnrz9) {
        LogInfo("RNRZ-9 Output Code Set", 0);
        // This is the longest output form. With it, all four disable options and a two-byte BER
        // group, the command reaches 30 bytes, which is kLongestSetupCommand.
        out.insert(out.end(), {0x07, 0xD1, 0xDD, 0xDF});
    }

    out.push_back(s.BitDecisionDetector ? 0x09 : 0x08);
    out.push_back(s.Do90DegClkOut ? 0x01 : 0x00);
    LogInfo(s.Do90DegClkOut ? "90 Deg Output Clock Set" : "0 Deg Output Clock Set", 0);

    if (!reduced) {
        out.push_back(s.StartupAutoTestEnabled ? 0xC1 : 0xC0);
        out.push_back(s.Pattern15Bit ? 0xC3 : 0xC2);
        out.push_back(0xC8);
        if (s.NrzlDcOutputDisabledAtSymbolUnlock) out.push_back(0xC4);
        if (s.NrzlDcOutputDisabledAtEsNo5Db) out.push_back(0xC5);
        if (s.PcmEncoderOutputDisabledAtSymbolUnlock) out.push_back(0xC6);
        if (s.PcmEncoderOutputDisabledAtEsNo5Db) out.push_back(0xC7);
        out.push_back(s.KnownErrorMode ? 0xCC : 0xCB);
        AppendBerBytes(out, s);
    }

    out.push_back(quickReact ? 0x0E : 0x04);
    LogInfo(quickReact ? "Quick React Mode Set" : "Quick React Mode NOT Set", 0);
    out.push_back(0x0A);
    return out;
}

int FillInCommandAry(const bitsyncsetupstruct& setup, bool quickReact, bool reduced, uint8_t* array, int& count)
{
    // The buffer must hold kCommandArraySize bytes. Clearing comes before the copy, so the bytes
    // after count are zero and nothing of a longer earlier command remains.
    std::memset(array, 0, kCommandArraySize);
    const std::vector<uint8_t> bytes = FillInCommandAry(setup, quickReact, reduced);
    std::copy(bytes.begin(), bytes.end(), array);
    count = static_cast<int>(bytes.size());
    return 0;
}

void JustifyFspPattern(int32_t /*length*/, uint32_t& msw, uint32_t& lsw)
{
    uint64_t value = (static_cast<uint64_t>(msw) << 32) | lsw;
    // A zero pattern has no set bit to bring to the top, so without this return the loop below
    // would not end. For example, 00FE6B28:40000000 shifts left by 8 to FE6B2840:00000000.
    if (value == 0) return;
    while ((value & 0x8000'0000'0000'0000ULL) == 0) value <<= 1;
    msw = static_cast<uint32_t>(value >> 32);
    lsw = static_cast<uint32_t>(value);
}

std::vector<uint8_t> FspEnableSequence(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                       uint32_t fspLsw)
{
    std::vector<uint8_t> out;
    out.reserve(14);
    out.push_back(0x05);
    for (uint32_t word : {fspMsw, fspLsw}) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
    }
    out.push_back(static_cast<uint8_t>(fspLen));
    out.push_back(static_cast<uint8_t>(fspTolerance));
    // The casts keep one byte each, so the frame length must fit 16 bits, as FspArgumentsValid
    // demands. 2048 is sent as 08 00.
    out.push_back(static_cast<uint8_t>(bitsPerFrame >> 8));
    out.push_back(static_cast<uint8_t>(bitsPerFrame));
    out.push_back(0x0A);
    return out;
}

std::vector<uint8_t> FspDisableSequence()
{
    return {0x06, 0x0A};
}

bool FspArgumentsValid(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance)
{
    return fspLen >= 1 && fspLen <= 64 && fspTolerance >= 0 && fspTolerance <= 14 && bitsPerFrame >= fspLen &&
           bitsPerFrame <= 65535;
}
