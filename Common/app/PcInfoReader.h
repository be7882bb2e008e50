#pragma once
// Where the PC report finds the machine on Linux: /etc/os-release and uname for the operating
// system, /proc/meminfo for memory, the mount table with statvfs for the disks, /proc/cpuinfo,
// the affinity mask and sysconf for the processor. Every source is a path or a function, so
// tests read fixture files instead of the machine. A source that is missing or unreadable
// leaves its values empty.
#include "Common/app/PcInfoReport.h"

#include <chrono>
#include <functional>
#include <string>

struct KernelNames {
    std::string sysname;  // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    std::string machine;  // "x86_64"
};
KernelNames ReadKernelNames();  // uname; empty names when it fails

struct ProcessorCounts {
    std::optional<uint64_t> activeMask;  // processors 0..63 this process may run on
    std::optional<long long> processors;
    std::optional<long long> pageSize;
};
ProcessorCounts ReadProcessorCounts();  // sched_getaffinity and sysconf

struct DiskSpace {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};
// Size and free space of the file system mounted at the path; false when it does not answer.
using DiskSpaceQuery = std::function<bool(const std::string& mountPoint, DiskSpace& space)>;
bool StatvfsDiskSpace(const std::string& mountPoint, DiskSpace& space);

struct PcInfoSources {
    std::string osRelease = "/etc/os-release";
    std::string osReleaseFallback = "/usr/lib/os-release";
    std::string memInfo = "/proc/meminfo";
    std::string cpuInfo = "/proc/cpuinfo";
    std::string mountInfo = "/proc/self/mountinfo";
    std::string fileSystems = "/proc/filesystems";
    std::string sysDevBlock = "/sys/dev/block";  // MAJ:MIN -> the device's sysfs folder
    std::function<KernelNames()> kernel = ReadKernelNames;
    std::function<ProcessorCounts()> counts = ReadProcessorCounts;
    DiskSpaceQuery diskSpace = StatvfsDiskSpace;
    // All disks are asked at once, each on its own thread; one that has not answered within this
    // time (a network mount whose server is gone) is left out of the report.
    std::chrono::milliseconds diskWait{1000};
};

PcInfo ReadPcInfo(const PcInfoSources& sources);

// The parts, for the reader and its tests.
void ReadOsInfo(const PcInfoSources& sources, const KernelNames& kernel, PcInfo& info);
void ReadMemoryInfo(const std::string& memInfoPath, PcInfo& info);
void ReadCpuInfo(const std::string& cpuInfoPath, const KernelNames& kernel, const ProcessorCounts& counts,
                 PcInfo& info);
int ArchitectureOfMachine(const std::string& machine);  // uname machine -> architecture number
