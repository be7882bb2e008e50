#pragma once
// Bounded waits. PumpingWait lets the user interface process pending events while it waits
// (only where a protocol says so); SleepMs blocks the thread.
//
// A card operation can hold the user-interface thread for most of a second, yet some regular
// work may not wait that long (the host's status record goes out every 250 ms). Every wait of
// the program therefore runs the wait pulse, if one is installed: it must be quick, and must
// neither wait nor process events itself. Long sleeps run it between slices.
#include <functional>

void SleepMs(int milliseconds);
void PumpingWait(int milliseconds);
// How many pumping waits are running now on the user-interface thread, one inside another.
// Whatever such a wait let run must not pull the objects of the operation that waits from under
// it (a close defers meanwhile), and what runs at a greater depth than an operation started at
// came from an event that one of its waits let through, not from the operation itself.
int PumpingWaitDepth();

using WaitPulse = std::function<void()>;
// Installs the pulse (empty: none). Only the user-interface thread's waits run it.
void SetWaitPulse(WaitPulse pulse);
void RunWaitPulse();
