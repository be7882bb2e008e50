#include "tools/fleet/FleetCardDriver.h"

#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/BitsyncReplyDecoding.h"

FleetCardDriver::FleetCardDriver(std::unique_ptr<emulatedlptport> cards) : cards_(std::move(cards)) {}

emulatedbitsynccard* FleetCardDriver::Card(int slot) { return slot >= 0 && slot < 4 ? cards_->Card(slot) : nullptr; }

std::vector<uint8_t> FleetCardDriver::Exchange(int slot, const std::vector<uint8_t>& message) {
    emulatedbitsynccard* card = Card(slot);
    if (!card) return {};
    for (uint8_t byte : message) card->TakeCommandByte(byte);
    return card->TakeWholeReply();
}

bool FleetCardDriver::DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries) {
    for (int slot = 0; slot < 4; ++slot) {
        bitsyncentrystruct& entry = entries[static_cast<size_t>(slot)];
        if (emulatedbitsynccard* card = Card(slot)) {
            const emulatedcardprofile& profile = card->Profile();
            entry.status.option20mbit = profile.Has20MbitOption() ? 1 : 0;
            entry.status.optionbert = 1;
            entry.setup.FspOptionInstalled = profile.fspOption && profile.NewLayout();
            if (entry.setup.FspOptionInstalled) DisableBsFspSigQualMode(slot);
        }
        // The FSP defaults every probed slot starts from.
        entry.setup.UsingFsp = false;
        entry.setup.BitsPerFrame = 2048;
        entry.setup.FspLen = 32;
        entry.setup.FspTolerance = 1;
        entry.setup.FspMsw = 0xFE6B2840;
        entry.setup.FspLsw = 0;
        entry.status.framesynclocked = 0;
        entry.status.fspcount = 0;
    }
    return true;
}

bool FleetCardDriver::DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries) {
    return DoAfterConstructorLptMode(entries);
}

bool FleetCardDriver::GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                       bitsyncsetupstruct& setup) {
    OperationalBits bits;
    if (!DecodeOperationalStatus(Request(slot, kReqOperationalStatus), bits)) {
        state = kStateDoesNotExist;
        return false;
    }
    status.inputsignalabovethreshold = bits.inputsignalabovethreshold;
    status.plllocked = bits.plllocked;
    status.inputqualityabovethreshold = bits.inputqualityabovethreshold;
    status.opstatusbit3 = bits.opstatusbit3;
    setup.UsingFsp = bits.usingFsp;
    status.framesynclocked = bits.framesynclocked;
    status.opstatusbit6 = bits.opstatusbit6;
    status.opstatusbit7 = bits.opstatusbit7;
    state = BitsyncStateOf(status);
    return true;
}

bool FleetCardDriver::GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct&) {
    if (!DecodeFspCount(Request(slot, kReqEstimatedEsNo), status.fspcount)) return false;
    count = status.fspcount;
    return true;
}

bool FleetCardDriver::GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) {
    return DecodeBitCount(Request(slot, kReqLinkAnalysisBitCount), clockcount);
}

bool FleetCardDriver::GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                   uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                   uint8_t& powermonitorstatus) {
    std::array<uint8_t, 5> bytes{};
    if (!DecodeBitStatus(Request(slot, kReqBitStatus), bytes)) return false;
    overallbitstatus = bytes[0];
    serialinterfacestatus = bytes[1];
    internalswversionstatus = bytes[2];
    syncpcmgenstatus = bytes[3];
    powermonitorstatus = bytes[4];
    return true;
}

bool FleetCardDriver::GetOffsetFrequencyStatus(int slot, std::string& text) {
    return DecodeTextReadout(Request(slot, kReqOffsetFrequency), text);
}

bool FleetCardDriver::GetSignalVoltageStatus(int slot, std::string& text) {
    return DecodeTextReadout(Request(slot, kReqSignalVoltage), text);
}

bool FleetCardDriver::GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) {
    const std::vector<uint8_t> reply = Request(slot, kReqEstimatedEsNo);
    if (!DecodeTextReadout(reply, text)) return false;
    if (usingFsp) DecodeFspCount(reply, fspcount);
    return true;
}

bool FleetCardDriver::GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) {
    return DecodeErrorCount(Request(slot, kReqLinkAnalysisErrorCount), errorcount);
}

bool FleetCardDriver::GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                                       uint8_t& errorcountoverflow) {
    return DecodeLinkAnalysisOperational(Request(slot, kReqLinkAnalysisOperational), prnlocked, prnhistory,
                                         errorcountoverflow);
}

bool FleetCardDriver::SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) {
    emulatedbitsynccard* card = Card(slot);
    if (!card) return false;
    const int taken = card->SetupsTaken();
    Exchange(slot, FillInCommandAry(setup, quickReactMode, false));
    return card->SetupsTaken() == taken + 1;
}

bool FleetCardDriver::EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                             uint32_t fspMsw, uint32_t fspLsw) {
    emulatedbitsynccard* card = Card(slot);
    if (!card || !FspArgumentsValid(bitsPerFrame, fspLen, fspTolerance)) return false;
    JustifyFspPattern(fspLen, fspMsw, fspLsw);
    Exchange(slot, FspEnableSequence(bitsPerFrame, fspLen, fspTolerance, fspMsw, fspLsw));
    return card->FspModeOn();
}

bool FleetCardDriver::DisableBsFspSigQualMode(int slot) {
    emulatedbitsynccard* card = Card(slot);
    if (!card) return false;
    Exchange(slot, FspDisableSequence());
    return !card->FspModeOn();
}
