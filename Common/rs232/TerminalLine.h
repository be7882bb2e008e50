#pragma once
// The terminal flags of a serial line in the kernel's termios2 form (any baud rate through
// BOTHER). Include this only where the C library's <termios.h> is not included: the two headers
// define the same names.
#include "Common/rs232/SerialDevice.h"

#include <asm/termbits.h>

// Writes the line into t: raw binary, receiver on, modem lines ignored, the baud in both
// directions, data bits, parity (checked when on), stop bits and flow control; XON/XOFF use the
// characters 0x13 and 0x19.
void SetTerminalLine(struct termios2& t, const serialline& line);
// The line that t describes (1.5 and 2 stop bits read back as 2; CTS and RTS flow as CTS).
serialline TerminalLineOf(const struct termios2& t);
