#pragma once
// What an emulated card understood from a complete setup command, and the parser of that
// command. The parser reads the bytes the way the card does, independently of how the host
// builds them.
#include "Common/model/BitsyncRecords.h"

#include <cstdint>
#include <vector>

struct emulatedcardsetup {
    // Only the fields a setup command carries are filled: BitRate, LoopBandwidth, InputCode,
    // OutputCode, BitDecisionDetector, Do90DegClkOut and, with the option group, StartupAutoTest,
    // Pattern15Bit, the four output disables, KnownErrorMode, BerTestingEnabled, InputSource
    // (0 single ended, 8 differential) and ExtBerMode (false where the bytes do not tell).
    bitsyncsetupstruct setup;
    bool quickReact = false;
    bool optionGroup = false;     // the option group (self test .. BER bytes) was present
    bool inputCodeSent = false;   // an input code byte was present
    bool outputCodeSent = false;  // an output code byte (or the RNRZ-9 group) was present

    bool operator==(const emulatedcardsetup&) const = default;
};

enum class setupparseresult { ok, syntaxError };

// bytes: the whole command including the leading 0x00 0x02 and the final 0x0A. On success the
// fields the command carries are written into `into`; fields it does not carry keep their value.
setupparseresult ParseSetupCommand(const std::vector<uint8_t>& bytes, emulatedcardsetup& into);
