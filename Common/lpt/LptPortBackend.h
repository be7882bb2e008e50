#pragma once
// The port-I/O seam under the LPT driver: one register byte at a time at a port address.
// Real (/dev/port style file), emulated and test backends plug in behind it.
#include <cstdint>
#include <memory>
#include <string>

class lptportbackend {
public:
    virtual ~lptportbackend() = default;

    // Opens the device for reading and writing. On failure errorCode holds the errno value
    // (0 when the backend has no errno to give).
    virtual bool Open(int& errorCode) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Version of the port driver as major * 100 + minor (602 = 6.2).
    virtual uint32_t VersionNumber() const = 0;
    // Device name for log lines ("/dev/port", "emulated", ...).
    virtual std::string DeviceName() const = 0;

    // One byte at one port address. A failed read yields 0, as the transfer buffer is preset to 0.
    virtual uint8_t ReadRegister(uint32_t address) = 0;
    virtual void WriteRegister(uint32_t address, uint8_t value) = 0;
};

// The backend named by the "LptPort" setting: "emulated" gives the emulated parallel port with
// four emulated cards, "/dev/port" (also when empty) raw port access one byte at the port
// address, and any other text is the path of a parallel port device (/dev/parportN).
std::unique_ptr<lptportbackend> MakeLptPortBackend(const std::string& setting);

// The backend of the current platform settings (ThePlatformConfig().LptPort).
std::unique_ptr<lptportbackend> MakeConfiguredLptPortBackend();
