/*
 * Fills a PcInfo from the system's text files and a few system calls. ReadPcInfo is the entry: it
 * gets the kernel names and processor counts from the callbacks in PcInfoSources, then hands them
 * and the file paths to the readers for operating system, memory, disks and processor. The text
 * files for all but the disks go through ReadSource into a string, then into a map of keys and
 * values, from which LeadingNumber makes optional numbers. A file that cannot be opened ends only
 * its own reader, and what the others find is kept.
 */
#include "Common/app/PcInfoReader.h"

#include "Common/app/PcDiskReader.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Equals 512 of the blocks ReadSource reads, so a longer file is cut there and still counts as
// read.
constexpr std::streamsize kMaxSourceSize = 4 * 1024 * 1024;

bool ReadSource(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.clear();
    char block[8192];
    // Reads until the stream ends instead of asking for the size first, because files under /proc
    // report a size of 0.
    while (in && static_cast<std::streamsize>(text.size()) < kMaxSourceSize) {
        in.read(block, sizeof block);
        // The last read usually comes up short and sets the fail state, yet gcount() still gives
        // the bytes it delivered.
        text.append(block, static_cast<size_t>(in.gcount()));
    }
    return true;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "name : value" or "name: value" lines; only the first block (up to a blank line) when asked.
std::map<std::string, std::string> ColonPairs(const std::string& text, bool firstBlockOnly)
{
    std::map<std::string, std::string> pairs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            // Blank lines before the first pair do not end the block.
            if (firstBlockOnly && !pairs.empty()) {
                break;
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // The first colon splits the line, so a value may contain colons itself. emplace keeps the
        // first value when a key comes again.
        pairs.emplace(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return pairs;
}

template <typename T>
std::optional<T> LeadingNumber(const std::string& text)
{
    T value{};
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Parsing stops at the first character that does not fit, so "16318480 kB" gives 16318480.
    // Leading blanks are not skipped, so the text must be trimmed already; a number too large for
    // T gives no value.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin) {
        return std::nullopt;
    }
    return value;
}

// os-release values: KEY=value, KEY="value with \"escapes\"" or KEY='value'.
std::map<std::string, std::string> OsReleasePairs(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            value = value.substr(1, value.size() - 2);
        } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                // The bound keeps the closing quote from being taken as an escaped character. The
                // value "a\"b" becomes a"b.
                if (value[i] == '\\' && i + 2 < value.size()) {
                    ++i;
                }
                plain += value[i];
            }
            value = plain;
        }
        // Unlike ColonPairs, a later line with the same key replaces the earlier one.
        pairs[line.substr(0, equals)] = value;
    }
    return pairs;
}

std::string Value(const std::map<std::string, std::string>& pairs, const std::string& key)
{
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

bool MachineIs64Bit(const std::string& machine)
{
    for (const char* name : {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64",
                             "alpha", "ia64", "sparc64", "loongarch64"}) {
        if (machine == name) {
            return true;
        }
    }
    return false;
}

// A meminfo amount ("16318480 kB") in bytes.
std::optional<uint64_t> MemInfoBytes(const std::map<std::string, std::string>& pairs, const std::string& key)
{
    // A missing key reads as empty text and so gives no value, which keeps "unknown" apart from an
    // amount of 0.
    const std::optional<uint64_t> amount = LeadingNumber<uint64_t>(Value(pairs, key));
    if (!amount) {
        return std::nullopt;
    }
    // "16318480 kB" gives 16318480 * 1024 = 16710123520 bytes; without the unit the number is
    // taken as bytes.
    return *amount * (Value(pairs, key).find("kB") != std::string::npos ? 1024 : 1);
}

}  // namespace

KernelNames ReadKernelNames()
{
    utsname names{};
    if (::uname(&names) != 0) {
        return KernelNames{};
    }
    return KernelNames{names.sysname, names.release, names.version, names.machine};
}

ProcessorCounts ReadProcessorCounts()
{
    ProcessorCounts counts;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread. If the call fails, activeMask is left unset by this
    // function.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        uint64_t mask = 0;
        for (int cpu = 0; cpu < 64; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                // Processors 0 and 2 give binary 101, that is 5. The 1 must be 64 bits wide, as
                // shifting an int that far is undefined. Processors from 64 on have no bit here,
                // though the count below includes them.
                mask |= uint64_t{1} << cpu;
            }
        }
        counts.activeMask = mask;
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it has no answer, which must not be stored as a count.
    if (processors > 0) {
        counts.processors = processors;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize > 0) {
        counts.pageSize = pageSize;
    }
    return counts;
}

bool StatvfsDiskSpace(const std::string& mountPoint, DiskSpace& space)
{
    struct statvfs fs {};
    if (::statvfs(mountPoint.c_str(), &fs) != 0) {
        return false;
    }
    // statvfs counts its blocks in f_frsize units; f_bsize stands in when a file system leaves
    // that at 0.
    const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    space.totalBytes = static_cast<uint64_t>(fs.f_blocks) * unit;
    // f_bfree includes the blocks reserved for the superuser, so this can be more than an ordinary
    // user may fill.
    space.freeBytes = static_cast<uint64_t>(fs.f_bfree) * unit;
    return true;
}

int ArchitectureOfMachine(const std::string& machine)
{
    if (machine == "x86_64" || machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
        return kArchitectureIntel;
    }
    // Matching the prefix also takes in variants such as "mipsel" and "mips64"; the same goes for
    // "ppc64le" further down.
    if (StartsWith(machine, "mips")) {
        return 1;
    }
    if (machine == "alpha") {
        return 2;
    }
    if (StartsWith(machine, "ppc") || StartsWith(machine, "powerpc")) {
        return 3;
    }
    if (StartsWith(machine, "sh")) {
        return 4;
    }
    // "aarch64" needs a test of its own because it does not start with "arm", while "arm64" does.
    if (StartsWith(machine, "arm") || machine == "aarch64") {
        return 5;
    }
    if (machine == "ia64") {
        return 6;
    }
    return kArchitectureUnknown;
}

void ReadOsInfo(const PcInfoSources& sources, const KernelNames& kernel, PcInfo& info)
{
    // A program with 8-byte pointers proves a 64-bit system by itself; the machine name matters
    // when a 32-bit build runs on a 64-bit kernel.
    info.system64 = sizeof(void*) == 8 || MachineIs64Bit(kernel.machine);
    // "6.1.0-18-amd64": major, minor and patch level.
    std::istringstream release(kernel.release);
    std::string part;
    // Splitting at the dots gives "6", "1" and "0-18-amd64", whose leading numbers are 6, 1 and 0.
    // The first part without a number ends the loop, so later parts never move up into its place.
    std::optional<long long>* parts[] = {&info.majorVersion, &info.minorVersion, &info.build};
    for (std::optional<long long>* field : parts) {
        if (!std::getline(release, part, '.')) {
            break;
        }
        *field = LeadingNumber<long long>(part);
        if (!*field) {
            break;
        }
    }
    info.platform = kernel.sysname;
    info.servicePack = Trim(kernel.release + " " + kernel.version);

    std::string text;
    // The fallback is tried only when the first file cannot be opened, not when it is empty or
    // lacks a name.
    if (!ReadSource(sources.osRelease, text) && !ReadSource(sources.osReleaseFallback, text)) {
        return;
    }
    const std::map<std::string, std::string> os = OsReleasePairs(text);
    info.osName = Value(os, "PRETTY_NAME");
    if (info.osName.empty()) {
        info.osName = Trim(Value(os, "NAME") + " " + Value(os, "VERSION"));
    }
    info.productSuite = Value(os, "VARIANT");
}

void ReadMemoryInfo(const std::string& memInfoPath, PcInfo& info)
{
    std::string text;
    if (!ReadSource(memInfoPath, text)) {
        return;
    }
    const std::map<std::string, std::string> memory = ColonPairs(text, false);
    info.memoryTotal = MemInfoBytes(memory, "MemTotal");
    info.memoryAvailable = MemInfoBytes(memory, "MemAvailable");
    info.swapTotal = MemInfoBytes(memory, "SwapTotal");
    info.swapAvailable = MemInfoBytes(memory, "SwapFree");
    // What can be committed (RAM and swap under the overcommit limit) and what of it is left.
    info.virtualTotal = MemInfoBytes(memory, "CommitLimit");
    const std::optional<uint64_t> committed = MemInfoBytes(memory, "Committed_AS");
    if (info.virtualTotal && committed) {
        // Committed memory can exceed the limit, and the unsigned subtraction would then wrap to a
        // huge amount. A limit of 8 GB with 10 GB committed gives 0.
        info.virtualAvailable = *info.virtualTotal > *committed ? *info.virtualTotal - *committed : 0;
    }
}

void ReadCpuInfo(const std::string& cpuInfoPath, const KernelNames& kernel, const ProcessorCounts& counts,
                 PcInfo& info)
{
    info.architecture = ArchitectureOfMachine(kernel.machine);
    info.activeMask = counts.activeMask;
    info.processorCount = counts.processors;
    info.pageSize = counts.pageSize;

    std::string text;
    if (!ReadSource(cpuInfoPath, text)) {
        return;
    }
    // cpuinfo repeats a block for each processor, so only the first one is described.
    const std::map<std::string, std::string> cpu = ColonPairs(text, true);
    info.vendor = Value(cpu, "vendor_id");
    info.processorName = Value(cpu, "model name");
    // "2893.202" is rounded to "2893"; without a readable number speedMhz is not touched.
    if (const std::optional<double> mhz = LeadingNumber<double>(Value(cpu, "cpu MHz"))) {
        info.speedMhz = std::to_string(std::llround(*mhz));
    }
    if (info.architecture == kArchitectureIntel) {
        info.family = LeadingNumber<int>(Value(cpu, "cpu family"));
        info.model = LeadingNumber<int>(Value(cpu, "model"));
        info.stepping = LeadingNumber<int>(Value(cpu, "stepping"));
        if (info.family) {
            // Family 6 gives 586, as does every family from 5 up; family 4 gives 486 and anything
            // lower 86.
            info.processorType = *info.family >= 5 ? 586 : (*info.family == 4 ? 486 : 86);
        }
    }
}

PcInfo ReadPcInfo(const PcInfoSources& sources)
{
    PcInfo info;
    // A callback that is not set yields empty names instead of being called; the counts below work
    // the same way.
    const KernelNames kernel = sources.kernel ? sources.kernel() : KernelNames{};
    const ProcessorCounts counts = sources.counts ? sources.counts() : ProcessorCounts{};
    ReadOsInfo(sources, kernel, info);
    ReadMemoryInfo(sources.memInfo, info);
    // This step can hold up the report for as long as sources.diskWait when a mount does not
    // answer.
    info.disks = ReadDisks(sources);
    ReadCpuInfo(sources.cpuInfo, kernel, counts, info);
    return info;
}
