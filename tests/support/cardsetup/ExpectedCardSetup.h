#pragma once
// What a card must understand from the setup command the host builds for a setup record, by the
// command array's rules: the rate as eight decimal digits (at most 99,999,999), a loop bandwidth
// index out of the table as index 3, input and output codes out of their tables not sent, the
// option group only in a full setup, and BER testing, input source and pattern source in the
// one or two bytes of the BER item.
#include "Common/emu/EmulatedCardSetup.h"

// before: what the card held before this command (fields the command does not carry keep it).
emulatedcardsetup ExpectedCardSetup(const bitsyncsetupstruct& sent, bool quickReact, bool reduced,
                                    const emulatedcardsetup& before);
