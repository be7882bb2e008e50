#pragma once
// What the VOR box needs of its card driver: the card operations it calls while polling and
// setting up, and the per-slot RS-232 card objects the host window restarts. The real driver is
// qbsbriobitsyncclass (BrioBoxDriver wraps it); tests plug in their own.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <string>

class BoxDriver {
public:
    virtual ~BoxDriver() = default;

    virtual bool DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries) = 0;
    virtual bool DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries) = 0;
    virtual bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                  bitsyncsetupstruct& setup) = 0;
    virtual bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count,
                               bitsyncsetupstruct& setup) = 0;
    virtual bool GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) = 0;
    virtual bool GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                              uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                              uint8_t& powermonitorstatus) = 0;
    virtual bool GetOffsetFrequencyStatus(int slot, std::string& text) = 0;
    virtual bool GetSignalVoltageStatus(int slot, std::string& text) = 0;
    virtual bool GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) = 0;
    virtual bool GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) = 0;
    virtual bool GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                                  uint8_t& errorcountoverflow) = 0;
    virtual bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) = 0;
    virtual bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen,
                                        int32_t fspTolerance, uint32_t fspMsw, uint32_t fspLsw) = 0;
    virtual bool DisableBsFspSigQualMode(int slot) = 0;

    // The slot's RS-232 card object (used by the host window's comm method commands).
    virtual bool InitComm(int slot) = 0;
    virtual void KillComm(int slot) = 0;
    virtual bool CardDoAfterConstructor(int slot, bitsyncentrystruct& entry) = 0;
    virtual bool CardCommOk(int slot) = 0;
    virtual bool CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) = 0;
};
