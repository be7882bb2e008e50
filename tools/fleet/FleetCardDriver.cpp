/*
 * Joins the card operations to one host's emulated cards and records for each slot whether its
 * last status poll was answered.
 */
#include "tools/fleet/FleetCardDriver.h"

FleetCardDriver::FleetCardDriver(std::unique_ptr<emulatedlptport> cards)
    : CardOperations(CardTransport::ParallelPort, "FleetCardDriver::", true),
      cards_(std::move(cards)),
      exchange_(*cards_)
{
    for (int slot = 0; slot < 4; ++slot) CarryOn(slot, exchange_, facts_[static_cast<size_t>(slot)]);
}

bool FleetCardDriver::GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                       bitsyncsetupstruct& setup)
{
    const bool answered = CardOperations::GetBitsyncStatus(slot, state, status, setup);
    // Another slot number has no entry here, but its result is still returned.
    if (slot >= 0 && slot < 4) answered_[static_cast<size_t>(slot)] = answered;
    return answered;
}
