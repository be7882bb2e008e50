#pragma once
// What the storm tool reads about a running program from outside: its resident memory and CPU
// time (/proc/<pid>), whether it still runs, and the lines in the logs of its program folder
// (ErrorLogs/*.Log), so that the lines written during a stretch of time can be shown.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessFigures {
    bool running = false;
    long rssKb = -1;          // VmRSS
    double cpuSeconds = -1;   // user + system
};
ProcessFigures ReadProcessFigures(pid_t pid);

// The log files of a program folder and how far each had been read.
class LogWatch {
public:
    explicit LogWatch(std::string programFolder) : folder_(std::move(programFolder)) {}
    // From now on, count what is added.
    void Mark();
    // Lines added since Mark (a file truncated meanwhile counts from its start); up to `keep`
    // of them are returned in `sample`.
    long LinesSinceMark(std::vector<std::string>* sample = nullptr, size_t keep = 0) const;

private:
    std::vector<std::string> Files() const;
    std::string folder_;
    std::vector<std::pair<std::string, long long>> marks_;  // file, size at the mark
};
