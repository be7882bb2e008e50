/*
 * Checks at start-up that the configured port can be opened, and runs an installer script when it
 * cannot. CheckHardwareDriver leads the sequence: a probe opens and closes a backend of its own,
 * the installer follows a failure, and a second probe decides whether that helped. The probes
 * leave their results in gLastDriverError and DriverVersionRecord, from which the log lines are
 * built.
 */
#include "Common/lpt/LptHardwareDriver.h"

#include "Common/lpt/LptPortBackend.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <cstring>
#include <fstream>

DriverVersionRecordStruct DriverVersionRecord;

namespace {

int gLastDriverError = 0;

const char* const kInstallFailed =
    "ATTEMPT TO INSTALL HARDWARE DRIVER FAILED.  CANNOT NOT TALK TO HARDWARE!!!!!!!!!!!!!!";

}  // namespace

int LastHardwareDriverError()
{
    return gLastDriverError;
}

bool IsHardwareDriverPresent()
{
    std::unique_ptr<lptportbackend> backend = MakeConfiguredLptPortBackend();
    int error = 0;
    if (!backend->Open(error)) {
        gLastDriverError = error;
        return false;
    }
    gLastDriverError = 0;
    // Reached only after a good open, so a failed probe leaves the record of the last driver that
    // opened.
    DriverVersionRecord = DriverVersionRecordStruct{};
    DriverVersionRecord.versionNumber = backend->VersionNumber();
    DriverVersionRecord.versionText = backend->DeviceName();
    backend->Close();
    return true;
}

std::string DriverVersionText(uint32_t versionNumber)
{
    return std::to_string(versionNumber / 100) + "." + std::to_string(versionNumber % 100);
}

bool KernelLockdownActive()
{
    // "none [integrity] confidentiality": the bracketed word is the mode in force.
    std::ifstream in("/sys/kernel/security/lockdown");
    // Stays empty when the file cannot be read, and the answer is then false.
    std::string text;
    std::getline(in, text);
    return text.find("[integrity]") != std::string::npos ||
           text.find("[confidentiality]") != std::string::npos;
}

std::string HardwareDriverReasonText(const std::string& device, int errorCode, bool kernelLockdown)
{
    std::string line = "    .... Cannot open " + device + " (" + std::strerror(errorCode) + ")";
    // EPERM can have two causes. Lockdown is tested first because it stops root as well, so the
    // advice to run as root would not help.
    if (errorCode == EPERM && kernelLockdown) {
        return line + ": kernel lockdown under Secure Boot blocks raw port access; use LptPort=emulated "
                      "or a parallel port device (/dev/parportN)";
    }
    if (errorCode == EACCES || errorCode == EPERM) {
        return line + ": no permission; run as root or grant CAP_SYS_RAWIO";
    }
    if (errorCode == ENOENT) {
        return line + ": no such device; set LptPort in Config/Platform.cfg";
    }
    return line;
}

bool InstallHardwareDriver()
{
    LogInfo("Attempting to install HARDWARE DRIVER..........", 1);
    const std::string folder = StartDirectory + "/DriverTools";
    const std::string path = folder + "/" + "WindriverLoad.bat";
    if (!FileCanBeOpened(path)) {
        LogInfo("    .... Tried to run " + path + "  and it does not exist.  Located on your Install CD and put it here.", 1);
        LogInfo(kInstallFailed, 1);
        return false;
    }
    // The working directory belongs to the whole process, so both ways out below change back to
    // StartDirectory.
    ChangeToDirectory(folder);
    ProcessRecord record;
    // The installer is a shell script started as an argument of the shell, never a command line.
    if (!RunProgram("/bin/sh", {path}, false, record)) {
        LogInfo("    .... Tried to run " + path + "  and it failed", 1);
        LogInfo(kInstallFailed, 1);
        ChangeToDirectory(StartDirectory);
        return false;
    }
    // A script that started proves nothing about the port, so a new probe gives the result.
    const bool present = IsHardwareDriverPresent();
    if (!present) LogInfo(kInstallFailed, 1);
    ChangeToDirectory(StartDirectory);
    return present;
}

bool CheckHardwareDriver()
{
    if (!IsHardwareDriverPresent()) {
        // Saved before the installer runs, because its own probe overwrites the stored error. The
        // reason line thus explains the first failure.
        const int error = LastHardwareDriverError();
        LogInfo("HARDWARE DRIVER NOT LOADED.  CANNOT NOT TALK TO HARDWARE!!!!!!!!!!!!!!", 1);
        if (!InstallHardwareDriver()) {
            LogInfo(HardwareDriverReasonText(ThePlatformConfig().LptPort, error, KernelLockdownActive()), 1);
            return false;
        }
    }
    const std::string marks(55, '>');
    LogInfo(marks, 1);
    // Either the first probe or the installer's has just succeeded, so the record is fresh here.
    const uint32_t version = DriverVersionRecord.versionNumber;
    LogInfo("WINDRIVER Version " + DriverVersionText(version), static_cast<int>(version));
    LogInfo(marks, 1);
    return true;
}
