#pragma once
// The PC information report written to the log at start-up: operating system, memory, disks and
// processor between two banner lines, each block one log entry with code 0.
void WritePcInfoReport();
