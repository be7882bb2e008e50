#pragma once
// The one reset of the program-wide state that test fixtures share: the flags every layer reads
// and the debug options, as a fresh process has them.
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"

namespace tarntest {

inline void ResetProgramWideState()
{
    SimulationMode = false;
    gComVia232 = false;
    ProgramClosing = false;
    SetupInProgress = false;
    DebugOptions = DebugOptionsSet{};
}

}  // namespace tarntest
