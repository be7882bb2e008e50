#pragma once
// The process's own figures, as Prometheus client libraries expose them (process_cpu_seconds_total,
// process_resident_memory_bytes, process_virtual_memory_bytes, process_open_fds,
// process_max_fds, process_start_time_seconds), read from /proc at each scrape. A figure that
// cannot be read has no sample.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ProcessMetrics {
    std::optional<double> cpuSeconds;           // user + system
    std::optional<double> residentBytes;
    std::optional<double> virtualBytes;
    std::optional<double> startTimeSeconds;     // seconds since 1970-01-01 UTC
    std::optional<double> openFds;
    std::optional<double> maxFds;               // the soft limit
};

// What turns /proc/<pid>/stat's counts into seconds and bytes.
struct ProcClock {
    double ticksPerSecond = 100;  // sysconf(_SC_CLK_TCK)
    double pageBytes = 4096;      // sysconf(_SC_PAGESIZE)
    std::optional<double> bootTimeSeconds;  // "btime" of /proc/stat
};

// The CPU time, memory and start time of a /proc/<pid>/stat line. The command name in
// parentheses may hold blanks and parentheses itself, so the fields are counted from its last
// ")"; a line cut short leaves the fields it lacks empty.
ProcessMetrics ParseProcStat(std::string_view statText, const ProcClock& clock);
// "btime" of /proc/stat: when the PC booted, seconds since 1970.
std::optional<double> ParseBootTime(std::string_view procStatText);

// This process now. procRoot is "/proc" but for tests.
ProcessMetrics ReadProcessMetrics(const std::string& procRoot = "/proc");
