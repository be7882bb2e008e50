/*
 * Unpacks raw reply bytes into flags, counters, texts and words, with no state of its own. Each
 * decoder compares the reply size with the length of its request before it indexes, and on a short
 * reply it returns false with the caller's outputs unchanged. Byte order differs between replies:
 * the bit and error counters come least significant byte first, the FSP count and EEPROM words
 * most significant first.
 */
#include "Common/protocol/BitsyncReplyDecoding.h"

namespace {

bool Bit(uint8_t value, int n)
{
    return ((value >> n) & 1) != 0;
}

}  // namespace

bool DecodeFirmwareDate(ReplyBytes reply, bool& newFirmwareFormat, uint32_t& dateCode)
{
    if (reply.size() < static_cast<size_t>(kLenProductConfig)) return false;
    const uint8_t b2 = reply[2], b3 = reply[3], b4 = reply[4], b5 = reply[5];
    newFirmwareFormat = !(b2 == '1' || b2 == '2');
    uint32_t year, month, day;
    if (newFirmwareFormat) {
        year = b3;
        month = b4;
        day = b5;
    } else {
        // Old layout: the year counts from 9 (b4's high nibble plus b3's top three bits).
        year = static_cast<uint32_t>((b4 / 16) + (b3 / 32) - 9);
        // For b3 = 0x2F and b4 = 0xF5 the year is 15 + 1 - 9 = 7, the month 5 and the day 15, so
        // the date code is 0x07050F.
        month = b4 & 0x0F;
        day = b3 & 0x1F;
    }
    // Each part is cut to one byte so that they cannot overlap, and date codes compare in calendar
    // order within the stored years.
    dateCode = (year % 256) * 65536 + (month % 256) * 256 + (day % 256);
    return true;
}

bool DecodeProductConfig(ReplyBytes reply, ProductConfig& config)
{
    // This call also checks the length, so it must come before the bytes are read below.
    if (!DecodeFirmwareDate(reply, config.newFirmwareFormat, config.firmwareDateCode)) return false;
    const uint8_t b2 = reply[2], b3 = reply[3], b4 = reply[4], b5 = reply[5];
    if (config.newFirmwareFormat) {
        config.versionHigh = b3 * 256u + b4;
        config.versionLow = b5;
    } else {
        // The two layouts hold the high version word in opposite byte order.
        config.versionHigh = b3 + b4 * 256u;
        config.versionLow = 0;
    }
    config.option20mbit = Bit(b2, 0) ? 0 : 1;
    return true;
}

bool DecodeOperationalStatus(ReplyBytes reply, OperationalBits& bits)
{
    if (reply.size() < static_cast<size_t>(kLenOperationalStatus)) return false;
    const uint8_t b = reply[2];
    bits.inputsignalabovethreshold = Bit(b, 0);
    bits.plllocked = Bit(b, 1);
    bits.inputqualityabovethreshold = Bit(b, 2);
    bits.opstatusbit3 = Bit(b, 3);
    bits.usingFsp = Bit(b, 4);
    bits.framesynclocked = Bit(b, 5);
    bits.opstatusbit6 = Bit(b, 6);
    bits.opstatusbit7 = Bit(b, 7);
    return true;
}

bool DecodeLinkAnalysisOperational(ReplyBytes reply, uint8_t& prnlocked, uint8_t& prnhistory,
                                   uint8_t& errorcountoverflow)
{
    if (reply.size() < static_cast<size_t>(kLenLinkAnalysisOperational)) return false;
    prnlocked = Bit(reply[2], 0);
    prnhistory = Bit(reply[3], 0);
    errorcountoverflow = Bit(reply[4], 0);
    return true;
}

bool DecodeBitCount(ReplyBytes reply, uint32_t& clockcount)
{
    if (reply.size() < static_cast<size_t>(kLenBitCount)) return false;
    // Byte 5 is widened to unsigned first, because shifting it by 24 as an int could reach the
    // sign bit. The mask drops the top two bits, so FF FF FF FF reads as 0x3FFFFFFF.
    const uint32_t raw = reply[2] | (reply[3] << 8) | (reply[4] << 16) | (static_cast<uint32_t>(reply[5]) << 24);
    clockcount = raw & 0x3FFFFFFF;
    return true;
}

bool DecodeErrorCount(ReplyBytes reply, uint32_t& errorcount)
{
    if (reply.size() < static_cast<size_t>(kLenErrorCount)) return false;
    const uint32_t raw = reply[2] | (reply[3] << 8) | (reply[4] << 16);
    errorcount = raw & 0xFFFFF;
    return true;
}

bool DecodeBitStatus(ReplyBytes reply, std::array<uint8_t, 5>& bytes)
{
    if (reply.size() < static_cast<size_t>(kLenBitStatus)) return false;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = reply[2 + i];
    return true;
}

bool DecodeTextReadout(ReplyBytes reply, std::string& text)
{
    if (reply.size() < static_cast<size_t>(kLenTextReadout)) return false;
    std::string out;
    // At most seven characters are taken, so further bytes of a longer reply do not get into the
    // text.
    for (size_t i = 2; i < 9 && reply[i] != 0; ++i) out.push_back(static_cast<char>(reply[i]));
    text = out;
    return true;
}

bool DecodeFspCount(ReplyBytes reply, int16_t& fspcount)
{
    if (reply.size() < static_cast<size_t>(kLenEsNoLong)) return false;
    // The value is signed: 01 2C gives 300 and FF FF gives -1.
    fspcount = static_cast<int16_t>((reply[9] << 8) | reply[10]);
    return true;
}

bool DecodeEepromWords(ReplyBytes reply, std::array<int16_t, 64>& words)
{
    if (reply.size() < static_cast<size_t>(kLenEepromFull)) return false;
    for (size_t i = 0; i < words.size(); ++i) {
        // The last word takes bytes 128 and 129, the end of the 130 bytes checked above.
        words[i] = static_cast<int16_t>((reply[2 + 2 * i] << 8) | reply[3 + 2 * i]);
    }
    return true;
}
