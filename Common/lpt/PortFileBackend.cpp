/*
 * Uses a register's address as an offset in a file. Each access carries its own position, so reads
 * and writes share no seek state, and without an open descriptor a read gives 0 and a write does
 * nothing.
 */
#include "Common/lpt/PortFileBackend.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

portfilebackend::portfilebackend(std::string path) : path_(std::move(path)) {}

portfilebackend::~portfilebackend()
{
    Close();
}

bool portfilebackend::Open(int& errorCode)
{
    // Opening again releases the earlier descriptor, which would otherwise leak.
    Close();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    errorCode = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

void portfilebackend::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The port driver here is the kernel itself: its release "6.1.0-..." reads as 601.
uint32_t portfilebackend::VersionNumber() const
{
    utsname name{};
    if (::uname(&name) != 0) return 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) < 1) return 0;
    // The minor is cut to two digits so that it cannot spill into the major: release 4.119 gives
    // 419.
    return major * 100 + minor % 100;
}

uint8_t portfilebackend::ReadRegister(uint32_t address)
{
    uint8_t value = 0;
    if (fd_ >= 0 && ::pread(fd_, &value, 1, static_cast<off_t>(address)) != 1) value = 0;
    return value;
}

void portfilebackend::WriteRegister(uint32_t address, uint8_t value)
{
    if (fd_ >= 0) {
        [[maybe_unused]] ssize_t n = ::pwrite(fd_, &value, 1, static_cast<off_t>(address));
    }
}
