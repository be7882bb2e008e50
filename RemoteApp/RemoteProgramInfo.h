/*
 * Holds the remote's identity as one compile-time constant, which the About command hands to
 * ShowProgramAbout.
 */
#pragma once
// Names and version of the remote program.
#include "Common/app/ProgramIdentity.h"

// The values are matched to the members of ProgramIdentity by order alone, so the two flags at the
// end could be swapped unnoticed. Adjacent literals join into one string; a comma inside such a
// block would shift the values after it.
inline constexpr ProgramIdentity kRemoteProgram{
    "TarnRemote",
    "TARN Remote",
    "TARN Vor",
    "1.37",
    "TarnRemoteApp.Log",
    "/ErrorLogs/",
    "Protect_TarnRemote.lock",
    "TARN Remote: shows the bitsync panels of any of up to 32 TarnHost programs from the status\n"
    "they broadcast, sends every change made on a panel to that host, saves and recalls setups per\n"
    "host and can order one host or all hosts to shut down.\n",
    "  Config/Platform.cfg      network addresses and ports, lock folder\n"
    "  Config/RemHostList.host  the hosts, by IPv4 address\n"
    "  Config/UserOptions.opt   colours\n"
    "  Config/LastSetup.last    the selected host's setup at the last close\n"
    "  Setup/*.TARNB            saved setups\n"
    "  ErrorLogs/               the log of the current run\n"
    "  Recordings/              the network records, one file an hour (replay: File > Replay...)\n",
    false,  // no --headless
    true,   // --replay
};
