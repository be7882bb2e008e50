#pragma once
// The bitsync card driver of the host's VOR box: the card operations of its four slots, each slot
// carried either by the parallel port (every slot over the one port) or by the slot's own RS-232
// card object, as the comm method decides when it is set. The parallel port's registers and
// handshake, and the card objects' serial links, stay reachable under their system names.
#include "Common/cards/HostCardDriver.h"
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/lpt/LptHardwareDriver.h"
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/CardFirmwareFacts.h"
#include "Common/protocol/CardOperations.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"
#include "VexLibs/VexGlobals.h"

#include <array>
#include <cstdint>
#include <memory>

class qbsbriobitsyncclass : public LptCardExchange, public CardOperations, public HostCardDriver {
public:
    // On the port backend of the platform settings.
    explicit qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries);
    // On the given port backend (tests, benchmarks).
    qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries, std::unique_ptr<lptportbackend> backend);
    ~qbsbriobitsyncclass() override;
    qbsbriobitsyncclass(const qbsbriobitsyncclass&) = delete;
    qbsbriobitsyncclass& operator=(const qbsbriobitsyncclass&) = delete;

    // The card probed or read last over the parallel port, and its fields by their names; what
    // decides the reply lengths and the FSP option of a card is kept per slot.
    cardfirmwarefacts LastCard;
    bool& LongSignalVoltageReply = LastCard.longSignalVoltageReply;
    std::array<int16_t, 64>& EepromValues = LastCard.eepromValues;
    bool& NewFirmwareFormat = LastCard.newFirmwareFormat;
    uint32_t& FirmwareDateCode = LastCard.firmwareDateCode;
    std::array<cardfirmwarefacts, 4> SlotCards;
    std::array<std::unique_ptr<briobs232cardclass>, 4> CardDrivers;

    // Start-up of the box: the probe over the parallel port, or through each slot's card object.
    bool DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries);
    bool DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries);
    // The probe over the transport of the comm method set last.
    bool ProbeCards(std::array<bitsyncentrystruct, 4>& entries) override;
    void UseCommMethod(bool via232) override;

    briobs232cardclass& Card232(int slot);

    // The serial links of the slots' card objects.
    bool InitComm(int slot) override;
    void KillComm(int slot) override;
    bool CardDoAfterConstructor(int slot, bitsyncentrystruct& entry) override;
    bool CardCommOk(int slot) override;
    bool CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override;
    briobs232cardclass* SerialCard(int slot) override { return &Card232(slot); }

private:
    std::array<bitsyncentrystruct, 4>& entries_;
    bool via232_ = false;
};
