#pragma once
// File, process and system helpers.
#include <string>
#include <sys/types.h>
#include <vector>

bool PathExists(const std::string& path);
bool FileCanBeOpened(const std::string& path);
bool CopyFileBinary(const std::string& from, const std::string& to);
void BackupFile(const std::string& path);  // copies to path + ".BAK" when the file exists
bool ChangeToDirectory(const std::string& path);

struct ProcessRecord {
    pid_t pid = 0;
};
// Starts program with the argument vector (no shell). idle = lowest scheduling priority.
bool RunProgram(const std::string& program, const std::vector<std::string>& args, bool idle,
                ProcessRecord& record);
void KillProgram(ProcessRecord& record);
// Runs the configured power-off command (argument vector, no shell); empty does nothing.
void PowerOffWindows();
bool IsWow64();
std::string SystemErrorText(int code);
