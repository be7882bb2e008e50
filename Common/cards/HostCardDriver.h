#pragma once
// The host's card driver as the host window holds it: the card operations the box calls, the
// serial links of the slots' RS-232 card objects, and the comm method that decides which
// transport carries each slot. The window builds it and keeps this typed handle; the box owns it.
#include "Common/protocol/CardDriver.h"
#include "Common/rs232/SerialCardLinks.h"

#include <array>
#include <functional>
#include <memory>

class HostCardDriver : public virtual CardDriver, public SerialCardLinks {
public:
    // Every slot's calls go from now on over the slot's RS-232 card object (via232) or over the
    // parallel port. A driver starts with the program's comm method (gComVia232).
    virtual void UseCommMethod(bool via232) = 0;
};

using HostCardDriverFactory = std::function<std::unique_ptr<HostCardDriver>(std::array<bitsyncentrystruct, 4>&)>;
