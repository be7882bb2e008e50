/*
 * Adapts the qbsbriobitsyncclass card driver to the BoxDriver interface, so the box can work
 * without knowing the concrete driver. Calls take one of two routes: polling and setup go to the
 * driver as a whole, while the comm and Card operations go straight to one slot's RS-232 card
 * object. Arguments and results pass through unchanged, with no slot check or retry added here.
 * MakeBrioBoxDriver creates the adapter, and BrioDriverOf gets the wrapped driver back out of it.
 */
#include "Common/box/BrioBoxDriver.h"

#include "Common/lpt/CmnVorBrioClassUnit.h"

namespace {

// Forwards every box operation to the card driver, which serves it over LPT or through the
// slot's RS-232 card object.
class BrioBoxDriver final : public BoxDriver {
public:
    // The driver is built over the caller's entry array, not one of the adapter's own; the two
    // DoAfterConstructor calls are handed an entry array again.
    explicit BrioBoxDriver(std::array<bitsyncentrystruct, 4>& entries) : driver_(entries) {}

    qbsbriobitsyncclass& Brio() { return driver_; }

    bool DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries) override {
        return driver_.DoAfterConstructorLptMode(entries);
    }
    bool DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries) override {
        return driver_.DoAfterConstructor232Mode(entries);
    }
    // The references are handed on as they are, so whatever the driver writes lands directly in
    // the caller's structures.
    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                          bitsyncsetupstruct& setup) override {
        return driver_.GetBitsyncStatus(slot, state, status, setup);
    }
    bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup) override {
        return driver_.GetBsFspCount(slot, status, count, setup);
    }
    bool GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) override {
        return driver_.GetLinkAnalysisBitCountStatus(slot, clockcount);
    }
    bool GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                      uint8_t& powermonitorstatus) override {
        return driver_.GetBITStatus(slot, overallbitstatus, serialinterfacestatus, internalswversionstatus,
                                    syncpcmgenstatus, powermonitorstatus);
    }
    bool GetOffsetFrequencyStatus(int slot, std::string& text) override {
        return driver_.GetOffsetFrequencyStatus(slot, text);
    }
    bool GetSignalVoltageStatus(int slot, std::string& text) override {
        return driver_.GetSignalVoltageStatus(slot, text);
    }
    bool GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) override {
        return driver_.GetEstimatedEsNoStatus(slot, text, usingFsp, fspcount);
    }
    bool GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) override {
        return driver_.GetLinkAnalysisErrorCountStatus(slot, errorcount);
    }
    bool GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                          uint8_t& errorcountoverflow) override {
        return driver_.GetLinkAnalysisOperationalStatus(slot, prnlocked, prnhistory, errorcountoverflow);
    }
    // Goes through the driver, unlike CardSendCompleteBitsyncSetup below, which addresses the
    // slot's RS-232 card object whatever mode the box works in.
    bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override {
        return driver_.SendCompleteBitsyncSetup(slot, setup, quickReactMode);
    }
    bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                uint32_t fspMsw, uint32_t fspLsw) override {
        return driver_.EnableBsFspSigQualMode(slot, bitsPerFrame, fspLen, fspTolerance, fspMsw, fspLsw);
    }
    bool DisableBsFspSigQualMode(int slot) override { return driver_.DisableBsFspSigQualMode(slot); }

    bool InitComm(int slot) override { return driver_.Card232(slot).InitComm(); }
    void KillComm(int slot) override { driver_.Card232(slot).KillComm(); }
    bool CardDoAfterConstructor(int slot, bitsyncentrystruct& entry) override {
        return driver_.Card232(slot).DoAfterConstructor(entry);
    }
    // Reads a member of the card object, so it reports the last known state and exchanges nothing
    // with the card.
    bool CardCommOk(int slot) override { return driver_.Card232(slot).CommOk; }
    bool CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override {
        return driver_.Card232(slot).SendCompleteBitsyncSetup(setup, quickReactMode);
    }

private:
    // Held by value, so the driver lives exactly as long as the adapter, and its Card232 objects
    // are reached only through it.
    qbsbriobitsyncclass driver_;
};

}  // namespace

// The caller owns the result and sees only the interface; BoxDriver's virtual destructor lets it
// be deleted through that type.
std::unique_ptr<BoxDriver> MakeBrioBoxDriver(std::array<bitsyncentrystruct, 4>& entries) {
    return std::make_unique<BrioBoxDriver>(entries);
}

// Gives null for a null pointer and for any other BoxDriver, such as a test's, so callers must
// check. The pointer is not owning and ends with the box driver it came from. The cast has to be
// made here because the adapter class is local to this source file.
qbsbriobitsyncclass* BrioDriverOf(BoxDriver* driver) {
    auto* brio = dynamic_cast<BrioBoxDriver*>(driver);
    return brio ? &brio->Brio() : nullptr;
}
