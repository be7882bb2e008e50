#pragma once
// Command bytes of a bitsync card: the complete setup and the FSP signal-quality sequences, the
// same over the parallel port and over a serial line. Pure functions over the records.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kCommandArraySize = 64;      // bytes cleared by FillInCommandAry
inline constexpr int kCommandArrayReserved = 66;  // bytes kept in the driver
inline constexpr int kLongestSetupCommand = 30;

// Builds the complete setup into array (kCommandArraySize bytes are cleared) and sets count.
// With reduced set the option group (self test .. BER bytes) is left out. Logs the output clock,
// quick-react and RNRZ-9 lines. Returns 0.
int FillInCommandAry(const bitsyncsetupstruct& setup, bool quickReact, bool reduced, uint8_t* array, int& count);
// The same, as a byte vector.
std::vector<uint8_t> FillInCommandAry(const bitsyncsetupstruct& setup, bool quickReact, bool reduced);

// Left-justifies the 64-bit pattern MSW:LSW so that its first bit is bit 31 of MSW; a zero
// pattern stays zero. The length is not used.
void JustifyFspPattern(int32_t length, uint32_t& msw, uint32_t& lsw);

// FSP signal-quality mode on (14 bytes; the words as given, not justified here) and off.
std::vector<uint8_t> FspEnableSequence(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                       uint32_t fspLsw);
std::vector<uint8_t> FspDisableSequence();

// The argument rule of the FSP enable: length 1..64, tolerance 0..14, length <= frame <= 65535.
bool FspArgumentsValid(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance);
