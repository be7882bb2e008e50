/*
 * Serves register addresses through ioctl calls on a claimed parallel port device. Reads of data,
 * status and control ask the device, while the extended control register and the upper control
 * bits are kept in ecr_ and control_. A write to either of those two registers runs
 * UpdateDirection, which works out the data direction from both and tells the device when it
 * changes.
 */
#include "Common/lpt/PpdevBackend.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

ppdevbackend::ppdevbackend(std::string path, uint32_t base) : path_(std::move(path)), base_(base) {}

ppdevbackend::~ppdevbackend()
{
    Close();
}

bool ppdevbackend::Open(int& errorCode)
{
    Close();
    errorCode = 0;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        errorCode = errno;
        return false;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
        // Taken before close, which may overwrite errno.
        errorCode = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Matches neither direction, so UpdateDirection sends PPDATADIR once to the newly claimed
    // port, whatever was set before.
    direction_ = -1;
    UpdateDirection();
    return true;
}

void ppdevbackend::Close()
{
    if (fd_ < 0) return;
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
}

uint32_t ppdevbackend::VersionNumber() const
{
    utsname name{};
    if (::uname(&name) != 0) return 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) < 1) return 0;
    return major * 100 + minor % 100;
}

// Byte mode (ECR mode 001) with control bit 5 set: the card drives the data lines.
void ppdevbackend::UpdateDirection()
{
    // For example, ecr_ 0x35 masks to 0x20 and control_ 0x2E has bit 5 set, which gives 1; the
    // initial 0x15 and 0x04 give 0.
    const int inward = (ecr_ & 0xE0) == 0x20 && (control_ & 0x20) != 0 ? 1 : 0;
    if (fd_ >= 0 && inward != direction_) {
        int value = inward;
        ::ioctl(fd_, PPDATADIR, &value);
        direction_ = inward;
    }
}

uint8_t ppdevbackend::ReadRegister(uint32_t address)
{
    unsigned char value = 0;
    if (fd_ < 0) return 0;
    if (address == base_) {
        if (::ioctl(fd_, PPRDATA, &value) != 0) value = 0;
    } else if (address == base_ + 1) {
        if (::ioctl(fd_, PPRSTATUS, &value) != 0) value = 0;
    } else if (address == base_ + 2) {
        if (::ioctl(fd_, PPRCONTROL, &value) != 0) value = 0;
        // Only the low four bits come from the device. The rest repeat the last written value, so
        // bit 5 reads back as it was set.
        value = static_cast<unsigned char>((value & 0x0F) | (control_ & 0xF0));
    } else if (address == base_ + 0x402) {
        value = ecr_;
    }
    return value;
}

void ppdevbackend::WriteRegister(uint32_t address, uint8_t value)
{
    if (fd_ < 0) return;
    if (address == base_) {
        unsigned char data = value;
        ::ioctl(fd_, PPWDATA, &data);
    } else if (address == base_ + 2) {
        control_ = value;
        UpdateDirection();
        // The device takes the four control lines; the direction goes through PPDATADIR.
        unsigned char lines = static_cast<unsigned char>(value & 0x0F);
        ::ioctl(fd_, PPWCONTROL, &lines);
    } else if (address == base_ + 0x402) {
        ecr_ = value;
        UpdateDirection();
    }
}
