#pragma once
// The serial links of the host's RS-232 card objects, one per slot, as the host window starts,
// restarts and checks them (start-up in RS-232 mode, the comm method and bitsync count
// commands). The box never sees these: it only calls card operations.
#include "Common/model/BitsyncRecords.h"

class briobs232cardclass;

class SerialCardLinks {
public:
    virtual ~SerialCardLinks() = default;

    virtual bool InitComm(int slot) = 0;
    virtual void KillComm(int slot) = 0;
    // The card object's probe of its card over its link, filling the slot's entry.
    virtual bool CardDoAfterConstructor(int slot, bitsyncentrystruct& entry) = 0;
    virtual bool CardCommOk(int slot) = 0;
    virtual bool CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) = 0;
    // The slot's card object, whose COM settings the configuration reads, shows and writes;
    // null when the driver has none.
    virtual briobs232cardclass* SerialCard(int slot) = 0;
};
