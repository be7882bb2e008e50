#pragma once
// The emulated cards of a port reached in-process, without a transport: a request or command goes
// to the card whole and its reply comes back whole, at once, with no handshake and no waits. What
// one process needs to play many boxes (the host fleet). A reply that is cut short or does not
// echo its request fails the request, as it would on a real line.
#include "Common/emu/EmulatedLptPort.h"
#include "Common/protocol/CardExchange.h"

#include <cstdint>
#include <vector>

class EmulatedCardExchange final : public CardExchange {
public:
    explicit EmulatedCardExchange(emulatedlptport& cards) : cards_(cards) {}

    bool Ready(int slot) override { return Card(slot) != nullptr; }
    bool Request(int slot, uint8_t code, int length, std::vector<uint8_t>& reply) override;
    bool RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                       std::vector<uint8_t>& reply) override;
    bool SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact) override;
    bool SendFspCommand(int slot, bool on, const std::vector<uint8_t>& bytes) override;
    void Pause(int) override {}

    emulatedbitsynccard* Card(int slot) { return slot >= 0 && slot < 4 ? cards_.Card(slot) : nullptr; }

private:
    bool Answer(int slot, const std::vector<uint8_t>& message, int length, std::vector<uint8_t>& reply);

    emulatedlptport& cards_;
};
