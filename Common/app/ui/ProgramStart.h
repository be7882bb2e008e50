#pragma once
// The first steps both main windows take on creation, in this order: the current directory
// becomes StartDirectory, the platform settings are read, the single-instance lock is taken and
// the run's log is started. The lock comes before the log because starting the log truncates
// the log file of a copy that may be running.
#include "Common/app/ProgramIdentity.h"

class QWidget;
class SingleInstanceLock;
class TerminationHandler;

// False when another copy holds the lock: the "RUN FAIL" message was shown (owned by window),
// no log was started and the program ends. When the lock folder cannot be used the program
// runs without the lock, and the log says so.
bool StartProgramRun(const ProgramIdentity& program, SingleInstanceLock& lock, QWidget* window);

// The last steps of a normal close, after the program's own: the signal handlers go, the log
// ends, the single-instance lock is released and window stops being the main window.
void EndProgramRun(TerminationHandler& termination, SingleInstanceLock& lock, QWidget* window);

// Window stops being the main window, if it is (also for a window that goes without a close).
void ReleaseMainWindow(QWidget* window);

// The About box of the program and of the log it is writing.
void ShowProgramAbout(const ProgramIdentity& program, QWidget* window);
