#pragma once
// File, process and system helpers.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

bool PathExists(const std::string& path);
bool FileCanBeOpened(const std::string& path);
bool CopyFileBinary(const std::string& from, const std::string& to);
void BackupFile(const std::string& path);  // copies to path + ".BAK" when the file exists
bool ChangeToDirectory(const std::string& path);

// Whether a started program shares this program's process group or leads one of its own. A
// program that hands its work to a child and exits (a desktop opener such as xdg-open) can only
// be ended as a whole through a group of its own.
enum class ProcessGroup { Shared, Own };

struct ProcessRecord {
    pid_t pid = 0;
    ProcessGroup group = ProcessGroup::Shared;
};
// Starts program with the argument vector (no shell). idle = lowest scheduling priority.
bool RunProgram(const std::string& program, const std::vector<std::string>& args, bool idle,
                ProcessRecord& record, ProcessGroup group = ProcessGroup::Shared);
// Ends the recorded program (SIGTERM, SIGKILL after half a second) and clears the record. A
// program that leads its own group is ended with everything still in that group, also when it
// has itself already exited. Every wait is bounded.
void KillProgram(ProcessRecord& record);
// Runs the configured power-off command (argument vector, no shell); empty does nothing. Waits
// for the command to end, at most `wait`, so that it is not stopped with the program; a command
// that fails is reported on the console.
inline constexpr std::chrono::milliseconds kPowerOffWait{10000};
void PowerOffWindows();
void PowerOffWindows(std::chrono::milliseconds wait);
bool IsWow64();
std::string SystemErrorText(int code);
