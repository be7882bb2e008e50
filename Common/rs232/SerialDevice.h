#pragma once
// The device seam under the COM port: the port's I/O thread sees only "open, set the line, wait
// on a descriptor, read, write, close". A real terminal device, an in-process emulated card and
// the tests' recorder plug in behind it, so the port and everything above it never know which
// one they drive.
#include "Common/rs232/ComPortConfig.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The line settings a port asks of its device.
struct serialline {
    uint32_t baud = 9600;
    int parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = 8;    // 5..8
    int stopBits = 0;    // 0 one, 1 one and a half, 2 two
    int flowControl = 0; // 0 none, 1 CTS, 2 DSR, 3 DTR, 4 XON, 5 RTS

    bool operator==(const serialline&) const = default;
};
// What the settings put on the line: the user baud for index 19, else the table's rate.
serialline LineOf(const ComPortConfig& settings);

class serialdevice {
public:
    virtual ~serialdevice() = default;

    // The device's path (or "emulated") for log lines.
    virtual std::string Path() const = 0;
    // Opens for reading and writing, without becoming the controlling terminal, held exclusively
    // by this process. errorCode: errno (EBUSY when another holder has it).
    virtual bool Open(int& errorCode) = 0;
    // Reads the device's current line settings (fails for a device that is not a serial line).
    virtual bool ReadLine(int& errorCode) = 0;
    // Makes reads and writes return at once; the port waits in poll() instead.
    virtual bool SetNonBlocking(int& errorCode) = 0;
    virtual bool ApplyLine(const serialline& line, int& errorCode) = 0;
    // Readable when bytes wait (or the device has gone).
    virtual int WaitDescriptor() const = 0;
    // Bytes read (> 0), or -1 with errorCode: EAGAIN when nothing waits, EIO when the device
    // has gone (end of file included).
    virtual long Read(uint8_t* into, std::size_t count, int& errorCode) = 0;
    // Bytes taken (>= 0; 0 or a short count: the rest when the device can take more), or -1.
    virtual long Write(const uint8_t* from, std::size_t count, int& errorCode) = 0;
    virtual void Close() = 0;
};

// Makes the device of one COM port index; tests install their own.
using serialdevicefactory = std::function<std::unique_ptr<serialdevice>(int portIndex)>;

// The device a "COMn" setting names: "emulated" gives the in-process emulated card of that port,
// anything else is the path of a terminal device.
std::unique_ptr<serialdevice> MakeSerialDevice(const std::string& setting, int portIndex);
// The device of the port index in the platform settings (ThePlatformConfig().ComDevice).
std::unique_ptr<serialdevice> MakeConfiguredSerialDevice(int portIndex);

// The factory new ports use: the configured devices unless a test or benchmark installed its own
// (an empty factory restores the configured one).
void SetSerialDeviceFactory(serialdevicefactory factory);
std::unique_ptr<serialdevice> MakePortDevice(int portIndex);

// One line for the log about a device that could not be opened: the path, the system's text and
// what the operator can do about it.
std::string DeviceFaultText(const std::string& path, int errorCode);
