#pragma once
// The PC information report written to the log at start-up: operating system, memory, disks and
// processor between two banner lines, each block one log entry with code 0, so a log sent in
// from the field tells on which machine it was made. PcInfo holds what was found; anything not
// found stays empty and its line shows no value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PcInfoSources;

enum class PcDriveType { Unknown, NoRootDirectory, Removable, Fixed, Remote, CdRom, RamDisk, Invalid };
const char* DriveTypeText(PcDriveType type);  // "Fixed." ...

// Architecture numbers of the report (the OEM number shows the same number).
inline constexpr int kArchitectureIntel = 0;
inline constexpr int kArchitectureUnknown = 0xFFFF;
const char* ArchitectureName(int architecture);  // "PROCESSOR_ARCHITECTURE_INTEL" ...

struct PcDisk {
    std::string mountPoint;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    PcDriveType type = PcDriveType::Unknown;
};

struct PcInfo {
    // Operating system.
    bool system64 = false;
    std::optional<long long> majorVersion;  // kernel release "6.1.0-18-amd64": 6
    std::optional<long long> minorVersion;  // 1
    std::optional<long long> build;         // 0 (the patch level)
    std::string osName;                     // "Debian GNU/Linux 12 (bookworm)"
    std::string platform;                   // kernel name, "Linux"
    std::string servicePack;                // kernel release and build text
    std::string productSuite;               // the edition (os-release VARIANT); no line when empty

    // Memory, in bytes.
    std::optional<uint64_t> memoryTotal, memoryAvailable;
    std::optional<uint64_t> swapTotal, swapAvailable;
    std::optional<uint64_t> virtualTotal, virtualAvailable;

    // Mounted file systems, in mount order.
    std::vector<PcDisk> disks;

    // Processor (the first one the system lists).
    int architecture = kArchitectureUnknown;
    std::string vendor;
    std::optional<uint64_t> activeMask;
    std::optional<long long> processorCount;
    std::optional<int> processorType;  // 86 (the 386), 486, 586: x86 family 3, 4, 5 and later
    std::optional<int> family, model, stepping;
    std::string processorName;
    std::string speedMhz;  // "2995"; empty = "N/A"
    std::optional<long long> pageSize;
};

// The six log entries: start banner, the four blocks (lines ending in CR LF, a blank line
// last), end banner.
std::vector<std::string> PcInfoReportEntries(const PcInfo& info);

// Reads this machine and logs the report; nothing in it can stop the program.
void WritePcInfoReport();
void WritePcInfoReport(const PcInfoSources& sources);
