#include "Common/rs232/TarnHostCmn232_CardUnit.h"

#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "Common/protocol/ProductConfigReport.h"
#include "Common/protocol/SimulatedCardAnswers.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexWait.h"

namespace {

std::string Method(const char* name)
{
    return std::string("briobs232cardclass::") + name;
}

const std::string kDashes(42, '-');

}  // namespace

#define TRACE(name, text) LogFunctionEntry(__FILE__, __LINE__, Method(name).c_str(), cardNumber_, (text))
#define LOG_CARD(name, text) LogInfoAt(__FILE__, __LINE__, Method(name).c_str(), (text), cardNumber_)
#define LOG_CODE(name, text, code) LogInfoAt(__FILE__, __LINE__, Method(name).c_str(), (text), (code))

// Releases the command lock on every way out of an exchange.
class commandlockguard {
public:
    explicit commandlockguard(cardcommandlock& lock) : lock_(lock) {}
    ~commandlockguard() { lock_.Unlock(); }
    commandlockguard(const commandlockguard&) = delete;
    commandlockguard& operator=(const commandlockguard&) = delete;

private:
    cardcommandlock& lock_;
};

briobs232cardclass::briobs232cardclass(int cardNumber, bitsyncentrystruct* entry)
    : cardNumber_(cardNumber), entry_(entry), lock_(cardNumber)
{
    TRACE("briobs232cardclass", "Constructor");
    Settings.PortIndex = cardNumber;
    Settings.BaudIndex = kUserDefinedBaudIndex;
    Settings.UserBaud = kDefaultBaud;
    Settings.FlowControl = 0;
    Settings.DataBits = 3;
    Settings.Parity = 0;
    Settings.StopBits = 0;
    Settings.ReadSize = 1;
    Settings.WriteCount = kDefaultWriteCount;
    EepromValues.fill(-1);
    if (!lock_.Exists()) {
        LogInfo(CommandLockName(cardNumber) + " " + lock_.Fault(), lock_.OpenError());
    }
}

briobs232cardclass::~briobs232cardclass()
{
    TRACE("~briobs232cardclass", "Destructor");
    CommOk = false;
    DestroyControl();
}

void briobs232cardclass::Wait(int ms)
{
    if (wait_) {
        wait_(ms);
    } else {
        SleepMs(ms);
    }
}

bool briobs232cardclass::LockCommand()
{
    if (!lock_.Exists()) return false;
    const int result = lock_.Lock();
    if (result == 0) return true;
    LOG_CODE("LockCommand", "COULDN'T GET A COMMAND LOCK", result);
    return false;
}

void briobs232cardclass::MakeControl()
{
    DestroyControl();
    control_ = std::make_unique<briobcontrolclass>(cardNumber_, DebugOptions.DebugFilePresent, Settings.UserBaud,
                                                   Settings.PortIndex, wait_);
}

// ---------------------------------------------------------------------------------------------
// Channel management.

bool briobs232cardclass::InitComm()
{
    TRACE("InitComm", "InitComm");
    MakeControl();
    if (!control_->CommValid) {
        CommOk = false;
        DestroyControl();
        LOG_CARD("InitComm", "-------at InitComm()    Control couldn't be created");
        return false;
    }
    if (PingDevice()) {
        CommOk = true;
        return true;
    }
    CommOk = false;
    DestroyControl();
    LOG_CARD("InitComm", "-------at InitComm()    PingDevice failed");
    return false;
}

void briobs232cardclass::KillComm()
{
    TRACE("KillComm", "KillComm");
    DestroyControl();
}

bool briobs232cardclass::ReInitComm()
{
    TRACE("ReInitComm", "ReInitComm");
    MakeControl();
    if (control_->CommValid) return true;
    CommOk = false;
    DestroyControl();
    TRACE("ReInitComm", "ReInitComm() Call FAILED");
    return false;
}

bool briobs232cardclass::PingDevice()
{
    if (!PollOkToSendCmd()) ReInitComm();
    TRACE("PingDevice", "PingDevice() Calling GetProductConfigIdStatus waiting for response");
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    const bool ok = GetProductConfigIdStatus(option20mbit, optionbert, high, low);
    LOG_CARD("PingDevice", std::string("Ping Response -> ") + (ok ? " Valid Echo" : " INVALID Echo"));
    if (!ok) {
        LOG_CARD("PingDevice",
                 "PING FAILED..INVALID ECHO..CANNOT ESTABLISH COMM WITH CARD " + std::to_string(cardNumber_ + 1));
    }
    return ok;
}

bool briobs232cardclass::PollOkToSendCmd()
{
    if (!control_) {
        LOG_CARD("PollOkToSendCmd", "At PollOkToSendCmd(), Control is NULL");
        return false;
    }
    if (SimulationMode) return true;
    for (int attempt = 1; attempt <= kPollTries; ++attempt) {
        const bool free = control_->OkToSendCommData;
        const bool connected = control_->Com232Connected;
        TRACE("PollOkToSendCmd", std::string("At PollOkToSendCmd(), OkToSend and Com232Connected states are ") +
                                     YesNoText(free) + "," + YesNoText(connected));
        if (free && connected) {
            TRACE("PollOkToSendCmd",
                  "At PollOkToSendCmd(), Got needed data in " + std::to_string(attempt) + " tries");
            return true;
        }
        // A port whose thread has ended (the device went away) never comes back in place: the
        // remaining tries would only hold up the caller's run loop.
        if (!connected && !control_->PortRunning()) break;
        control_->WaitForFree(kPollWaitMs);
    }
    control_->ForceFree();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Exchanges.

bool briobs232cardclass::SendPayload(const std::vector<uint8_t>& payload, int replyLength)
{
    ControlMessage message;
    message.SetPayload(payload);
    return control_->SendMessageData(message, replyLength);
}

bool briobs232cardclass::ReadReply(const char* method, uint8_t code, int length, const char* rxText,
                                   std::vector<uint8_t>& buffer)
{
    std::vector<uint8_t> reply = control_->Reply(length);
    if (reply.empty() || reply[0] != code) {
        LOG_CODE(method, "Status command received does not match status command sent for bitsync", 1);
        return false;
    }
    for (std::size_t i = 1; i < reply.size(); ++i) {
        LogBitsyncDebug(cardNumber_, DebugOptions.LogEntryReadSpecialStatusByte,
                        std::string(rxText) + HexText(reply[i], 2, false));
    }
    buffer = std::move(reply);
    return true;
}

bool briobs232cardclass::RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer)
{
    TRACE("RequestSpecialStatus", "RequestSpecialStatus");
    if (!control_) {
        LOG_CARD("RequestSpecialStatus", "RequestSpecialStatus Special Status card invalid");
        return false;
    }
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    SendPayload({code, kRequestEnd}, length);
    if (SimulationMode) return true;
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatus", "Couldn't get rsponse for command 0x" + HexText(code, 2, false));
        return false;
    }
    return ReadReply("RequestSpecialStatus", code, length, "RequestSpecialStatus rx byte is ", buffer);
}

bool briobs232cardclass::StatusExchange(const char* method, uint8_t code, int length, std::vector<uint8_t>& reply)
{
    if (!PollOkToSendCmd()) {
        LOG_CARD(method, "RequestSpecialStatus() failed ");
        return false;
    }
    if (!RequestSpecialStatus(code, length, reply)) {
        LOG_CARD(method, "RequestSpecialStatus() failed");
        return false;
    }
    return true;
}

void briobs232cardclass::FinishCommand()
{
    Wait(kFinishWaitMs);
    if (control_) control_->FinishExchange();
    CommandArray.fill(0);
    CommandCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Status operations.

bool briobs232cardclass::GetProductConfigIdStatus(uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high,
                                                  uint32_t& low)
{
    TRACE("GetProductConfigIdStatus", "GetProductConfigIdStatus");
    if (!SimulationMode && !PollOkToSendCmd()) {
        LOG_CARD("GetProductConfigIdStatus", "RequestSpecialStatus() failed ");
        return false;
    }
    std::vector<uint8_t> reply;
    const bool ok = RequestSpecialStatus(kReqProductConfig, kLenProductConfig, reply);
    if (SimulationMode) {
        simulatedcard::ProductConfig(option20mbit, optionbert, high, low);
        return true;
    }
    ProductConfig config;
    if (!ok || !DecodeProductConfig(reply, config)) {
        option20mbit = 1;
        optionbert = 0;
        high = low = 0;
        LOG_CARD("GetProductConfigIdStatus", "RequestSpecialStatus() failed");
        return false;
    }
    NewFirmwareFormat = config.newFirmwareFormat;
    FirmwareDateCode = config.firmwareDateCode;
    high = config.versionHigh;
    low = config.versionLow;
    BModeInUse = FirmwareDateCode > kBModeDateCode;
    const productconfigoptions options = ReportProductConfig(cardNumber_, reply, config, true);
    option20mbit = options.option20mbit;
    optionbert = options.optionbert;
    return true;
}

bool briobs232cardclass::GetBitSyncOperationalStatus(uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3,
                                                     bool& usingFsp, uint8_t& framesynclocked,
                                                     uint8_t& opstatusbit6, uint8_t& opstatusbit7)
{
    TRACE("GetBitSyncOperationalStatus", "GetBitSyncOperationalStatus");
    if (SimulationMode) {
        simulatedcard::OperationalBits(inputsignalabovethreshold, plllocked, inputqualityabovethreshold, opstatusbit3);
        return true;
    }
    if (ProgramClosing) return false;
    std::vector<uint8_t> reply;
    OperationalBits bits;
    if (!StatusExchange("GetBitSyncOperationalStatus", kReqOperationalStatus, kLenOperationalStatus, reply) ||
        !DecodeOperationalStatus(reply, bits)) {
        return false;
    }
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

bool briobs232cardclass::GetLinkAnalysisOperationalStatus(uint8_t& prnlocked, uint8_t& prnhistory,
                                                          uint8_t& errorcountoverflow)
{
    TRACE("GetLinkAnalysisOperationalStatus", "GetLinkAnalysisOperationalStatus");
    std::vector<uint8_t> reply;
    return StatusExchange("GetLinkAnalysisOperationalStatus", kReqLinkAnalysisOperational,
                          kLenLinkAnalysisOperational, reply) &&
           DecodeLinkAnalysisOperational(reply, prnlocked, prnhistory, errorcountoverflow);
}

bool briobs232cardclass::GetLinkAnalysisBitCountStatus(uint32_t& clockcount)
{
    TRACE("GetLinkAnalysisBitCountStatus", "GetLinkAnalysisBitCountStatus");
    if (SimulationMode) {
        clockcount = simulatedcard::kClockCount;
        return true;
    }
    std::vector<uint8_t> reply;
    return StatusExchange("GetLinkAnalysisBitCountStatus", kReqLinkAnalysisBitCount, kLenBitCount, reply) &&
           DecodeBitCount(reply, clockcount);
}

bool briobs232cardclass::GetLinkAnalysisErrorCountStatus(uint32_t& errorcount)
{
    TRACE("GetLinkAnalysisErrorCountStatus", "GetLinkAnalysisErrorCountStatus");
    if (SimulationMode) {
        errorcount = simulatedcard::kErrorCount;
        return true;
    }
    std::vector<uint8_t> reply;
    return StatusExchange("GetLinkAnalysisErrorCountStatus", kReqLinkAnalysisErrorCount, kLenErrorCount, reply) &&
           DecodeErrorCount(reply, errorcount);
}

bool briobs232cardclass::GetBITStatus(uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                      uint8_t& powermonitorstatus)
{
    TRACE("GetBITStatus", "GetBITStatus");
    if (SimulationMode) {
        simulatedcard::BitStatus(overallbitstatus, serialinterfacestatus, internalswversionstatus, syncpcmgenstatus,
                                 powermonitorstatus);
        return true;
    }
    std::vector<uint8_t> reply;
    std::array<uint8_t, 5> bytes{};
    if (!StatusExchange("GetBITStatus", kReqBitStatus, kLenBitStatus, reply) || !DecodeBitStatus(reply, bytes)) {
        return false;
    }
    overallbitstatus = bytes[0];
    serialinterfacestatus = bytes[1];
    internalswversionstatus = bytes[2];
    syncpcmgenstatus = bytes[3];
    powermonitorstatus = bytes[4];
    LongSignalVoltageReply = internalswversionstatus > 69;
    return true;
}

bool briobs232cardclass::GetOffsetFrequencyStatus(std::string& text)
{
    TRACE("GetOffsetFrequencyStatus", "GetOffsetFrequencyStatus");
    if (SimulationMode) {
        text = simulatedcard::kOffsetFrequencyText;
        return true;
    }
    std::vector<uint8_t> reply;
    return StatusExchange("GetOffsetFrequencyStatus", kReqOffsetFrequency, kLenTextReadout, reply) &&
           DecodeTextReadout(reply, text);
}

bool briobs232cardclass::GetSignalVoltageStatus(std::string& text)
{
    TRACE("GetSignalVoltageStatus", "GetSignalVoltageStatus");
    if (ProgramClosing) return false;
    if (SimulationMode) {
        text = simulatedcard::kSignalVoltageText;
        return true;
    }
    std::vector<uint8_t> reply;
    const int length = LongSignalVoltageReply ? kLenSignalVoltageLong : kLenTextReadout;
    if (!StatusExchange("GetSignalVoltageStatus", kReqSignalVoltage, length, reply) ||
        !DecodeTextReadout(reply, text)) {
        return false;
    }
    LogBitsyncDebug(cardNumber_, DebugOptions.LogEntryGetSignalVoltageStatus,
                    "GetSignalVoltageStatus() value is:: " + text);
    return true;
}

bool briobs232cardclass::GetEstimatedEsNoStatus(std::string& text, bool usingFsp, int16_t& fspcount)
{
    TRACE("GetEstimatedEsNoStatus", "GetEstimatedEsNoStatus");
    if (ProgramClosing) return false;
    if (SimulationMode) {
        text = simulatedcard::kEsNoText;
        return true;
    }
    std::vector<uint8_t> reply;
    const int length = NewFirmwareFormat ? kLenEsNoLong : kLenTextReadout;
    if (!StatusExchange("GetEstimatedEsNoStatus", kReqEstimatedEsNo, length, reply) ||
        !DecodeTextReadout(reply, text)) {
        return false;
    }
    int16_t count = 0;
    if (!(NewFirmwareFormat && usingFsp && DecodeFspCount(reply, count))) count = 0;
    fspcount = count;
    LogBitsyncDebug(cardNumber_, DebugOptions.LogEntryGetEstimatedEsNoStatus,
                    "GetEstimatedEsNoStatus() value is:: " + text);
    return true;
}

bool briobs232cardclass::GetBitsyncLockStatus(bitsyncstate& state, bitsyncstatusstruct& status,
                                              bitsyncsetupstruct& setup)
{
    TRACE("GetBitsyncLockStatus", "GetBitsyncLockStatus");
    if (SimulationMode) {
        simulatedcard::LockStatus(state, status);
        return true;
    }
    if (!GetBitSyncOperationalStatus(status.inputsignalabovethreshold, status.plllocked,
                                     status.inputqualityabovethreshold, status.opstatusbit3, setup.UsingFsp,
                                     status.framesynclocked, status.opstatusbit6, status.opstatusbit7)) {
        state = kStateError;
        return false;
    }
    state = BitsyncStateOf(status);
    return true;
}

bool briobs232cardclass::GetBitsyncStatus(bitsyncstate& state, bitsyncstatusstruct& status,
                                          bitsyncsetupstruct& setup)
{
    const bool ok = GetBitsyncLockStatus(state, status, setup);
    if (!ok) TRACE("GetBitsyncStatus", "  FAILED  ");
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Commands.

bool briobs232cardclass::SendCompleteBitsyncSetup(bitsyncsetupstruct& setup, bool quickReactMode)
{
    TRACE("SendCompleteBitsyncSetup", "SendCompleteBitsyncSetup");
    if (!PollOkToSendCmd()) {
        LOG_CARD("SendCompleteBitsyncSetup", "Buffer Not Empty for sending failed ");
        return false;
    }
    const bool debug = DebugOptions.DebugFilePresent;
    if (debug) {
        LOG_CARD("SendCompleteBitsyncSetup", kDashes);
        LOG_CARD("SendCompleteBitsyncSetup", " BRIO SendCompleteBitsyncSetup Routine START");
    }
    if (!LockCommand()) return false;
    {
        commandlockguard unlock(lock_);
        FillInCommandAry(setup, quickReactMode, DebugOptions.DebugPrnStuff, CommandArray.data(), CommandCount);
        const std::vector<uint8_t> bytes(CommandArray.begin(), CommandArray.begin() + CommandCount);
        SendPayload(bytes, 0);
        if (debug) {
            std::string sent = std::to_string(CommandCount) + " commands sent = ";
            for (uint8_t b : bytes) sent += HexText(b, 2, false) + " ";
            LOG_CARD("SendCompleteBitsyncSetup", sent);
        }
        FinishCommand();
        if (debug) {
            LOG_CARD("SendCompleteBitsyncSetup", kDashes);
            LOG_CARD("SendCompleteBitsyncSetup", " BRIO SendCompleteBitsyncSetup Routine END");
        }
    }
    if (debug) LogAllStatusOnSetup();
    return true;
}

bool briobs232cardclass::RequestSpecialStatusEEPROM(uint8_t startWord, int count, int length,
                                                    std::vector<uint8_t>& buffer)
{
    TRACE("RequestSpecialStatusEEPROM", "RequestSpecialStatusEEPROM");
    if (SimulationMode) return false;
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatusEEPROM", "rx buff not empty failed ");
        return false;
    }
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    const bool full = count >= 63;
    const uint8_t countByte = full ? 0xFF : static_cast<uint8_t>(std::max(count, 0));
    const int replyLength = full ? kLenEepromFull : length;
    SendPayload({kReqEeprom, startWord, countByte, kRequestEnd}, replyLength);
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatusEEPROM", "Couldn't get response for command ");
        return false;
    }
    return ReadReply("RequestSpecialStatusEEPROM", kReqEeprom, replyLength, "RequestSpecialStatusEEPROM rx byte is ",
                     buffer);
}

bool briobs232cardclass::GetBitsyncEepromValues(uint8_t startWord, std::array<int16_t, 64>& words)
{
    TRACE("GetBitsyncEepromValues", "GetBitsyncEepromValues");
    if (SimulationMode) return true;
    LogBitsyncDebug(cardNumber_, true, "Calling RequestSpecialStatusEEPROM");
    std::vector<uint8_t> reply;
    return RequestSpecialStatusEEPROM(startWord, 64, kLenProductConfig, reply) && DecodeEepromWords(reply, words);
}

bool briobs232cardclass::GetBsEnableFspOption(uint8_t& flag)
{
    TRACE("GetBsEnableFspOption", "GetBsEnableFspOption");
    if (SimulationMode) {
        flag = simulatedcard::kFspOption;
        return true;
    }
    const bool present = NewFirmwareFormat && EepromValues[5] != 0;
    flag = present ? 1 : 0;
    return present;
}

bool briobs232cardclass::EnableBsFspSigQualMode(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                                uint32_t fspMsw, uint32_t fspLsw)
{
    TRACE("EnableBsFspSigQualMode", "EnableBsFspSigQualMode");
    if (!NewFirmwareFormat || EepromValues[5] == 0) return false;
    if (!FspArgumentsValid(bitsPerFrame, fspLen, fspTolerance)) return false;
    if (SimulationMode) return true;
    if (!control_) return false;
    JustifyFspPattern(fspLen, fspMsw, fspLsw);
    SendPayload(FspEnableSequence(bitsPerFrame, fspLen, fspTolerance, fspMsw, fspLsw), 0);
    FinishCommand();
    return true;
}

bool briobs232cardclass::DisableBsFspSigQualMode()
{
    TRACE("DisableBsFspSigQualMode", "DisableBsFspSigQualMode");
    if (!NewFirmwareFormat || EepromValues[5] == 0) return false;
    if (SimulationMode) return true;
    if (!control_) return false;
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    SendPayload(FspDisableSequence(), 0);
    FinishCommand();
    return true;
}

bool briobs232cardclass::GetBsFspCount(bitsyncstatusstruct& status, bitsyncsetupstruct& setup, int32_t& count)
{
    TRACE("GetBsFspCount", "GetBsFspCount");
    if (!NewFirmwareFormat || EepromValues[5] == 0 || !setup.UsingFsp) return false;
    count = status.fspcount;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up and the status dump.

bool briobs232cardclass::DoAfterConstructor(bitsyncentrystruct& entry)
{
    TRACE("DoAfterConstructor", "DoAfterConstructor");
    entry_ = &entry;
    BModeInUse = false;
    NewFirmwareFormat = false;
    FirmwareDateCode = 0;
    CommandArray.fill(0);
    CommandCount = 0;
    EepromValues.fill(-1);
    if (!control_) {
        LOG_CARD("DoAfterConstructor", "No 232 Control for bitsync #" + std::to_string(cardNumber_ + 1));
        return false;
    }
    uint32_t high = 0, low = 0;
    if (!GetProductConfigIdStatus(entry.status.option20mbit, entry.status.optionbert, high, low)) return false;
    LogInfo("Found Bitsync Number " + std::to_string(cardNumber_ + 1), cardNumber_);
    LogInfo("  Firmware Version Hi " + HexText(high, 4, false), cardNumber_);
    LogInfo("  Firmware Version Lo " + HexText(low, 4, false), cardNumber_);
    if (NewFirmwareFormat) {
        GetBitsyncEepromValues(1, EepromValues);
        DisableBsFspSigQualMode();
    }
    uint8_t fsp = 0;
    if (!GetBsEnableFspOption(fsp)) fsp = 0;
    entry.setup.FspOptionInstalled = fsp != 0;
    LogInfo(std::string("FSP MODE Option Installed ") + YesNoText(fsp != 0), cardNumber_);
    return true;
}

void briobs232cardclass::LogAllStatusOnSetup()
{
    LOG_CARD("LogAllStatusOnSetup", "<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>");
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    if (!GetProductConfigIdStatus(option20mbit, optionbert, high, low)) return;
    LogInfo(std::string("option20mbit = ") + YesNoText(option20mbit != 0), cardNumber_);
    LogInfo(std::string("optionbert = ") + YesNoText(optionbert != 0), cardNumber_);
    LogInfo("firmwareversionhi = 0x" + HexText(high, 8, false), cardNumber_);
    LogInfo("firmwareversionlo = 0x" + HexText(low, 8, false), cardNumber_);
    LogInfo("-", cardNumber_);
    Wait(kStatusDumpWaitMs);
    uint8_t bit[5] = {};
    if (!GetBITStatus(bit[0], bit[1], bit[2], bit[3], bit[4])) return;
    static const char* const kNames[5] = {"overallbitstatus = ", "serialinterfacestatus = ",
                                          "internalswversionstatus = ", "syncpcmgenstatus = ", "powermonitorstatus = "};
    for (int i = 0; i < 5; ++i) LogInfo(kNames[i] + std::to_string(bit[i]), cardNumber_);
    LogInfo("-", cardNumber_);
    Wait(kStatusDumpWaitMs);
    LogInfo("------------ DONE with Status Reads from The Bitsync ---------------", cardNumber_);
}
