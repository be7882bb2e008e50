#pragma once
// The bitsync card driver of the VOR box: parallel-port register access, the strobe handshake
// that carries command bytes to a card, the status requests that read the card's replies, and
// the forwarding of every card operation to the slot's RS-232 card object in RS-232 mode.
#include "Common/lpt/LptHardwareDriver.h"
#include "Common/lpt/PlxGenIoClass.h"
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/CardDriver.h"
#include "Common/protocol/CardFirmwareFacts.h"
#include "Common/rs232/SerialCardLinks.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"
#include "VexLibs/VexGlobals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class emulatedlptport;

// Base address of the first parallel port and the register offsets from it.
extern uint32_t LptPortBase;
inline constexpr uint32_t kLptDataOffset = 0;
inline constexpr uint32_t kLptStatusOffset = 1;
inline constexpr uint32_t kLptControlOffset = 2;
inline constexpr uint32_t kLptEcrOffset = 0x402;
// Control value of each bitsync with strobe low, before 0x20 is added.
inline constexpr std::array<uint8_t, 4> BitsyncAddressTable{0x0E, 0x0C, 0x06, 0x04};

class qbsbriobitsyncclass : public plxgenioclass, public CardDriver, public SerialCardLinks {
public:
    // On the port backend of the platform settings.
    explicit qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries);
    // On the given port backend (tests, benchmarks).
    qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries, std::unique_ptr<lptportbackend> backend);
    ~qbsbriobitsyncclass() override;
    qbsbriobitsyncclass(const qbsbriobitsyncclass&) = delete;
    qbsbriobitsyncclass& operator=(const qbsbriobitsyncclass&) = delete;

    // Fields.
    bool LptValid = false;
    int CurrentBitsync = 0;
    bool LongSignalVoltageReply = false;
    bool ByteModeOn = false;
    std::array<uint8_t, kCommandArrayReserved> CommandArray{};
    int CommandCount = 0;
    std::array<std::unique_ptr<briobs232cardclass>, 4> CardDrivers;
    std::array<int16_t, 64> EepromValues{};
    bool NewFirmwareFormat = false;
    uint32_t FirmwareDateCode = 0;

    // The fields above describe the card probed last; what decides the reply lengths and the
    // FSP option of a card is kept per slot.
    std::array<cardfirmwarefacts, 4> SlotCards;

    // Start-up of the box.
    bool DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries) override;
    bool DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries) override;

    // Register accessors.
    uint8_t ReadPortData();
    void WritePortData(uint8_t value);
    uint8_t ReadPortStatus();
    void WritePortControl(uint8_t value);
    void SetEcpModeToByteMode(bool on);

    // Handshake primitives.
    void SetPortStrobe(bool on);
    bool GetPortBusyBit();
    bool GetPortPeBit();
    bool SetControlAddressBitsyncNumber(int index);
    bool OkToStrobeBitsyncCommand();
    bool StrobeBitsyncCommand(uint8_t value);

    // Commands.
    bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override;
    bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                uint32_t fspLsw) override;
    bool DisableBsFspSigQualMode(int slot) override;

    // Status requests.
    // The byte the card presents, acknowledged; 0 when the card shows no byte (PE low).
    uint8_t ReadSpecialStatusByte();
    // The same, false when the card showed no byte.
    bool ReadSpecialStatusByte(uint8_t& value);
    bool RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer);
    bool RequestSpecialStatusEEPROM(int slot, uint8_t address, std::vector<uint8_t>& buffer, int length, int count);
    bool GetProductConfigIdStatus(int slot, uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high, uint32_t& low);
    bool GetBitsyncEepromValues(int slot, uint8_t address, std::array<int16_t, 64>& words);
    bool GetBsEnableFspOption(int slot, uint8_t& flag);
    bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup) override;
    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                          bitsyncsetupstruct& setup) override;
    bool GetBitsyncLockStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct& setup);
    bool GetBitSyncOperationalStatus(int slot, uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3, bool& usingFsp,
                                     uint8_t& framesynclocked, uint8_t& opstatusbit6, uint8_t& opstatusbit7);
    bool GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                          uint8_t& errorcountoverflow) override;
    bool GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) override;
    bool GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) override;
    bool GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                      uint8_t& powermonitorstatus) override;
    bool GetOffsetFrequencyStatus(int slot, std::string& text) override;
    bool GetSignalVoltageStatus(int slot, std::string& text) override;
    bool GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) override;
    void LogAllStatusOnSetup(int slot);

    briobs232cardclass& Card232(int slot);

    // The serial links of the slots' card objects.
    bool InitComm(int slot) override;
    void KillComm(int slot) override;
    bool CardDoAfterConstructor(int slot, bitsyncentrystruct& entry) override;
    bool CardCommOk(int slot) override;
    bool CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override;

    // The emulated parallel port when the backend is the emulated one, else null.
    emulatedlptport* EmulatedPort();

    // Every wait of the protocol goes through here: ms to wait, pump = let the user interface
    // process pending events meanwhile. Tests install a hook that records the waits or drives
    // an emulated clock; an empty hook restores SleepMs / PumpingWait.
    using WaitHook = std::function<void(int ms, bool pump)>;
    void SetWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }

private:
    // In RS-232 mode every card operation goes to the slot's card object, and fails when that
    // object has no working link; in LPT mode (nullopt) the caller serves it over the port.
    template <typename Call>
    std::optional<bool> ForwardToCard(int slot, Call&& call)
    {
        if (!gComVia232) return std::nullopt;
        briobs232cardclass& card = Card232(slot);
        return card.CommOk && call(card);
    }

    void Wait(int ms);
    void PumpWait(int ms);
    uint8_t SimulatedByte();
    // True in RS-232 mode, where the parallel port is not used; logs the misplaced call.
    bool InRs232Mode(const char* file, int line, const char* method);
    bool SelectCard(int slot, const char* operation);
    bool StrobeSequence(const std::vector<uint8_t>& bytes, int attempts, const std::string& prefix,
                        bool noCommunicationLine, const std::function<void(uint8_t)>& beforeByte);
    bool SendFspSequence(int slot, const std::vector<uint8_t>& bytes, const std::string& prefix);
    bool ReadReply(uint8_t code, int length, int pePolls, int echoReads, const char* rxLine,
                   std::vector<uint8_t>& buffer);
    bool Bypassed(uint8_t code);
    std::string CardDigit() const;

    std::array<bitsyncentrystruct, 4>& entries_;
    WaitHook waitHook_;
    uint32_t rng_;
};
