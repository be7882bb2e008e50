#pragma once
// How the card operations reach a bitsync card: a status request by its code with the length of
// its reply, the EEPROM request, and the commands the card takes without a reply (the complete
// setup, FSP mode on and off). Each transport implements it: the parallel port (the strobe
// handshake and the reply read byte by byte), a card's serial line (its control channel), the
// emulated cards reached in-process. The exchange carries the bytes and logs what goes wrong on
// its own line or port; what an operation checks first, and how its reply is decoded, belong to
// the card operations above it.
#include "Common/model/BitsyncRecords.h"

#include <cstdint>
#include <vector>

class CardExchange {
public:
    virtual ~CardExchange() = default;

    // The transport can carry requests at all (the parallel port was opened). A card behind a
    // transport that cannot has no lock state: it does not exist.
    virtual bool TransportOpen() const { return true; }
    // The card the lock status of a slot reads: on the parallel port the one the control lines
    // address since the last selection, else the slot's own.
    virtual int SelectedCard(int slot) const { return slot; }

    // Whether the card can take a request now: the parallel port selects it and waits until it
    // is ready, a serial line waits until its channel is free.
    virtual bool Ready(int slot) = 0;
    // One status request (the code and 0x0A) and its reply of length bytes, byte 0 the echo.
    virtual bool Request(int slot, uint8_t code, int length, std::vector<uint8_t>& reply) = 0;
    // The EEPROM request: 0xEF, the start word, the count byte, 0x0A; a reply of length bytes.
    virtual bool RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                               std::vector<uint8_t>& reply) = 0;
    // The complete setup, built from the record (the option group left out with DebugPrnStuff).
    virtual bool SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact) = 0;
    // FSP signal-quality mode on or off: the sequence as built.
    virtual bool SendFspCommand(int slot, bool on, const std::vector<uint8_t>& bytes) = 0;
    // A pause of the operations between steps (before a product configuration attempt, after a
    // card the probe found, in the status dump); a transport without timing does not wait.
    virtual void Pause(int ms) = 0;
};
