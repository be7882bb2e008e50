#pragma once
// What a card driver answers in simulation mode ("Config/Tarn.Sim" present), whichever transport
// it would have used: the values the operator panels then show without hardware.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>

namespace simulatedcard {

inline constexpr uint8_t kOption20Mbit = 1;
inline constexpr uint8_t kOptionBert = 1;
inline constexpr uint32_t kFirmwareVersionHigh = 0xDEAD;
inline constexpr uint32_t kFirmwareVersionLow = 0xBEEF;
inline constexpr uint8_t kFspOption = 1;
inline constexpr uint32_t kClockCount = 1000000;
inline constexpr uint32_t kErrorCount = 1221;
inline constexpr uint8_t kBitStatusByte = 255;  // every one of the five BIT bytes
inline constexpr const char* kOffsetFrequencyText = "1.0e6";
inline constexpr const char* kSignalVoltageText = "20.0e-1";
inline constexpr const char* kEsNoText = "10.0e-1";

// The product configuration of a simulated card.
inline void ProductConfig(uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high, uint32_t& low)
{
    option20mbit = kOption20Mbit;
    optionbert = kOptionBert;
    high = kFirmwareVersionHigh;
    low = kFirmwareVersionLow;
}

// Signal above threshold, loop locked, quality above threshold; the other bits are left alone.
inline void OperationalBits(uint8_t& inputsignalabovethreshold, uint8_t& plllocked, uint8_t& inputqualityabovethreshold,
                            uint8_t& opstatusbit3)
{
    inputsignalabovethreshold = 1;
    plllocked = 1;
    inputqualityabovethreshold = 1;
    opstatusbit3 = 0;
}

// The lock status of a simulated card: the operational bits above and the state LOCK.
inline void LockStatus(bitsyncstate& state, bitsyncstatusstruct& status)
{
    OperationalBits(status.inputsignalabovethreshold, status.plllocked, status.inputqualityabovethreshold,
                    status.opstatusbit3);
    state = kStateLock;
}

inline void BitStatus(uint8_t& overallbitstatus, uint8_t& serialinterfacestatus, uint8_t& internalswversionstatus,
                      uint8_t& syncpcmgenstatus, uint8_t& powermonitorstatus)
{
    overallbitstatus = serialinterfacestatus = internalswversionstatus = syncpcmgenstatus = powermonitorstatus =
        kBitStatusByte;
}

}  // namespace simulatedcard
