#pragma once
// The card driver of one host of the fleet: the card operations of the host's four slots over
// the emulated cards of a demonstration box, reached in-process instead of through the parallel
// port's timed handshake, so that one process can play 32 hosts. The operations, their checks and
// their decoding are the host's own (the card layer, with the parallel port's table).
#include "Common/emu/EmulatedCardExchange.h"
#include "Common/emu/EmulatedLptPort.h"
#include "Common/protocol/CardFirmwareFacts.h"
#include "Common/protocol/CardOperations.h"

#include <array>
#include <memory>

class FleetCardDriver final : public CardOperations {
public:
    // The cards stay on the port, which the driver keeps.
    explicit FleetCardDriver(std::unique_ptr<emulatedlptport> cards);

    emulatedbitsynccard* Card(int slot) { return exchange_.Card(slot); }

    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                          bitsyncsetupstruct& setup) override;
    // Whether the slot's card answered its last status poll (true before the first).
    bool Answered(int slot) const { return slot >= 0 && slot < 4 && answered_[static_cast<size_t>(slot)]; }

private:
    std::unique_ptr<emulatedlptport> cards_;
    EmulatedCardExchange exchange_;
    std::array<cardfirmwarefacts, 4> facts_;
    std::array<bool, 4> answered_{true, true, true, true};
};
