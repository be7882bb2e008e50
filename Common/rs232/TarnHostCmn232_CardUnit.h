#pragma once
// The RS-232 driver of one bitsync card: owns the card's control channel, takes the card's
// command lock around each request/reply exchange, and is the card exchange of the card
// operations over the serial line. A request is a short message ending in 0x0A; the reply is
// the next N bytes, the first of which echoes the request code. The card operations themselves
// (their checks, the decoding, the probe) are the shared card layer's; this object offers them
// for its card.
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/CardExchange.h"
#include "Common/protocol/CardFirmwareFacts.h"
#include "Common/protocol/CardOperations.h"
#include "Common/rs232/CardCommandLock.h"
#include "Common/rs232/ComPortConfig.h"
#include "Common/rs232/TarnHostCmn232_ControlUnit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class briobs232cardclass : private CardExchange {
public:
    static constexpr int kPollTries = 20;
    static constexpr int kPollWaitMs = 20;
    static constexpr int kFinishWaitMs = 50;
    static constexpr int kStatusDumpWaitMs = 10;
    static constexpr int32_t kDefaultBaud = 57600;
    static constexpr int32_t kDefaultWriteCount = 1024;

    briobs232cardclass(int cardNumber, bitsyncentrystruct* entry);
    ~briobs232cardclass() override;
    briobs232cardclass(const briobs232cardclass&) = delete;
    briobs232cardclass& operator=(const briobs232cardclass&) = delete;

    ComPortConfig Settings;
    bool CommOk = false;
    // What the card operations learnt of the card's firmware, and its fields by their names.
    cardfirmwarefacts Facts;
    bool& LongSignalVoltageReply = Facts.longSignalVoltageReply;
    bool& BModeInUse = Facts.bModeInUse;
    std::array<int16_t, 64>& EepromValues = Facts.eepromValues;
    bool& NewFirmwareFormat = Facts.newFirmwareFormat;
    uint32_t& FirmwareDateCode = Facts.firmwareDateCode;
    std::array<uint8_t, kCommandArrayReserved> CommandArray{};
    int32_t CommandCount = 0;

    int CardNumber() const { return cardNumber_; }
    // The channel, null while it is down.
    briobcontrolclass* Control() { return control_.get(); }
    // The card operations over this card's line (without the bitsync driver's checks, which
    // the driver makes before it hands a call over).
    CardOperations& Operations() { return operations_; }

    bool DoAfterConstructor(bitsyncentrystruct& entry);
    bool InitComm();
    void KillComm();
    bool ReInitComm();
    bool PingDevice();
    bool PollOkToSendCmd();

    bool RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer);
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

    // Every wait of the card and of the channels it makes goes through here (tests record them
    // or drive a clock); empty: SleepMs.
    using WaitHook = std::function<void(int ms)>;
    void SetWaitHook(WaitHook hook) { wait_ = std::move(hook); }

private:
    // The card exchange over the control channel: a request waits until the channel is free.
    bool Ready(int) override { return PollOkToSendCmd(); }
    bool Request(int, uint8_t code, int length, std::vector<uint8_t>& reply) override
    {
        return RequestSpecialStatus(code, length, reply);
    }
    bool RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                       std::vector<uint8_t>& reply) override;
    bool SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact) override;
    bool SendFspCommand(int slot, bool on, const std::vector<uint8_t>& bytes) override;
    void Pause(int ms) override { Wait(ms); }

    bool LockCommand();
    void UnlockCommand() { lock_.Unlock(); }
    void FinishCommand();
    void Wait(int ms);
    void MakeControl();
    void DestroyControl() { control_.reset(); }
    bool SendPayload(const std::vector<uint8_t>& payload, int replyLength);
    bool ReadReply(const char* method, uint8_t code, int length, const char* rxText, std::vector<uint8_t>& buffer);

    int cardNumber_ = 0;
    bitsyncentrystruct* entry_ = nullptr;
    std::unique_ptr<briobcontrolclass> control_;
    cardcommandlock lock_;
    WaitHook wait_;
    CardOperations operations_;
};
