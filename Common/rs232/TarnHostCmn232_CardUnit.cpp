#include "Common/rs232/TarnHostCmn232_CardUnit.h"

#include "Common/protocol/SimulatedCardAnswers.h"

#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"

namespace {

std::string Method(const char* name)
{
    return std::string("briobs232cardclass::") + name;
}

}  // namespace

#define TRACE(name, text) LogFunctionEntry(__FILE__, __LINE__, Method(name).c_str(), cardNumber_, (text))
#define LOG_CARD(name, text) LogInfoAt(__FILE__, __LINE__, Method(name).c_str(), (text), cardNumber_)

briobs232cardclass::briobs232cardclass(int cardNumber, bitsyncentrystruct* entry)
    : cardNumber_(cardNumber), entry_(entry)
{
    TRACE("briobs232cardclass", "Constructor");
    EepromValues.fill(-1);
}

briobs232cardclass::~briobs232cardclass()
{
    TRACE("~briobs232cardclass", "Destructor");
    CommOk = false;
}

bool briobs232cardclass::DoAfterConstructor(bitsyncentrystruct& entry)
{
    TRACE("DoAfterConstructor", "DoAfterConstructor");
    entry_ = &entry;
    BModeInUse = false;
    NewFirmwareFormat = false;
    FirmwareDateCode = 0;
    EepromValues.fill(-1);
    LOG_CARD("DoAfterConstructor", "No 232 Control for bitsync #" + std::to_string(cardNumber_ + 1));
    return false;
}

bool briobs232cardclass::InitComm()
{
    TRACE("InitComm", "InitComm");
    CommOk = false;
    LOG_CARD("InitComm", "-------at InitComm()    Control couldn't be created");
    return false;
}

void briobs232cardclass::KillComm()
{
    TRACE("KillComm", "KillComm");
}

bool briobs232cardclass::ReInitComm()
{
    CommOk = false;
    TRACE("ReInitComm", "ReInitComm() Call FAILED");
    return false;
}

bool briobs232cardclass::PingDevice()
{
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
    LOG_CARD("PollOkToSendCmd", "At PollOkToSendCmd(), Control is NULL");
    return false;
}

// Every status request starts by waiting for the channel, which this card does not have.
#define STATUS_FAILS(name)                                \
    TRACE(name, name);                                    \
    if (!PollOkToSendCmd()) {                             \
        LOG_CARD(name, "RequestSpecialStatus() failed "); \
        return false;                                     \
    }                                                     \
    return false

bool briobs232cardclass::GetProductConfigIdStatus(uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high,
                                                  uint32_t& low)
{
    TRACE("GetProductConfigIdStatus", "GetProductConfigIdStatus");
    if (SimulationMode) {
        simulatedcard::ProductConfig(option20mbit, optionbert, high, low);
        return true;
    }
    PollOkToSendCmd();
    LOG_CARD("GetProductConfigIdStatus", "RequestSpecialStatus() failed ");
    return false;
}

bool briobs232cardclass::GetBitSyncOperationalStatus(uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3, bool&,
                                                     uint8_t&, uint8_t&, uint8_t&)
{
    TRACE("GetBitSyncOperationalStatus", "GetBitSyncOperationalStatus");
    if (SimulationMode) {
        simulatedcard::OperationalBits(inputsignalabovethreshold, plllocked, inputqualityabovethreshold, opstatusbit3);
        return true;
    }
    if (ProgramClosing) return false;
    PollOkToSendCmd();
    LOG_CARD("GetBitSyncOperationalStatus", "RequestSpecialStatus() failed ");
    return false;
}

bool briobs232cardclass::GetLinkAnalysisOperationalStatus(uint8_t&, uint8_t&, uint8_t&)
{
    STATUS_FAILS("GetLinkAnalysisOperationalStatus");
}

bool briobs232cardclass::GetLinkAnalysisBitCountStatus(uint32_t& clockcount)
{
    if (SimulationMode) {
        clockcount = simulatedcard::kClockCount;
        return true;
    }
    STATUS_FAILS("GetLinkAnalysisBitCountStatus");
}

bool briobs232cardclass::GetLinkAnalysisErrorCountStatus(uint32_t& errorcount)
{
    if (SimulationMode) {
        errorcount = simulatedcard::kErrorCount;
        return true;
    }
    STATUS_FAILS("GetLinkAnalysisErrorCountStatus");
}

bool briobs232cardclass::GetBITStatus(uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                      uint8_t& powermonitorstatus)
{
    if (SimulationMode) {
        simulatedcard::BitStatus(overallbitstatus, serialinterfacestatus, internalswversionstatus, syncpcmgenstatus,
                                 powermonitorstatus);
        return true;
    }
    STATUS_FAILS("GetBITStatus");
}

bool briobs232cardclass::GetOffsetFrequencyStatus(std::string& text)
{
    if (SimulationMode) {
        text = simulatedcard::kOffsetFrequencyText;
        return true;
    }
    STATUS_FAILS("GetOffsetFrequencyStatus");
}

bool briobs232cardclass::GetSignalVoltageStatus(std::string& text)
{
    if (ProgramClosing) return false;
    if (SimulationMode) {
        text = simulatedcard::kSignalVoltageText;
        return true;
    }
    STATUS_FAILS("GetSignalVoltageStatus");
}

bool briobs232cardclass::GetEstimatedEsNoStatus(std::string& text, bool, int16_t&)
{
    if (ProgramClosing) return false;
    if (SimulationMode) {
        text = simulatedcard::kEsNoText;
        return true;
    }
    STATUS_FAILS("GetEstimatedEsNoStatus");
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
    return true;
}

bool briobs232cardclass::GetBitsyncStatus(bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct& setup)
{
    const bool ok = GetBitsyncLockStatus(state, status, setup);
    if (!ok) TRACE("GetBitsyncStatus", "  FAILED  ");
    return ok;
}

bool briobs232cardclass::SendCompleteBitsyncSetup(bitsyncsetupstruct&, bool)
{
    TRACE("SendCompleteBitsyncSetup", "SendCompleteBitsyncSetup");
    if (!PollOkToSendCmd()) {
        LOG_CARD("SendCompleteBitsyncSetup", "Buffer Not Empty for sending failed ");
        return false;
    }
    return false;
}

bool briobs232cardclass::RequestSpecialStatusEEPROM(uint8_t, int, int, std::vector<uint8_t>&)
{
    TRACE("RequestSpecialStatusEEPROM", "RequestSpecialStatusEEPROM");
    if (SimulationMode) return false;
    if (!PollOkToSendCmd()) LOG_CARD("RequestSpecialStatusEEPROM", "rx buff not empty failed ");
    return false;
}

bool briobs232cardclass::GetBitsyncEepromValues(uint8_t startWord, std::array<int16_t, 64>&)
{
    TRACE("GetBitsyncEepromValues", "GetBitsyncEepromValues");
    if (SimulationMode) return true;
    LogBitsyncDebug(cardNumber_, true, "Calling RequestSpecialStatusEEPROM");
    std::vector<uint8_t> reply;
    return RequestSpecialStatusEEPROM(startWord, 64, 6, reply);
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

bool briobs232cardclass::EnableBsFspSigQualMode(int32_t, int32_t, int32_t, uint32_t, uint32_t)
{
    TRACE("EnableBsFspSigQualMode", "EnableBsFspSigQualMode");
    return false;  // no FSP option known without a channel
}

bool briobs232cardclass::DisableBsFspSigQualMode()
{
    TRACE("DisableBsFspSigQualMode", "DisableBsFspSigQualMode");
    return false;
}

bool briobs232cardclass::GetBsFspCount(bitsyncstatusstruct&, bitsyncsetupstruct&, int32_t&)
{
    TRACE("GetBsFspCount", "GetBsFspCount");
    return false;
}

void briobs232cardclass::LogAllStatusOnSetup()
{
    LOG_CARD("LogAllStatusOnSetup", "<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>");
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    GetProductConfigIdStatus(option20mbit, optionbert, high, low);
}
