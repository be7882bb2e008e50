/*
 * Turns a PcInfo into the text of the PC report and sends it to the log. WritePcInfoReport reads
 * the machine through ReadPcInfo, PcInfoReportEntries lays the result out in blocks, and LogInfo
 * gets the blocks one by one. The block functions share small formatting helpers that turn an
 * empty optional into empty text, so a label keeps its place when its value is unknown. Reading
 * and formatting finish before the first entry is logged, so a failure there leaves no half
 * report.
 */
#include "Common/app/PcInfoReport.h"

#include "Common/app/PcInfoReader.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNumberUnit.h"

#include <cstdio>

namespace {

constexpr const char* kEndOfLine = "\r\n";

// The width is applied only to a value that exists; an empty one gives an empty string with no
// padding. The cast to double is exact up to 2^53.
std::string Number(const std::optional<long long>& value, int width) {
    return value ? FormatFixed(static_cast<double>(*value), width, 0) : std::string();
}

// Unpadded, for numbers that stand inside running text such as the processor level.
std::string Number(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// "MB" here is bytes / 1024000.
std::string Megabytes(const std::optional<uint64_t>& bytes, const char* unit) {
    // The divisor fits neither MB nor MiB: 8 GiB, 8589934592 bytes, shows as 8388.608. The unit is
    // added only with a value, so an unknown size leaves no lone "MB" on its line.
    return bytes ? FormatFixed(static_cast<double>(*bytes) / 1024000.0, 10, 3) + unit : std::string();
}

// Upper-case hexadecimal, at least two digits, never cut: a mask of 16 processors is "FFFF".
std::string MaskText(uint64_t mask) {
    // A full 64-bit mask takes 16 digits and the terminator, so 24 bytes cannot cut it. Mask 5
    // gives "05".
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02llX", static_cast<unsigned long long>(mask));
    return buffer;
}

// A number outside the table gives the same empty text as a missing one.
std::string ProcessorTypeText(const std::optional<int>& type) {
    if (!type) {
        return std::string();
    }
    switch (*type) {
    case 86: return "Intel 386";
    case 486: return "Intel 486";
    case 586: return "Intel Pentium";
    case 601: return "PPC 601";
    case 603: return "PPC 603";
    case 604: return "PPC 604";
    case 620: return "PPC 620";
    case 860: return "Intel 860";
    case 2000: return "MIPS R2000";
    case 3000: return "MIPS R3000";
    case 4000: return "MIPS R4000";
    case 21064: return "ALPHA 21064";
    default: return std::string();
    }
}

std::string OsBlock(const PcInfo& info) {
    std::string out = ".......  O/S INFO .......\r\n";
    // system64 is a plain bool, so a PcInfo that was never filled shows 32 here instead of an
    // empty value.
    out += std::string("  O/S Bits      : ") + (info.system64 ? "64" : "32") + kEndOfLine;
    out += "  Major Version : " + Number(info.majorVersion, 5) + kEndOfLine;
    out += "  Minor Version : " + Number(info.minorVersion, 5) + kEndOfLine;
    out += "  O/S Name      : " + info.osName + kEndOfLine;
    out += "  Build         : " + Number(info.build, 9) + kEndOfLine;
    out += "  Platform ID   : " + info.platform + kEndOfLine;
    out += "  Service Pack  : " + info.servicePack + kEndOfLine;
    if (!info.productSuite.empty()) {
        out += "  Product Suite : " + info.productSuite + kEndOfLine;
    }
    out += kEndOfLine;
    return out;
}

std::string MemoryBlock(const PcInfo& info) {
    std::string out = ".......  PC MEMORY INFO .......\r\n";
    out += "  Memory (Total)              : " + Megabytes(info.memoryTotal, " MB ") + kEndOfLine;
    out += "  Memory (Available)          : " + Megabytes(info.memoryAvailable, " MB ") + kEndOfLine;
    out += "  Page(Swap)File (Total)      : " + Megabytes(info.swapTotal, " MB ") + kEndOfLine;
    out += "  Page(Swap)File (Available)  : " + Megabytes(info.swapAvailable, " MB ") + kEndOfLine;
    out += "  Virtual Memory (Total)      : " + Megabytes(info.virtualTotal, " MB ") + kEndOfLine;
    out += "  Virtual Memory (Available)  : " + Megabytes(info.virtualAvailable, " MB ") + kEndOfLine;
    out += kEndOfLine;
    return out;
}

std::string DiskBlock(const PcInfo& info) {
    std::string out = ".......  DISK INFO .......\r\n";
    // Disk sizes are not optional, so a size of zero is still printed as a number with its unit.
    // With no disks the block holds just its title and the count.
    for (const PcDisk& disk : info.disks) {
        out += "Disk " + disk.mountPoint + kEndOfLine;
        out += "  Total Space : " + Megabytes(disk.totalBytes, " MBytes ") + kEndOfLine;
        out += "  Free Space  : " + Megabytes(disk.freeBytes, " MBytes ") + kEndOfLine;
        out += std::string("    Drive Type  : ") + DriveTypeText(disk.type) + kEndOfLine;
        out += kEndOfLine;
    }
    out += "  Number of Drives : " + FormatFixed(static_cast<double>(info.disks.size()), 3, 0) + kEndOfLine;
    out += kEndOfLine;
    return out;
}

std::string CpuBlock(const PcInfo& info) {
    std::string out = ".......  CPU INFO .......\r\n";
    out += std::string("  Architecture                : ") + ArchitectureName(info.architecture) + kEndOfLine;
    // The architecture number follows a known vendor in brackets, as in "GenuineIntel (0)", and
    // stands alone otherwise. An unknown architecture gives 65535.
    const std::string oem = std::to_string(info.architecture);
    out +=
        "  OEM ID (vendor)             : " + (info.vendor.empty() ? oem : info.vendor + " (" + oem + ")") + kEndOfLine;
    out += "  Active processor mask       : " + (info.activeMask ? MaskText(*info.activeMask) : std::string()) +
           kEndOfLine;
    out += "  Number of processors        : " + Number(info.processorCount, 2) + kEndOfLine;
    out += "  Processor type              : " + ProcessorTypeText(info.processorType) + kEndOfLine;
    // Other architectures get no level line at all. On Intel the line stays, but its text needs
    // family, model and stepping together; one missing value empties it.
    if (info.architecture == kArchitectureIntel) {
        std::string level;
        if (info.family && info.model && info.stepping) {
            level = "x86 Family " + Number(info.family) + " Model " + Number(info.model) + " Stepping " +
                    Number(info.stepping);
        }
        out += "  Processor level             : " + level + kEndOfLine;
    }
    out += "  Processor name              : " + info.processorName + kEndOfLine;
    out += "  Speed (registry)            : " + (info.speedMhz.empty() ? std::string("N/A") : info.speedMhz + " MHz") +
           kEndOfLine;
    std::optional<long long> revision;
    // Packs the model into the high byte and the stepping into the low byte, then prints the
    // result in decimal. Model 158 (0x9E) with stepping 10 (0x0A) gives 0x9E0A, shown as 40458.
    // The masks keep a larger number from spilling into the other byte.
    if (info.architecture == kArchitectureIntel && info.model && info.stepping) {
        revision = (static_cast<long long>(*info.model & 0xFF) << 8) | (*info.stepping & 0xFF);
    }
    out += "  Processor Revision          : " + Number(revision, 9) + kEndOfLine;
    std::optional<long long> pageKBytes;
    if (info.pageSize) {
        // Whole division: 4096 bytes give 4, and a remainder would be dropped.
        pageKBytes = *info.pageSize / 1024;
    }
    out += "  Page size (KBytes)          : " + Number(pageKBytes, 3) + kEndOfLine;
    out += kEndOfLine;
    return out;
}

}  // namespace

// The switch has no default, so compilers that check enum switches can warn when a new type lacks
// its text. Invalid and values outside the enum both reach the last return.
const char* DriveTypeText(PcDriveType type) {
    switch (type) {
    case PcDriveType::Unknown: return "The drive type cannot be determined.";
    case PcDriveType::NoRootDirectory: return "The root directory does not exist.";
    case PcDriveType::Removable: return "Removable.";
    case PcDriveType::Fixed: return "Fixed.";
    case PcDriveType::Remote: return "Remote (network).";
    case PcDriveType::CdRom: return "CD-ROM.";
    case PcDriveType::RamDisk: return "RAM disk.";
    case PcDriveType::Invalid: break;
    }
    return "The drive type is not valid.";
}

// kArchitectureUnknown has no case of its own and reaches the default, like other numbers outside
// the table.
const char* ArchitectureName(int architecture) {
    switch (architecture) {
    case 0: return "PROCESSOR_ARCHITECTURE_INTEL";
    case 1: return "PROCESSOR_ARCHITECTURE_MIPS";
    case 2: return "PROCESSOR_ARCHITECTURE_ALPHA";
    case 3: return "PROCESSOR_ARCHITECTURE_PPC";
    case 4: return "PROCESSOR_ARCHITECTURE_SHX";
    case 5: return "PROCESSOR_ARCHITECTURE_ARM";
    case 6: return "PROCESSOR_ARCHITECTURE_IA64";
    case 7: return "PROCESSOR_ARCHITECTURE_ALPHA64";
    case 8: return "PROCESSOR_ARCHITECTURE_MSIL";
    default: return "PROCESSOR_ARCHITECTURE_UNKNOWN";
    }
}

// Works from info alone and reads nothing from the machine, so a PcInfo filled by hand is enough
// to check the text. The order of this list is the order in the log.
std::vector<std::string> PcInfoReportEntries(const PcInfo& info) {
    return {">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<",
            OsBlock(info),
            MemoryBlock(info),
            DiskBlock(info),
            CpuBlock(info),
            ">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<"};
}

// Default sources mean the real system paths and functions.
void WritePcInfoReport() { WritePcInfoReport(PcInfoSources{}); }

void WritePcInfoReport(const PcInfoSources& sources) {
    std::vector<std::string> entries;
    try {
        entries = PcInfoReportEntries(ReadPcInfo(sources));
    } catch (...) {
        // A report that cannot be made is left out; the program starts all the same.
        return;
    }
    for (const std::string& entry : entries) {
        LogInfo(entry, 0);
    }
}
