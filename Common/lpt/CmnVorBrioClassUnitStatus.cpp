// The status requests of the bitsync driver: the reverse handshake that reads a card's reply
// byte by byte, and every status operation with its checks, simulation result and decoding.
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/protocol/ProductConfigReport.h"
#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "Common/protocol/SimulatedCardAnswers.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTextUnit.h"

namespace {

constexpr int kStatusAttempts = 15;
constexpr int kEepromAttempts = 5;
constexpr int kProductConfigAttempts = 5;

const char* YesNo(bool flag)
{
    return flag ? "YES" : "NO";
}

bool ValidSlot(int slot)
{
    return slot >= 0 && slot <= 3;
}

std::string TraceMethod(const char* name)
{
    return std::string("qbsbriobitsyncclass::") + name;
}

}  // namespace

#define TRACE(bitsync, name) LogFunctionEntry(__FILE__, __LINE__, TraceMethod(name).c_str(), (bitsync), (name))

bool qbsbriobitsyncclass::Bypassed(uint8_t code)
{
    if (!DebugOptions.BypassRequest[code]) return false;
    LogInfo("Debug 0x" + HexText(code, 2, false) + " bypassed", 1);
    return true;
}

bool qbsbriobitsyncclass::SelectCard(int slot, const char* operation)
{
    if (SetControlAddressBitsyncNumber(slot)) return true;
    LogInfo(std::string(" At ") + operation + ", failed 'cause pe bit not set", slot);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reverse handshake.

uint8_t qbsbriobitsyncclass::ReadSpecialStatusByte()
{
    uint8_t value = 0;
    ReadSpecialStatusByte(value);
    return value;
}

bool qbsbriobitsyncclass::ReadSpecialStatusByte(uint8_t& value)
{
    TRACE(-1, "ReadSpecialStatusByte");
    value = 0;
    if (SimulationMode) return true;
    SetEcpModeToByteMode(true);
    if (GetPortPeBit()) {
        value = ReadPortData();
        // The strobe pulse acknowledges the byte; the first write restores standard mode.
        SetPortStrobe(false);
        Wait(1);
        SetPortStrobe(true);
        Wait(1);
        SetPortStrobe(false);
        return true;
    }
    LogBitsyncDebug(CurrentBitsync, true, "didn't get pe bit on ReadSpecialStatusByte()");
    return false;
}

bool qbsbriobitsyncclass::ReadReply(uint8_t code, int length, int pePolls, int echoReads, const char* rxLine,
                                    std::vector<uint8_t>& buffer)
{
    SetEcpModeToByteMode(true);
    Wait(10);
    bool ready = false;
    for (int poll = 0; poll < pePolls && !ready; ++poll) {
        ready = GetPortPeBit();
        if (!ready) PumpWait(10);
    }
    if (!ready) {
        LogInfo("Bitsync Not Ready To Send Data. ERROR", 1);
        return false;
    }
    bool echoed = false;
    for (int read = 0; read < echoReads && !echoed; ++read) {
        const uint8_t value = ReadSpecialStatusByte();
        echoed = value == code;
        if (!echoed) {
            Wait(1);
            LogBitsyncDebug(
                CurrentBitsync, true,
                "get status command read is " + HexText(value, 4, false) + "  expected " + HexText(code, 4, false));
        }
    }
    if (!echoed) {
        LogInfo("Status command received does not match status command sent for bitsync", 1);
        return false;
    }
    std::vector<uint8_t> reply(static_cast<size_t>(std::max(length, 1)), 0);
    reply[0] = code;
    for (size_t position = 1; position < reply.size(); ++position) {
        uint8_t value = 0;
        if (!ReadSpecialStatusByte(value)) {
            // The card stopped presenting its reply: what is on the data lines is no reply byte,
            // and a reply cut short must not pass for a whole one (a locked card would read as
            // one without clock or signal, its counts as 0).
            LogInfo("Bitsync Stopped Sending Data At Reply Byte " + std::to_string(position) + ". ERROR", 1);
            return false;
        }
        LogBitsyncDebug(CurrentBitsync, DebugOptions.LogEntryReadSpecialStatusByte, rxLine + HexText(value, 2, false));
        reply[position] = value;
    }
    buffer = std::move(reply);
    return true;
}

bool qbsbriobitsyncclass::RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer)
{
    TRACE(-1, "RequestSpecialStatus");
    if (InRs232Mode(__FILE__, __LINE__, "RequestSpecialStatus")) return false;
    if (SimulationMode) return false;
    if (!LptValid) {
        LogInfo("RequestSpecialStatus Special Status LPT invalid", 255);
        return false;
    }
    const bool sent = StrobeSequence({code, kRequestEnd}, kStatusAttempts, "Bitsync", false, [this](uint8_t b) {
        LogBitsyncDebug(CurrentBitsync, true, "Strobe In Status Command " + HexText(b, 5, false));
    });
    if (!sent) return false;
    return ReadReply(code, length, kStatusAttempts, kStatusAttempts, "RequestSpecialStatus rx byte is ", buffer);
}

bool qbsbriobitsyncclass::RequestSpecialStatusEEPROM(int slot, uint8_t address, std::vector<uint8_t>& buffer,
                                                     int length, int count)
{
    if (!ValidSlot(slot)) return false;
    if (auto forwarded = ForwardToCard(slot, [&](briobs232cardclass& card) {
            return card.RequestSpecialStatusEEPROM(address, count, length, buffer);
        })) {
        return *forwarded;
    }
    TRACE(slot, "RequestSpecialStatusEEPROM");
    if (SimulationMode) return false;
    if (!LptValid) {
        LogInfo("RequestSpecialStatusEEPROM Special Status LPT invalid", 255);
        return false;
    }
    if (!SelectCard(slot, "RequestSpecialStatusEEPROM")) return false;
    const bool full = count >= 63;
    const uint8_t countByte = full ? 0xFF : static_cast<uint8_t>(count);
    const int replyLength = full ? kLenEepromFull : length;
    if (!StrobeSequence({kReqEeprom, address, countByte, kRequestEnd}, kEepromAttempts,
                        "Daughtercard for card " + CardDigit(), true, nullptr)) {
        return false;
    }
    return ReadReply(kReqEeprom, replyLength, kEepromAttempts, kEepromAttempts,
                     "RequestSpecialStatusEEPROM rx byte is ", buffer);
}

// ---------------------------------------------------------------------------------------------
// Product configuration, EEPROM and FSP option.

bool qbsbriobitsyncclass::GetProductConfigIdStatus(int slot, uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high,
                                                   uint32_t& low)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (Bypassed(kReqProductConfig)) return true;
    if (auto forwarded = ForwardToCard(slot, [&](briobs232cardclass& card) {
            return card.GetProductConfigIdStatus(option20mbit, optionbert, high, low);
        })) {
        return *forwarded;
    }
    TRACE(slot, "GetProductConfigIdStatus");
    if (SimulationMode) {
        simulatedcard::ProductConfig(option20mbit, optionbert, high, low);
        return true;
    }
    if (!SelectCard(slot, "GetProductConfigIdStatus")) return false;
    std::vector<uint8_t> reply;
    bool ok = false;
    for (int attempt = 0; attempt < kProductConfigAttempts && !ok; ++attempt) {
        Wait(50);
        ok = RequestSpecialStatus(kReqProductConfig, kLenProductConfig, reply);
        if (!ok) LogInfo("RequestSpecialStatus() failed", attempt);
    }
    ProductConfig config;
    if (!ok || !DecodeProductConfig(reply, config)) {
        high = low = 0;
        option20mbit = 1;
        optionbert = 0;
        LogInfo("RequestSpecialStatus() failed 5 times", 255);
        return false;
    }
    NewFirmwareFormat = config.newFirmwareFormat;
    FirmwareDateCode = config.firmwareDateCode;
    SlotCards[static_cast<size_t>(slot)].newFirmwareFormat = config.newFirmwareFormat;
    SlotCards[static_cast<size_t>(slot)].firmwareDateCode = config.firmwareDateCode;
    high = config.versionHigh;
    low = config.versionLow;
    const productconfigoptions options = ReportProductConfig(slot, reply, config, false);
    option20mbit = options.option20mbit;
    optionbert = options.optionbert;
    return true;
}

bool qbsbriobitsyncclass::GetBitsyncEepromValues(int slot, uint8_t address, std::array<int16_t, 64>& words)
{
    if (!ValidSlot(slot)) return false;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetBitsyncEepromValues(address, words); })) {
        return *forwarded;
    }
    TRACE(slot, "GetBitsyncEepromValues");
    if (SimulationMode) return true;
    LogBitsyncDebug(slot, true, "Calling RequestSpecialStatusEEPROM");
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatusEEPROM(slot, address, reply, kLenProductConfig, 64)) return false;
    if (!DecodeEepromWords(reply, words)) return false;
    SlotCards[static_cast<size_t>(slot)].eepromValues = words;
    return true;
}

bool qbsbriobitsyncclass::GetBsEnableFspOption(int slot, uint8_t& flag)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (auto forwarded =
            ForwardToCard(slot, [&](briobs232cardclass& card) { return card.GetBsEnableFspOption(flag); })) {
        return *forwarded;
    }
    TRACE(-1, "GetBsEnableFspOption");
    if (SimulationMode) {
        flag = simulatedcard::kFspOption;
        return true;
    }
    const bool present = SlotCards[static_cast<size_t>(slot)].HasFspOption();
    flag = present ? 1 : 0;
    return present;
}

bool qbsbriobitsyncclass::GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count,
                                        bitsyncsetupstruct& setup)
{
    if (!ValidSlot(slot)) return false;
    if (auto forwarded =
            ForwardToCard(slot, [&](briobs232cardclass& card) { return card.GetBsFspCount(status, setup, count); })) {
        return *forwarded;
    }
    TRACE(-1, "GetBsFspCount");
    if (!SlotCards[static_cast<size_t>(slot)].HasFspOption() || !setup.UsingFsp) return false;
    count = status.fspcount;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lock state.

bool qbsbriobitsyncclass::GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                           bitsyncsetupstruct& setup)
{
    if (!ValidSlot(slot)) return false;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetBitsyncStatus(state, status, setup); })) {
        return *forwarded;
    }
    TRACE(slot, "GetBitsyncStatus");
    if (SetControlAddressBitsyncNumber(slot)) return GetBitsyncLockStatus(slot, state, status, setup);
    LogInfo(" At GetBitsyncStatus, failed 'cause pe bit not set", slot);
    return false;
}

bool qbsbriobitsyncclass::GetBitsyncLockStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                               bitsyncsetupstruct& setup)
{
    if (!ValidSlot(slot)) return false;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetBitsyncLockStatus(state, status, setup); })) {
        return *forwarded;
    }
    TRACE(CurrentBitsync, "GetBitsyncLockStatus");
    if (SimulationMode) {
        simulatedcard::LockStatus(state, status);
        return true;
    }
    if (!LptValid) {
        state = kStateDoesNotExist;
        return false;
    }
    if (GetBitSyncOperationalStatus(CurrentBitsync, status.inputsignalabovethreshold, status.plllocked,
                                    status.inputqualityabovethreshold, status.opstatusbit3, setup.UsingFsp,
                                    status.framesynclocked, status.opstatusbit6, status.opstatusbit7)) {
        state = BitsyncStateOf(status);
        return true;
    }
    state = kStateError;
    return false;
}

bool qbsbriobitsyncclass::GetBitSyncOperationalStatus(int slot, uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                                      uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3,
                                                      bool& usingFsp, uint8_t& framesynclocked, uint8_t& opstatusbit6,
                                                      uint8_t& opstatusbit7)
{
    if (!ValidSlot(slot)) return false;
    if (Bypassed(kReqOperationalStatus)) return true;
    if (auto forwarded = ForwardToCard(slot, [&](briobs232cardclass& card) {
            return card.GetBitSyncOperationalStatus(inputsignalabovethreshold, plllocked, inputqualityabovethreshold,
                                                    opstatusbit3, usingFsp, framesynclocked, opstatusbit6,
                                                    opstatusbit7);
        })) {
        return *forwarded;
    }
    TRACE(slot, "GetBitSyncOperationalStatus");
    if (SimulationMode) {
        simulatedcard::OperationalBits(inputsignalabovethreshold, plllocked, inputqualityabovethreshold, opstatusbit3);
        return true;
    }
    if (ProgramClosing) return false;
    if (!SelectCard(slot, "GetBitSyncOperationalStatus")) return false;
    std::vector<uint8_t> reply;
    OperationalBits bits;
    if (!RequestSpecialStatus(kReqOperationalStatus, kLenOperationalStatus, reply)) return false;
    if (!DecodeOperationalStatus(reply, bits)) return false;
    inputsignalabovethreshold = bits.inputsignalabovethreshold;
    plllocked = bits.plllocked;
    inputqualityabovethreshold = bits.inputqualityabovethreshold;
    opstatusbit3 = bits.opstatusbit3;
    usingFsp = bits.usingFsp;
    framesynclocked = bits.framesynclocked;
    opstatusbit6 = bits.opstatusbit6;
    opstatusbit7 = bits.opstatusbit7;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Link analysis and health.

bool qbsbriobitsyncclass::GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                                           uint8_t& errorcountoverflow)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (auto forwarded = ForwardToCard(slot, [&](briobs232cardclass& card) {
            return card.GetLinkAnalysisOperationalStatus(prnlocked, prnhistory, errorcountoverflow);
        })) {
        return *forwarded;
    }
    TRACE(slot, "GetLinkAnalysisOperationalStatus");
    if (!SelectCard(slot, "GetLinkAnalysisOperationalStatus")) return false;
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatus(kReqLinkAnalysisOperational, kLenLinkAnalysisOperational, reply)) return false;
    return DecodeLinkAnalysisOperational(reply, prnlocked, prnhistory, errorcountoverflow);
}

bool qbsbriobitsyncclass::GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (Bypassed(kReqLinkAnalysisBitCount)) return true;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetLinkAnalysisBitCountStatus(clockcount); })) {
        return *forwarded;
    }
    TRACE(slot, "GetLinkAnalysisBitCountStatus");
    if (SimulationMode) {
        clockcount = simulatedcard::kClockCount;
        return true;
    }
    if (!SelectCard(slot, "GetLinkAnalysisBitCountStatus")) return false;
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatus(kReqLinkAnalysisBitCount, kLenBitCount, reply)) return false;
    if (!DecodeBitCount(reply, clockcount)) return false;
    if (DebugOptions.DebugFilePresent && DebugOptions.LogBitsync[static_cast<size_t>(slot)]) {
        LogAllStatusOnSetup(slot);
    }
    return true;
}

bool qbsbriobitsyncclass::GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (Bypassed(kReqLinkAnalysisErrorCount)) return true;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetLinkAnalysisErrorCountStatus(errorcount); })) {
        return *forwarded;
    }
    TRACE(slot, "GetLinkAnalysisErrorCountStatus");
    if (SimulationMode) {
        errorcount = simulatedcard::kErrorCount;
        return true;
    }
    if (!SelectCard(slot, "GetLinkAnalysisErrorCountStatus")) return false;
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatus(kReqLinkAnalysisErrorCount, kLenErrorCount, reply)) {
        LogInfo(" At GetLinkAnalysisErrorCountStatus, failed 'cause cant get specialstatus", slot);
        return false;
    }
    return DecodeErrorCount(reply, errorcount);
}

bool qbsbriobitsyncclass::GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                       uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                       uint8_t& powermonitorstatus)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (auto forwarded = ForwardToCard(slot, [&](briobs232cardclass& card) {
            return card.GetBITStatus(overallbitstatus, serialinterfacestatus, internalswversionstatus, syncpcmgenstatus,
                                     powermonitorstatus);
        })) {
        return *forwarded;
    }
    TRACE(slot, "GetBITStatus");
    if (SimulationMode) {
        simulatedcard::BitStatus(overallbitstatus, serialinterfacestatus, internalswversionstatus, syncpcmgenstatus,
                                 powermonitorstatus);
        return true;
    }
    if (Bypassed(kReqBitStatus)) return true;
    if (!SelectCard(slot, "GetBITStatus")) return false;
    std::vector<uint8_t> reply;
    std::array<uint8_t, 5> bytes{};
    if (!RequestSpecialStatus(kReqBitStatus, kLenBitStatus, reply) || !DecodeBitStatus(reply, bytes)) return false;
    overallbitstatus = bytes[0];
    serialinterfacestatus = bytes[1];
    internalswversionstatus = bytes[2];
    syncpcmgenstatus = bytes[3];
    powermonitorstatus = bytes[4];
    LongSignalVoltageReply = internalswversionstatus >= 70;
    SlotCards[static_cast<size_t>(slot)].longSignalVoltageReply = LongSignalVoltageReply;
    return true;
}

bool qbsbriobitsyncclass::GetOffsetFrequencyStatus(int slot, std::string& text)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (Bypassed(kReqOffsetFrequency)) return true;
    if (auto forwarded =
            ForwardToCard(slot, [&](briobs232cardclass& card) { return card.GetOffsetFrequencyStatus(text); })) {
        return *forwarded;
    }
    TRACE(slot, "GetOffsetFrequencyStatus");
    if (SimulationMode) {
        text = simulatedcard::kOffsetFrequencyText;
        return true;
    }
    if (!SelectCard(slot, "GetOffsetFrequencyStatus")) return false;
    std::vector<uint8_t> reply;
    return RequestSpecialStatus(kReqOffsetFrequency, kLenTextReadout, reply) && DecodeTextReadout(reply, text);
}

bool qbsbriobitsyncclass::GetSignalVoltageStatus(int slot, std::string& text)
{
    if (!ValidSlot(slot) || ProgramClosing) return false;
    if (Bypassed(kReqSignalVoltage)) return true;
    if (auto forwarded =
            ForwardToCard(slot, [&](briobs232cardclass& card) { return card.GetSignalVoltageStatus(text); })) {
        return *forwarded;
    }
    TRACE(slot, "GetSignalVoltageStatus");
    if (SimulationMode) {
        text = simulatedcard::kSignalVoltageText;
        return true;
    }
    if (!SelectCard(slot, "GetSignalVoltageStatus")) return false;
    const int length =
        SlotCards[static_cast<size_t>(slot)].longSignalVoltageReply ? kLenSignalVoltageLong : kLenTextReadout;
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatus(kReqSignalVoltage, length, reply) || !DecodeTextReadout(reply, text)) return false;
    LogBitsyncDebug(slot, DebugOptions.LogEntryGetSignalVoltageStatus, "GetSignalVoltageStatus() value is:: " + text);
    return true;
}

bool qbsbriobitsyncclass::GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount)
{
    if (!ValidSlot(slot)) return false;
    if (Bypassed(kReqEstimatedEsNo)) return true;
    if (auto forwarded = ForwardToCard(
            slot, [&](briobs232cardclass& card) { return card.GetEstimatedEsNoStatus(text, usingFsp, fspcount); })) {
        return *forwarded;
    }
    TRACE(slot, "GetEstimatedEsNoStatus");
    if (ProgramClosing) return false;
    if (SimulationMode) {
        text = simulatedcard::kEsNoText;
        return true;
    }
    if (!SelectCard(slot, "GetEstimatedEsNoStatus")) return false;
    const bool longReply = SlotCards[static_cast<size_t>(slot)].newFirmwareFormat;
    std::vector<uint8_t> reply;
    if (!RequestSpecialStatus(kReqEstimatedEsNo, longReply ? kLenEsNoLong : kLenTextReadout, reply) ||
        !DecodeTextReadout(reply, text)) {
        return false;
    }
    int16_t count = 0;
    if (!(longReply && usingFsp && DecodeFspCount(reply, count))) count = 0;
    fspcount = count;
    LogBitsyncDebug(slot, DebugOptions.LogEntryGetEstimatedEsNoStatus, "GetEstimatedEsNoStatus() value is:: " + text);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Status dump after a setup in debug mode.

void qbsbriobitsyncclass::LogAllStatusOnSetup(int slot)
{
    if (!ValidSlot(slot)) return;
    if (ForwardToCard(slot, [](briobs232cardclass& card) {
            card.LogAllStatusOnSetup();
            return true;
        })) {
        return;
    }
    if (!SelectCard(slot, "LogAllStatusOnSetup")) return;
    LogInfo("<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>", 0);
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    if (GetProductConfigIdStatus(slot, option20mbit, optionbert, high, low)) {
        LogInfo(std::string("option20mbit = ") + YesNo(option20mbit != 0), 0);
        LogInfo(std::string("optionbert = ") + YesNo(optionbert != 0), 0);
        LogInfo("firmwareversionhi = 0x" + HexText(high, 8, false), 0);
        LogInfo("firmwareversionlo = 0x" + HexText(low, 8, false), 0);
        LogInfo("-", 0);
        Wait(10);
    }
    uint8_t bit[5] = {};
    if (GetBITStatus(slot, bit[0], bit[1], bit[2], bit[3], bit[4])) {
        static const char* const kNames[5] = {
            "overallbitstatus = ", "serialinterfacestatus = ", "internalswversionstatus = ", "syncpcmgenstatus = ",
            "powermonitorstatus = "};
        for (int i = 0; i < 5; ++i) LogInfo(kNames[i] + std::to_string(bit[i]), 0);
        LogInfo("-", 0);
        Wait(10);
        LogInfo("------------ DONE with Status Reads from The Bitsync ---------------", 0);
    }
}
