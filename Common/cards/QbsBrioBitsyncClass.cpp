/*
 * Routes the card operations of four slots over one of two carriers: the shared parallel port, or
 * a serial card object for each slot. The constructor builds the serial objects first and then has
 * UseCommMethod point the slots at a carrier; ProbeCards later uses that recorded choice to pick
 * the matching start-up probe. The serial link calls go straight to the slot's card object,
 * whichever carrier is set.
 */
#include "Common/cards/QbsBrioBitsyncClass.h"

#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"

#include <algorithm>
#include <string>

namespace {

std::string DriverMethod(const char* name)
{
    return std::string("qbsbriobitsyncclass::") + name;
}

}  // namespace

// The temporary string lasts until the logging call returns, so the pointer from c_str() is valid
// only during that call.
#define TRACE(bitsync, name, text) LogFunctionEntry(__FILE__, __LINE__, DriverMethod(name).c_str(), (bitsync), (text))

qbsbriobitsyncclass::qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries)
    : qbsbriobitsyncclass(entries, MakeConfiguredLptPortBackend())
{
}

qbsbriobitsyncclass::qbsbriobitsyncclass(std::array<bitsyncentrystruct, 4>& entries,
                                         std::unique_ptr<lptportbackend> backend)
    : LptCardExchange(std::move(backend)),
      CardOperations(CardTransport::ParallelPort, "qbsbriobitsyncclass::", true),
      entries_(entries)
{
    TRACE(-1, "qbsbriobitsyncclass", "Constructor");
    for (int i = 0; i < 4; ++i) {
        // Each card object gets a pointer into the caller's array, which therefore has to outlive
        // this driver.
        CardDrivers[static_cast<size_t>(i)] =
            std::make_unique<briobs232cardclass>(i, &entries_[static_cast<size_t>(i)]);
    }
    KeepLastCard(&LastCard);
    // Has to follow the loop, because the serial case dereferences the card object of every slot.
    UseCommMethod(gComVia232);
}

qbsbriobitsyncclass::~qbsbriobitsyncclass()
{
    TRACE(-1, "~qbsbriobitsyncclass", "Destructor");
    for (auto& card : CardDrivers) card.reset();
    CloseGenIo();
}

void qbsbriobitsyncclass::UseCommMethod(bool via232)
{
    via232_ = via232;
    for (int slot = 0; slot < 4; ++slot) {
        if (via232) {
            briobs232cardclass& card = Card232(slot);
            HandTo(slot, card.Operations(), card.CommOk);
        } else {
            CarryOn(slot, static_cast<LptCardExchange&>(*this), SlotCards[static_cast<size_t>(slot)]);
        }
    }
}

briobs232cardclass& qbsbriobitsyncclass::Card232(int slot)
{
    // An out-of-range slot is pulled to the nearest end, so -1 reaches slot 0 and 7 reaches slot 3
    // instead of indexing outside the array.
    return *CardDrivers[static_cast<size_t>(std::clamp(slot, 0, 3))];
}

bool qbsbriobitsyncclass::InitComm(int slot)
{
    return Card232(slot).InitComm();
}

void qbsbriobitsyncclass::KillComm(int slot)
{
    Card232(slot).KillComm();
}

bool qbsbriobitsyncclass::CardDoAfterConstructor(int slot, bitsyncentrystruct& entry)
{
    return Card232(slot).DoAfterConstructor(entry);
}

bool qbsbriobitsyncclass::CardCommOk(int slot)
{
    return Card232(slot).CommOk;
}

bool qbsbriobitsyncclass::CardSendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode)
{
    return Card232(slot).SendCompleteBitsyncSetup(setup, quickReactMode);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

bool qbsbriobitsyncclass::ProbeCards(std::array<bitsyncentrystruct, 4>& entries)
{
    return via232_ ? DoAfterConstructor232Mode(entries) : DoAfterConstructorLptMode(entries);
}

// True means that the port opened, not that a card was found: the outcome of the single probes is
// not part of the result.
bool qbsbriobitsyncclass::DoAfterConstructorLptMode(std::array<bitsyncentrystruct, 4>& entries)
{
    TRACE(-1, "DoAfterConstructorLptMode", " ");
    // The facts of an earlier probe are cleared before the port is opened, so a failed open leaves
    // no stale card data behind.
    NewFirmwareFormat = false;
    FirmwareDateCode = 0;
    EepromValues.fill(-1);
    SlotCards = {};
    if (!OpenLptPort()) return false;
    // In simulation only the first two bitsyncs are there.
    const int probed = SimulationMode ? 2 : 4;
    for (int i = 0; i < probed; ++i) {
        bitsyncentrystruct& entry = entries[static_cast<size_t>(i)];
        ProbeCard(i, entry, EepromValues);
        SetFspDefaults(entry);
    }
    return true;
}

bool qbsbriobitsyncclass::DoAfterConstructor232Mode(std::array<bitsyncentrystruct, 4>& entries)
{
    TRACE(-1, "DoAfterConstructor232Mode", " ");
    LptValid = false;
    for (size_t i = 0; i < 4; ++i) CardDrivers[i]->DoAfterConstructor(entries[i]);
    return true;
}
