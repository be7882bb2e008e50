#pragma once
// What the start-up probe learned about the firmware of one card: the reply layout, the date
// code, the EEPROM words and the length of the signal-voltage reply. A box may hold cards of
// different firmware, so drivers keep these per card: they decide the reply lengths and whether
// the card has the FSP option.
#include <array>
#include <cstdint>

struct cardfirmwarefacts {
    bool newFirmwareFormat = false;
    uint32_t firmwareDateCode = 0;
    std::array<int16_t, 64> eepromValues;
    bool longSignalVoltageReply = false;
    bool bModeInUse = false;  // the date code is above kBModeDateCode

    cardfirmwarefacts() { eepromValues.fill(-1); }
    // A card whose software version (its BIT status) is 70 or more sends its signal voltage
    // with a tenth byte.
    static bool SendsLongSignalVoltage(int internalSwVersion) { return internalSwVersion >= 70; }
    // A card of the new layout with a non-zero EEPROM word 5 has the FSP option.
    bool HasFspOption() const { return newFirmwareFormat && eepromValues[5] != 0; }
};
