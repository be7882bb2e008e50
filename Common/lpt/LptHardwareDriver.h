#pragma once
// The start-up check of the port driver and its installer.
#include <cstdint>
#include <string>

// The port driver's version as major * 100 + minor, filled by every presence check.
struct DriverVersionRecordStruct {
    uint32_t versionNumber = 0;
    std::string versionText;
};
extern DriverVersionRecordStruct DriverVersionRecord;

// True when the configured port device opens for reading and writing ("emulated" always).
bool IsHardwareDriverPresent();
// Logs the driver state at start-up and tries the installer when it is missing.
bool CheckHardwareDriver();
// Starts StartDirectory/DriverTools/WindriverLoad.bat through /bin/sh without waiting.
bool InstallHardwareDriver();

// The errno of the last failed presence check (0 when it succeeded), and the line that tells
// an operator what to do about it.
int LastHardwareDriverError();
std::string HardwareDriverReasonText(const std::string& device, int errorCode, bool kernelLockdown);
// True when the kernel runs in a lockdown mode (Secure Boot), which blocks raw port access.
bool KernelLockdownActive();
// "major.minor" as the version line shows it: 1020 -> "10.20", 602 -> "6.2".
std::string DriverVersionText(uint32_t versionNumber);
