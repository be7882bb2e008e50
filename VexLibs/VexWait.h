#pragma once
// Bounded waits. PumpingWait lets the user interface process pending events while it waits
// (only where a protocol says so); SleepMs blocks the thread.
void SleepMs(int milliseconds);
void PumpingWait(int milliseconds);
