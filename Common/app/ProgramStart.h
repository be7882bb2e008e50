#pragma once
// The first steps both main windows take on creation, in this order: the current directory
// becomes StartDirectory, the platform settings are read, the single-instance lock is taken and
// the run's log is started. The lock comes before the log because starting the log truncates
// the log file of a copy that may be running.
#include "Common/app/ProgramIdentity.h"

class QWidget;
class SingleInstanceLock;

// False when another copy holds the lock: the "RUN FAIL" message was shown (owned by window),
// no log was started and the program ends. When the lock folder cannot be used the program
// runs without the lock, and the log says so.
bool StartProgramRun(const ProgramIdentity& program, SingleInstanceLock& lock, QWidget* window);
