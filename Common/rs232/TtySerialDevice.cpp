#include "Common/rs232/TtySerialDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

ttyserialdevice::ttyserialdevice(std::string path) : path_(std::move(path)) {}

ttyserialdevice::~ttyserialdevice()
{
    Close();
}

bool ttyserialdevice::Open(int& errorCode)
{
    Close();
    errorCode = 0;
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorCode = errno;
        return false;
    }
    // The lock keeps out every other opener that locks (this program, by any path to the device);
    // TIOCEXCL keeps out plain openers that are not privileged.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errorCode = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    if (::isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0) {
        errorCode = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool ttyserialdevice::ReadLine(int& errorCode)
{
    serialline line;
    return ReadTerminalLine(fd_, line, errorCode);
}

bool ttyserialdevice::SetNonBlocking(int& errorCode)
{
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        errorCode = errno;
        return false;
    }
    return true;
}

bool ttyserialdevice::ApplyLine(const serialline& line, int& errorCode)
{
    if (!ApplyTerminalLine(fd_, line, errorCode)) return false;
    // DTR and RTS stay inactive unless a handshake uses them (devices without modem lines, such
    // as pseudo-terminals, refuse the call: nothing to do there).
    int lines = 0;
    if (line.flowControl != 3) lines |= TIOCM_DTR;
    if (line.flowControl != 1 && line.flowControl != 5) lines |= TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    return true;
}

long ttyserialdevice::Read(uint8_t* into, std::size_t count, int& errorCode)
{
    for (;;) {
        const ssize_t n = ::read(fd_, into, count);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            // End of file: the other side of the line has gone (a pseudo-terminal's peer closed).
            errorCode = EIO;
            return -1;
        }
        if (errno == EINTR) continue;
        errorCode = errno == EWOULDBLOCK ? EAGAIN : errno;
        return -1;
    }
}

long ttyserialdevice::Write(const uint8_t* from, std::size_t count, int& errorCode)
{
    for (;;) {
        const ssize_t n = ::write(fd_, from, count);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        errorCode = errno;
        return -1;
    }
}

void ttyserialdevice::Close()
{
    if (fd_ < 0) return;
    if (::isatty(fd_)) ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
