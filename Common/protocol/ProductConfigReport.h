#pragma once
// What both drivers do with a card's product configuration reply: the log lines (the six bytes,
// the firmware version, b mode, the BERT override by the marker file "disablebert.txt", the two
// option lines) and the options the box stores.
#include "Common/protocol/BitsyncReplyDecoding.h"

#include <cstdint>

struct productconfigoptions {
    uint8_t option20mbit = 0;
    uint8_t optionbert = 0;
};

// slot: the card (0..3). cardCodes: every line carries the slot as its code (the RS-232 card
// object); otherwise only the bytes and b-mode lines do and the others carry 0 (the LPT driver).
productconfigoptions ReportProductConfig(int slot, ReplyBytes reply, const ProductConfig& config, bool cardCodes);
