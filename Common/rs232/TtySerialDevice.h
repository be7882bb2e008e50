#pragma once
// A terminal device (/dev/ttyS0, /dev/ttyUSB0, a by-id link, a pseudo-terminal) behind the
// serial device seam: raw line at any baud rate, held exclusively (TIOCEXCL and a flock, so a
// second program, or a second port of this one, is refused with EBUSY).
#include "Common/rs232/SerialDevice.h"

class ttyserialdevice : public serialdevice {
public:
    explicit ttyserialdevice(std::string path);
    ~ttyserialdevice() override;
    ttyserialdevice(const ttyserialdevice&) = delete;
    ttyserialdevice& operator=(const ttyserialdevice&) = delete;

    std::string Path() const override { return path_; }
    bool Open(int& errorCode) override;
    bool ReadLine(int& errorCode) override;
    bool SetNonBlocking(int& errorCode) override;
    bool ApplyLine(const serialline& line, int& errorCode) override;
    int WaitDescriptor() const override { return fd_; }
    long Read(uint8_t* into, std::size_t count, int& errorCode) override;
    long Write(const uint8_t* from, std::size_t count, int& errorCode) override;
    void Close() override;

private:
    std::string path_;
    int fd_ = -1;
};

// The termios2 part lives in its own file: the kernel's termios2 header and the C library's
// termios header cannot be included together.
// Applies the line (raw, any baud rate through BOTHER) to an open terminal; false with errno.
bool ApplyTerminalLine(int fd, const serialline& line, int& errorCode);
// Reads the line settings back (baud, data bits, parity, stop bits as on the device).
bool ReadTerminalLine(int fd, serialline& line, int& errorCode);
