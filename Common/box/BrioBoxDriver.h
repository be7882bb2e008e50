#pragma once
// The box's driver seam over the real card driver (LPT, or the slots' RS-232 card objects).
#include "Common/box/BoxDriver.h"

#include <memory>

class qbsbriobitsyncclass;

std::unique_ptr<BoxDriver> MakeBrioBoxDriver(std::array<bitsyncentrystruct, 4>& entries);
// The card driver inside a driver made by MakeBrioBoxDriver, else null.
qbsbriobitsyncclass* BrioDriverOf(BoxDriver* driver);
