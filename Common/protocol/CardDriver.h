#pragma once
// The card operations of one VOR box, whichever transport carries them: what the box calls
// while it probes, polls and sets up its four slots. Each takes the slot (0..3) first and
// returns true on success. The host's driver (parallel port, or one RS-232 card object per
// slot) and the fleet's implement it through the card layer; a remote box has none; tests
// plug in scripted ones.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <string>

class CardDriver {
public:
    virtual ~CardDriver() = default;

    // The start-up probe of the cards, over the transport the driver uses: fills the options,
    // the FSP option and the FSP defaults of the entries.
    virtual bool ProbeCards(std::array<bitsyncentrystruct, 4>& entries) = 0;
    virtual bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                  bitsyncsetupstruct& setup) = 0;
    virtual bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup) = 0;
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
    virtual bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                        uint32_t fspMsw, uint32_t fspLsw) = 0;
    virtual bool DisableBsFspSigQualMode(int slot) = 0;
};
