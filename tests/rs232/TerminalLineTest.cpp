// The terminal flags of each line setting (pseudo-terminals keep only the baud rate, so the rest
// is checked on the flags themselves). This file must not see <termios.h>.
#include "Common/rs232/TerminalLine.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalLine, FlagsOfEachSetting)
{
    const struct {
        // Baud, parity, data bits, stop bits and flow control, in that order.
        serialline line;
        tcflag_t size;
        // PARODD means odd, or mark when CMSPAR is set; without it, PARENB means even, or space
        // with CMSPAR. Parity 1 to 4 is thus odd, even, mark, space.
        tcflag_t parity;   // PARENB | PARODD | CMSPAR part
        bool stop2;
        bool rtscts;
        bool xon;
    } cases[] = {
        {{57600, 0, 8, 0, 0}, CS8, 0, false, false, false},
        {{9600, 1, 7, 0, 0}, CS7, PARENB | PARODD, false, false, false},
        {{19200, 2, 6, 2, 1}, CS6, PARENB, true, true, false},
        {{300, 3, 5, 1, 5}, CS5, PARENB | PARODD | CMSPAR, true, true, false},
        {{28750, 4, 8, 0, 4}, CS8, PARENB | CMSPAR, false, false, true},
        {{58500, 0, 8, 0, 2}, CS8, 0, false, false, false},  // DSR flow: no terminal setting
    };
    for (const auto& c : cases) {
        struct termios2 t {};
        // Starts with the flags of an interactive terminal, a fixed speed and RTS/CTS on, so a
        // flag that SetTerminalLine does not clear is noticed.
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_oflag = OPOST;
        t.c_iflag = ICRNL | IXON;
        t.c_cflag = B9600 | CRTSCTS;
        SetTerminalLine(t, c.line);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 0) << "parity checked when on";
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop2);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, c.xon);
        // BOTHER makes the kernel take the rate from c_ospeed and c_ispeed as a number, which is
        // how 28750 can be set.
        EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
        EXPECT_EQ(t.c_ospeed, c.line.baud);
        EXPECT_EQ(t.c_ispeed, c.line.baud);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_NE(t.c_cflag & (CREAD | CLOCAL), 0u);
        if (c.xon) {
            EXPECT_EQ(t.c_cc[VSTART], 0x13);
            EXPECT_EQ(t.c_cc[VSTOP], 0x19);
        }
        // Some settings share the same flags and cannot be told apart afterwards. {300, 3, 5, 1,
        // 5} comes back as {300, 3, 5, 2, 1}: CSTOPB reads as 2 and RTS/CTS as 1. Flow control 2
        // leaves no flag and reads as 0.
        serialline back = c.line;
        if (back.stopBits == 1) back.stopBits = 2;
        if (back.flowControl == 5) back.flowControl = 1;
        if (back.flowControl == 2 || back.flowControl == 3) back.flowControl = 0;
        EXPECT_EQ(TerminalLineOf(t), back);
    }
}

}  // namespace
