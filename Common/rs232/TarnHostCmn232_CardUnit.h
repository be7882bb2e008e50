#pragma once
// The RS-232 driver of one bitsync card. This version has no serial channel yet: the card is
// never reachable (CommOk stays clear) and every operation fails the way a card without a
// channel fails.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class briobs232cardclass {
public:
    briobs232cardclass(int cardNumber, bitsyncentrystruct* entry);
    ~briobs232cardclass();
    briobs232cardclass(const briobs232cardclass&) = delete;
    briobs232cardclass& operator=(const briobs232cardclass&) = delete;

    bool CommOk = false;
    bool LongSignalVoltageReply = false;
    bool BModeInUse = false;
    std::array<int16_t, 64> EepromValues{};
    bool NewFirmwareFormat = false;
    uint32_t FirmwareDateCode = 0;

    int CardNumber() const { return cardNumber_; }

    bool DoAfterConstructor(bitsyncentrystruct& entry);
    bool InitComm();
    void KillComm();
    bool ReInitComm();
    bool PingDevice();
    bool PollOkToSendCmd();

    bool GetProductConfigIdStatus(uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high, uint32_t& low);
    bool GetBitSyncOperationalStatus(uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3, bool& usingFsp,
                                     uint8_t& framesynclocked, uint8_t& opstatusbit6, uint8_t& opstatusbit7);
    bool GetLinkAnalysisOperationalStatus(uint8_t& prnlocked, uint8_t& prnhistory, uint8_t& errorcountoverflow);
    bool GetLinkAnalysisBitCountStatus(uint32_t& clockcount);
    bool GetLinkAnalysisErrorCountStatus(uint32_t& errorcount);
    bool GetBITStatus(uint8_t& overallbitstatus, uint8_t& serialinterfacestatus, uint8_t& internalswversionstatus,
                      uint8_t& syncpcmgenstatus, uint8_t& powermonitorstatus);
    bool GetOffsetFrequencyStatus(std::string& text);
    bool GetSignalVoltageStatus(std::string& text);
    bool GetEstimatedEsNoStatus(std::string& text, bool usingFsp, int16_t& fspcount);
    bool GetBitsyncLockStatus(bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct& setup);
    bool GetBitsyncStatus(bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct& setup);

    bool SendCompleteBitsyncSetup(bitsyncsetupstruct& setup, bool quickReactMode);
    bool RequestSpecialStatusEEPROM(uint8_t startWord, int count, int length, std::vector<uint8_t>& buffer);
    bool GetBitsyncEepromValues(uint8_t startWord, std::array<int16_t, 64>& words);
    bool GetBsEnableFspOption(uint8_t& flag);
    bool EnableBsFspSigQualMode(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                uint32_t fspLsw);
    bool DisableBsFspSigQualMode();
    bool GetBsFspCount(bitsyncstatusstruct& status, bitsyncsetupstruct& setup, int32_t& count);
    void LogAllStatusOnSetup();

private:
    int cardNumber_ = 0;
    bitsyncentrystruct* entry_ = nullptr;
};
