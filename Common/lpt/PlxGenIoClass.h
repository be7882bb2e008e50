#pragma once
// Port I/O object: opens the port driver, registers I/O ranges and moves single bytes at an
// offset from a registered base address.
#include "Common/lpt/LptPortBackend.h"

#include <array>
#include <cstdint>
#include <memory>

class plxgenioclass {
public:
    static constexpr int kMaxRanges = 20;     // room in the registration record
    static constexpr int kMaxAddresses = 64;  // size of the address list

    // Closed, count 0, on the backend of the platform settings.
    plxgenioclass();
    // Closed, count 0, on the given backend (tests, benchmarks, the emulated port).
    explicit plxgenioclass(std::unique_ptr<lptportbackend> backend);
    ~plxgenioclass();
    plxgenioclass(const plxgenioclass&) = delete;
    plxgenioclass& operator=(const plxgenioclass&) = delete;

    // Registers count ranges (1 to 20) at the given addresses; false leaves the object closed.
    bool OpenGenIo(int count, const uint32_t* addresses);
    void CloseGenIo();
    uint8_t ReadGenIoByte(int range, uint32_t offset);
    void WriteGenIoByte(int range, uint32_t offset, uint8_t value);

    bool IsGenIoOpen() const { return open_; }
    int PortCount() const { return portCount_; }
    // errno of the last failed open, 0 after a good one.
    int LastOpenError() const { return lastOpenError_; }

    lptportbackend* Backend() { return backend_.get(); }

private:
    std::unique_ptr<lptportbackend> backend_;
    bool open_ = false;
    std::array<uint32_t, kMaxAddresses> portAddresses_{};
    int portCount_ = 0;
    int lastOpenError_ = 0;
};
