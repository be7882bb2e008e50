#pragma once
// Decoding of the cards' status replies. Byte 0 is the echo of the request code, byte 1 is not
// interpreted, data begin at byte 2. Every decoder checks the length first and returns false
// for a reply too short to hold its fields; none reads past the buffer.
#include <array>
#include <cstdint>
#include <span>
#include <string>

// Status request codes and reply lengths.
inline constexpr uint8_t kReqOperationalStatus = 0xE0;
inline constexpr uint8_t kReqLinkAnalysisBitCount = 0xE2;
inline constexpr uint8_t kReqLinkAnalysisErrorCount = 0xE3;
inline constexpr uint8_t kReqLinkAnalysisOperational = 0xE4;
inline constexpr uint8_t kReqEstimatedEsNo = 0xE5;
inline constexpr uint8_t kReqSignalVoltage = 0xE6;
inline constexpr uint8_t kReqOffsetFrequency = 0xE7;
inline constexpr uint8_t kReqBitStatus = 0xE8;
inline constexpr uint8_t kReqProductConfig = 0xED;
inline constexpr uint8_t kReqEeprom = 0xEF;
inline constexpr uint8_t kRequestEnd = 0x0A;

inline constexpr int kLenProductConfig = 6;
inline constexpr int kLenOperationalStatus = 3;
inline constexpr int kLenLinkAnalysisOperational = 5;
inline constexpr int kLenBitCount = 6;
inline constexpr int kLenErrorCount = 5;
inline constexpr int kLenBitStatus = 7;
inline constexpr int kLenTextReadout = 9;
inline constexpr int kLenSignalVoltageLong = 10;
inline constexpr int kLenEsNoLong = 11;
inline constexpr int kLenEepromFull = 130;

using ReplyBytes = std::span<const uint8_t>;

struct ProductConfig {
    bool newFirmwareFormat = false;
    uint32_t firmwareDateCode = 0;  // year * 65536 + month * 256 + day
    uint32_t versionHigh = 0;
    uint32_t versionLow = 0;
    uint8_t option20mbit = 0;  // 1 when bit 0 of the model digit is clear
};
// The date code above which a card runs in "b mode".
inline constexpr uint32_t kBModeDateCode = 0x07070D;

// Old layout when b2 is the character "1" or "2".
bool DecodeFirmwareDate(ReplyBytes reply, bool& newFirmwareFormat, uint32_t& dateCode);
bool DecodeProductConfig(ReplyBytes reply, ProductConfig& config);

struct OperationalBits {
    uint8_t inputsignalabovethreshold = 0, plllocked = 0, inputqualityabovethreshold = 0, opstatusbit3 = 0;
    bool usingFsp = false;
    uint8_t framesynclocked = 0, opstatusbit6 = 0, opstatusbit7 = 0;
};
bool DecodeOperationalStatus(ReplyBytes reply, OperationalBits& bits);
bool DecodeLinkAnalysisOperational(ReplyBytes reply, uint8_t& prnlocked, uint8_t& prnhistory,
                                   uint8_t& errorcountoverflow);
bool DecodeBitCount(ReplyBytes reply, uint32_t& clockcount);    // 30 bits, LSB first
bool DecodeErrorCount(ReplyBytes reply, uint32_t& errorcount);  // 20 bits, LSB first
bool DecodeBitStatus(ReplyBytes reply, std::array<uint8_t, 5>& bytes);
// Bytes 2..8 as text; the text ends early at a NUL byte.
bool DecodeTextReadout(ReplyBytes reply, std::string& text);
// Bytes 9 and 10, most significant first.
bool DecodeFspCount(ReplyBytes reply, int16_t& fspcount);
// Bytes 2.. as 64 words, most significant byte first.
bool DecodeEepromWords(ReplyBytes reply, std::array<int16_t, 64>& words);
