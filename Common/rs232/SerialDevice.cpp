/*
 * Turns a port's stored settings into line settings, picks the device behind a port index and
 * words the log line for a device that would not open. Ports come in through MakePortDevice, which
 * asks the installed factory or, when that is empty, the platform settings; there "emulated"
 * chooses the in-process card and other text is taken as a terminal path. The factory is shared
 * between threads, so gFactoryMutex guards it.
 */
#include "Common/rs232/SerialDevice.h"

#include "Common/rs232/EmulatedSerialDevice.h"
#include "Common/rs232/TtySerialDevice.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <grp.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex gFactoryMutex;
serialdevicefactory gFactory;

std::string OwningGroup(const std::string& path)
{
    struct stat info {};
    // A path that cannot be examined still gives a usable hint, and a group without a name is
    // shown by its number.
    if (::stat(path.c_str(), &info) != 0) return "dialout";
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}

}  // namespace

serialline LineOf(const ComPortConfig& settings)
{
    serialline line;
    line.baud = BaudRateOf(settings.BaudIndex, settings.UserBaud);
    // Codes outside the table fall back to 0: a Parity of 5 or -1 becomes none.
    line.parity = settings.Parity >= 0 && settings.Parity <= 4 ? settings.Parity : 0;
    line.dataBits = DataBitsOf(settings.DataBits);
    line.stopBits = settings.StopBits >= 0 && settings.StopBits <= 2 ? settings.StopBits : 0;
    line.flowControl = settings.FlowControl >= 0 && settings.FlowControl <= 5 ? settings.FlowControl : 0;
    return line;
}

std::unique_ptr<serialdevice> MakeSerialDevice(const std::string& setting, int portIndex)
{
    if (setting == "emulated") return std::make_unique<emulatedserialdevice>(portIndex);
    return std::make_unique<ttyserialdevice>(setting);
}

std::unique_ptr<serialdevice> MakeConfiguredSerialDevice(int portIndex)
{
    if (!ValidPortIndex(portIndex)) return nullptr;
    return MakeSerialDevice(ThePlatformConfig().ComDevice[static_cast<std::size_t>(portIndex)], portIndex);
}

void SetSerialDeviceFactory(serialdevicefactory factory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<serialdevice> MakePortDevice(int portIndex)
{
    serialdevicefactory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        // Only the copy is made under the lock, so a factory may itself call
        // SetSerialDeviceFactory without a deadlock.
        factory = gFactory;
    }
    return factory ? factory(portIndex) : MakeConfiguredSerialDevice(portIndex);
}

std::string DeviceFaultText(const std::string& path, int errorCode)
{
    std::string text = path + ": " + SystemErrorText(errorCode);
    switch (errorCode) {
    case EACCES:
    case EPERM:
        return text + " - give the user the group " + OwningGroup(path) +
               " that owns the device (usermod -aG), then log in again";
    case EBUSY:
        return text + " - another program holds the device; close it, then Ping or Reset the card";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return text + " - the device is missing; plug the adapter in or set the port's device in "
                      "Config/Platform.cfg [Devices], then Ping or Reset the card";
    default:
        return text;
    }
}
