/*
 * Holds the host program's fixed identity as one compile-time constant, which the main window
 * passes on in its setup.
 */
#pragma once
// Names and version of the host program.
#include "Common/app/ProgramIdentity.h"

// The values are matched to the members of ProgramIdentity by position, so two swapped strings
// would still compile. inline lets several sources include this header and share one object.
inline constexpr ProgramIdentity kHostProgram{
    "TarnHost",
    "TARN Host",
    "TARN Vor",
    "1.49",
    "TarnHostApp.Log",
    "/ErrorLogs/",
    "Protect_TarnHost.lock",
    "TARN Host: controls the bitsync cards of the VOR box cabled to this PC, polls them\n"
    "every 250 ms, saves and recalls setups and broadcasts the box's state to the remotes.\n",
    "  Config/Platform.cfg     devices, network addresses, power-off command, lock folder\n"
    "  Config/HostConfig.cfg   number of bitsyncs, comm method\n"
    "  Config/UserOptions.opt  colours\n"
    "  Config/LastSetup.last   the setup at the last close\n"
    "  Setup/*.TARNB           saved setups\n"
    "  ErrorLogs/              the log of the current run\n"
    "  Recordings/             the network records, one file an hour (a remote replays them)\n",
    true,  // --headless
};
