// Line settings of a terminal through the kernel's termios2 interface, which takes any baud rate
// (BOTHER): the card rates 28,750 and 58,500 bit/s and user rates have no B-constant.
#include "Common/rs232/TerminalLine.h"
#include "Common/rs232/TtySerialDevice.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace {

// The start and stop characters of XON/XOFF flow control on this line.
constexpr unsigned char kXonChar = 0x13;
constexpr unsigned char kXoffChar = 0x19;

tcflag_t CharacterSize(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

}  // namespace

void SetTerminalLine(struct termios2& t, const serialline& line)
{
    // Raw binary line: no translation, no echo, no signals, no parity marking or stripping.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                        (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL | CharacterSize(line.dataBits) | BOTHER | (BOTHER << IBSHIFT);
    switch (line.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (line.parity >= 1 && line.parity <= 4) t.c_iflag |= INPCK;
    // One and a half stop bits exist only with 5 data bits, where the UART gives them for CSTOPB.
    if (line.stopBits == 1 || line.stopBits == 2) t.c_cflag |= CSTOPB;
    // CTS and RTS flow control are one hardware handshake here; DSR and DTR flow control have
    // no terminal setting and leave the line without flow control.
    if (line.flowControl == 1 || line.flowControl == 5) t.c_cflag |= CRTSCTS;
    if (line.flowControl == 4) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = kXonChar;
        t.c_cc[VSTOP] = kXoffChar;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_ispeed = line.baud;
    t.c_ospeed = line.baud;
}

bool ApplyTerminalLine(int fd, const serialline& line, int& errorCode)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        errorCode = errno;
        return false;
    }
    SetTerminalLine(t, line);
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        errorCode = errno;
        return false;
    }
    return true;
}

serialline TerminalLineOf(const struct termios2& t)
{
    serialline line;
    line.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        line.parity = 0;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        line.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
    } else {
        line.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
    }
    line.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
    line.flowControl = (t.c_cflag & CRTSCTS) != 0 ? 1 : ((t.c_iflag & IXON) != 0 ? 4 : 0);
    return line;
}

bool ReadTerminalLine(int fd, serialline& line, int& errorCode)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        errorCode = errno;
        return false;
    }
    line = TerminalLineOf(t);
    return true;
}
