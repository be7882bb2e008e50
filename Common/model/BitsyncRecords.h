#pragma once
// The per-card records shared by every layer. In memory they are plain structs; on the wire and
// in files they are byte layouts (setup 57, status 71, entry 134 bytes, little-endian, packed),
// encoded and decoded field by field at fixed offsets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct bitsyncsetupstruct {
    uint32_t Model = 0;
    uint32_t InputSource = 0;
    uint32_t InputCode = 0;
    uint32_t OutputCode = 0;
    uint32_t LoopBandwidth = 0;
    uint32_t BitRate = 0;
    bool BitDecisionDetector = false;
    bool Do90DegClkOut = false;
    bool StartupAutoTestEnabled = false;
    bool Pattern15Bit = false;
    bool NrzlDcOutputDisabledAtSymbolUnlock = false;
    bool NrzlDcOutputDisabledAtEsNo5Db = false;
    bool PcmEncoderOutputDisabledAtSymbolUnlock = false;
    bool PcmEncoderOutputDisabledAtEsNo5Db = false;
    bool BerTestingEnabled = false;
    bool ExtBerMode = false;
    bool KnownErrorMode = false;
    bool FspOptionInstalled = false;
    bool UsingFsp = false;
    int32_t BitsPerFrame = 0;
    int32_t FspLen = 0;
    int32_t FspTolerance = 0;
    uint32_t FspMsw = 0;
    uint32_t FspLsw = 0;

    bool operator==(const bitsyncsetupstruct&) const = default;
};

struct bitsyncstatusstruct {
    uint8_t option20mbit = 0;
    uint8_t optionbert = 0;
    uint8_t inputsignalabovethreshold = 0;
    uint8_t plllocked = 0;
    uint8_t inputqualityabovethreshold = 0;
    uint8_t opstatusbit3 = 0;
    uint8_t overallbitstatus = 0;
    uint8_t serialinterfacestatus = 0;
    uint8_t internalswversionstatus = 0;
    uint8_t syncpcmgenstatus = 0;
    uint8_t powermonitorstatus = 0;
    uint32_t clockcount = 0;
    uint32_t errorcount = 0;
    double ber = 0;
    double offsetfrequency = 0;
    double signalvoltage = 0;
    double esno = 0;
    uint8_t prnlocked = 0;
    uint8_t prnhistory = 0;
    uint8_t errorcountoverflow = 0;
    uint8_t framesynclocked = 0;
    uint8_t opstatusbit6 = 0;
    uint8_t opstatusbit7 = 0;
    int16_t fspcount = 0;

    bool operator==(const bitsyncstatusstruct&) const = default;
};

// Lock-state summary of one card, 0..6 (see gBitsyncStateText).
using bitsyncstate = int32_t;
inline constexpr bitsyncstate kStateNoClkNoSig = 0;
inline constexpr bitsyncstate kStateSearch = 1;
inline constexpr bitsyncstate kStateLock = 2;
inline constexpr bitsyncstate kStateError = 4;
inline constexpr bitsyncstate kStateDoesNotExist = 5;
inline constexpr bitsyncstate kStateLockNoQuality = 6;

struct bitsyncentrystruct {
    bitsyncstate state = kStateDoesNotExist;
    bitsyncstatusstruct status;
    bool linkAnalysisWanted = false;
    bitsyncsetupstruct setup;
    bool QuickReactMode = false;

    bool operator==(const bitsyncentrystruct&) const = default;
};

inline constexpr std::size_t kSetupRecordSize = 57;
inline constexpr std::size_t kStatusRecordSize = 71;
inline constexpr std::size_t kEntryRecordSize = 134;

// Encoders write exactly the record size at out; decoders read exactly that many bytes.
// Booleans decode as any non-zero and encode as 1.
void EncodeSetup(const bitsyncsetupstruct& setup, uint8_t* out);
bitsyncsetupstruct DecodeSetup(const uint8_t* in);
void EncodeStatus(const bitsyncstatusstruct& status, uint8_t* out);
bitsyncstatusstruct DecodeStatus(const uint8_t* in);
void EncodeEntry(const bitsyncentrystruct& entry, uint8_t* out);
bitsyncentrystruct DecodeEntry(const uint8_t* in);
