#include "Common/lpt/LptPortBackend.h"

#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/lpt/PortFileBackend.h"
#include "VexLibs/PlatformConfig.h"

std::unique_ptr<lptportbackend> MakeLptPortBackend(const std::string& setting)
{
    if (setting == "emulated") return std::make_unique<emulatedlptbackend>();
    return std::make_unique<portfilebackend>(setting.empty() ? std::string("/dev/port") : setting);
}

std::unique_ptr<lptportbackend> MakeConfiguredLptPortBackend()
{
    return MakeLptPortBackend(ThePlatformConfig().LptPort);
}
