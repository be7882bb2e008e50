/*
 * Picks the backend class by exact text, so a misspelt "emulated" is taken as a device path; no
 * device is opened until the backend's Open is called.
 */
#include "Common/lpt/LptPortBackend.h"

#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/lpt/PortFileBackend.h"
#include "Common/lpt/PpdevBackend.h"
#include "VexLibs/PlatformConfig.h"

std::unique_ptr<lptportbackend> MakeLptPortBackend(const std::string& setting)
{
    if (setting == "emulated") return std::make_unique<emulatedlptbackend>();
    if (setting.empty() || setting == "/dev/port") return std::make_unique<portfilebackend>("/dev/port");
    return std::make_unique<ppdevbackend>(setting);
}

std::unique_ptr<lptportbackend> MakeConfiguredLptPortBackend()
{
    return MakeLptPortBackend(ThePlatformConfig().LptPort);
}
