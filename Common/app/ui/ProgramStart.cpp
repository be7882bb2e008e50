/*
 * Holds the shared first and last steps of a main window's life. StartProgramRun() fills
 * StartDirectory, which the About box later joins with the log folder, and EndProgramRun() undoes
 * the start and finishes with ReleaseMainWindow().
 */
#include "Common/app/ui/ProgramStart.h"

#include "Common/app/SingleInstanceLock.h"
#include "Common/app/TerminationHandler.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/ui/VexBorAboutBoxUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <unistd.h>

namespace {
std::string CurrentDirectory() {
    char buffer[4096];
    // A path that does not fit the buffer with its final null makes getcwd() fail, and "." is
    // used.
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}
}  // namespace

bool StartProgramRun(const ProgramIdentity& program, SingleInstanceLock& lock, QWidget* window) {
    StartDirectory = CurrentDirectory();
    ReloadPlatformConfig();
    // An error number of 0 means another copy holds the lock, and only that stops the start; any
    // other failure goes on to the log line below.
    if (!lock.Acquire(LockFolder(), program.lockFileName) && lock.ErrorNumber() == 0) {
        ShowMessage(window, "RUN FAIL", "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!", VexButtons::Ok);
        return false;
    }
    StartErrorLog(program.version, program.logName, program.logFolder, program.logName);
    if (!lock.Held()) {
        // The lock folder is unusable: the program runs, but a second copy would not be stopped.
        LogInfo("Single instance lock not taken: " + lock.Fault(), 255);
    }
    return true;
}

void EndProgramRun(TerminationHandler& termination, SingleInstanceLock& lock, QWidget* window) {
    termination.Uninstall();
    // The log ends before the lock is released, because the next copy truncates the log file once
    // it has the lock.
    EndErrorLog();
    lock.Release();
    ReleaseMainWindow(window);
}

void ReleaseMainWindow(QWidget* window) {
    // A window that is no longer the main one must not clear the handle and message handler of its
    // successor.
    if (MainWindowHandle != window) return;
    MainWindowHandle = nullptr;
    SetMainWindowMessageHandler(nullptr);
}

void ShowProgramAbout(const ProgramIdentity& program, QWidget* window) {
    TVexBorAboutBoxForm about(window);
    about.Show(program.productName, program.version, program.logName, StartDirectory + program.logFolder, "");
}
