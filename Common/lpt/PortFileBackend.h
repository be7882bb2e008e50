#pragma once
// Port access through a file whose byte offsets are port addresses: /dev/port (needs root or
// CAP_SYS_RAWIO, and no kernel lockdown). One pread/pwrite of one byte per register access.
#include "Common/lpt/LptPortBackend.h"

class portfilebackend : public lptportbackend {
public:
    explicit portfilebackend(std::string path);
    ~portfilebackend() override;

    bool Open(int& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    uint32_t VersionNumber() const override;
    std::string DeviceName() const override { return path_; }
    uint8_t ReadRegister(uint32_t address) override;
    void WriteRegister(uint32_t address, uint8_t value) override;

private:
    std::string path_;
    int fd_ = -1;
};
