#pragma once
// Port access through the kernel's parallel port device (/dev/parportN, ppdev): no raw port
// rights needed, only access to the device (usually the "lp" group). The data, status and
// control registers map onto the device's calls; the extended control register is kept here,
// and its byte mode together with control bit 5 turns the data lines inward.
#include "Common/lpt/LptPortBackend.h"

class ppdevbackend : public lptportbackend {
public:
    explicit ppdevbackend(std::string path, uint32_t base = 0x378);
    ~ppdevbackend() override;

    bool Open(int& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    uint32_t VersionNumber() const override;
    std::string DeviceName() const override { return path_; }
    uint8_t ReadRegister(uint32_t address) override;
    void WriteRegister(uint32_t address, uint8_t value) override;

private:
    void UpdateDirection();

    std::string path_;
    uint32_t base_;
    int fd_ = -1;
    uint8_t ecr_ = 0x15;
    uint8_t control_ = 0x04;
    int direction_ = 0;
};
