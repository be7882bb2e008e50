#pragma once
// The emulated parallel port (four emulated cards) behind the port seam.
#include "Common/emu/EmulatedLptPort.h"
#include "Common/lpt/LptPortBackend.h"

#include <memory>

class emulatedlptbackend : public lptportbackend {
public:
    // The demonstration port: four cards on the steady clock.
    emulatedlptbackend();
    explicit emulatedlptbackend(std::unique_ptr<emulatedlptport> port);

    static constexpr uint32_t kVersionNumber = 100;  // "1.0"

    bool Open(int& errorCode) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    uint32_t VersionNumber() const override { return kVersionNumber; }
    std::string DeviceName() const override { return "emulated"; }
    uint8_t ReadRegister(uint32_t address) override { return port_->Read(address); }
    void WriteRegister(uint32_t address, uint8_t value) override { port_->Write(address, value); }

    emulatedlptport& Port() { return *port_; }

private:
    std::unique_ptr<emulatedlptport> port_;
    bool open_ = false;
};
