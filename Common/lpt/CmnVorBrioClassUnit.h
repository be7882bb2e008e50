#pragma once
// The parallel-port part of the bitsync card driver: register access, the strobe handshake that
// carries command bytes to a card, the reverse handshake that reads a card's reply, and the
// card exchange that the card operations use over them. The driver itself, qbsbriobitsyncclass
// (Common/cards), is built on this part; its log and trace lines name these operations as the
// driver's ("qbsbriobitsyncclass::").
#include "Common/lpt/PlxGenIoClass.h"
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/CardExchange.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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

class LptCardExchange : public plxgenioclass, public CardExchange {
public:
    explicit LptCardExchange(std::unique_ptr<lptportbackend> backend);
    ~LptCardExchange() override;
    LptCardExchange(const LptCardExchange&) = delete;
    LptCardExchange& operator=(const LptCardExchange&) = delete;

    // Fields.
    bool LptValid = false;
    int CurrentBitsync = 0;
    bool ByteModeOn = false;
    std::array<uint8_t, kCommandArrayReserved> CommandArray{};
    int CommandCount = 0;

    // The start-up of the port: opens the one range at LptPortBase and switches it to byte
    // mode; false (with the invalid-port line) when it cannot be opened.
    bool OpenLptPort();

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

    // The reverse handshake.
    // The byte the card presents, acknowledged; 0 when the card shows no byte (PE low).
    uint8_t ReadSpecialStatusByte();
    // The same, false when the card showed no byte.
    bool ReadSpecialStatusByte(uint8_t& value);
    // A status request to the card selected last, and its reply.
    bool RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer);

    // The card exchange over the port.
    bool TransportOpen() const override { return LptValid; }
    int SelectedCard(int) const override { return CurrentBitsync; }
    bool Ready(int slot) override { return SetControlAddressBitsyncNumber(slot); }
    bool Request(int slot, uint8_t code, int length, std::vector<uint8_t>& reply) override;
    bool RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                       std::vector<uint8_t>& reply) override;
    bool SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact) override;
    bool SendFspCommand(int slot, bool on, const std::vector<uint8_t>& bytes) override;
    void Pause(int ms) override { Wait(ms); }

    // The emulated parallel port when the backend is the emulated one, else null.
    emulatedlptport* EmulatedPort();

    // Every wait of the protocol goes through here: ms to wait, pump = let the user interface
    // process pending events meanwhile. Tests install a hook that records the waits or drives
    // an emulated clock; an empty hook restores SleepMs / PumpingWait.
    using WaitHook = std::function<void(int ms, bool pump)>;
    void SetWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }

private:
    void Wait(int ms);
    void PumpWait(int ms);
    uint8_t SimulatedByte();
    // True in RS-232 mode, where the parallel port is not used; logs the misplaced call.
    bool InRs232Mode(const char* file, int line, const char* method);
    bool SelectCard(int slot, const char* operation);
    bool StrobeSequence(const std::vector<uint8_t>& bytes, int attempts, const std::string& prefix,
                        bool noCommunicationLine, const std::function<void(uint8_t)>& beforeByte);
    bool ReadReply(uint8_t code, int length, int pePolls, int echoReads, const char* rxLine,
                   std::vector<uint8_t>& buffer);
    std::string CardDigit() const;

    WaitHook waitHook_;
    uint32_t rng_;
};
