#pragma once
// The card driver of one host of the fleet: the four emulated cards of a demonstration box,
// reached without a transport. Requests and setups are the cards' own byte messages (built and
// decoded by the shared codecs), handed to the card at once instead of through the parallel
// port's timed handshake, so that one process can play 32 hosts.
#include "Common/emu/EmulatedLptPort.h"
#include "Common/protocol/CardDriver.h"

#include <memory>
#include <vector>

class FleetCardDriver final : public CardDriver {
public:
    // The cards stay on the port, which the driver keeps.
    explicit FleetCardDriver(std::unique_ptr<emulatedlptport> cards);

    emulatedbitsynccard* Card(int slot);

    bool DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries) override;
    bool DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries) override;
    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                          bitsyncsetupstruct& setup) override;
    bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup) override;
    bool GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) override;
    bool GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                      uint8_t& powermonitorstatus) override;
    bool GetOffsetFrequencyStatus(int slot, std::string& text) override;
    bool GetSignalVoltageStatus(int slot, std::string& text) override;
    bool GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) override;
    bool GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) override;
    bool GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                          uint8_t& errorcountoverflow) override;
    bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override;
    bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                uint32_t fspLsw) override;
    bool DisableBsFspSigQualMode(int slot) override;

private:
    // Hands the message to the card byte by byte; returns what the card replies (maybe nothing).
    std::vector<uint8_t> Exchange(int slot, const std::vector<uint8_t>& message);
    std::vector<uint8_t> Request(int slot, uint8_t code) { return Exchange(slot, {code, 0x0A}); }

    std::unique_ptr<emulatedlptport> cards_;
};
