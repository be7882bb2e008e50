#include "Common/app/PcInfoReport.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNumberUnit.h"

#include <fstream>
#include <mntent.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Mb(double bytes) { return FormatFixed(bytes / 1024000.0, 10, 3); }

std::string ReadKeyFromFile(const char* path, const std::string& key, char separator) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        size_t pos = line.find(separator);
        if (pos == std::string::npos) continue;
        std::string value = line.substr(pos + 1);
        size_t first = value.find_first_not_of(" \t\"");
        size_t last = value.find_last_not_of(" \t\"\r");
        return first == std::string::npos ? std::string{} : value.substr(first, last - first + 1);
    }
    return {};
}

double MemInfoBytes(const std::string& key) {
    std::string text = ReadKeyFromFile("/proc/meminfo", key + ":", ':');
    return std::atof(text.c_str()) * 1024.0;  // values are in kB
}

std::string OsBlock() {
    utsname names{};
    uname(&names);
    std::ostringstream out;
    out << ".......  O/S INFO .......\r\n";
    out << "  O/S Bits      : " << (sizeof(void*) == 8 ? "64" : "32") << "\r\n";
    out << "  O/S Name      : " << ReadKeyFromFile("/etc/os-release", "PRETTY_NAME", '=') << "\r\n";
    out << "  Build         : " << names.sysname << " " << names.release << "\r\n";
    out << "  Platform ID   : " << names.version << "\r\n";
    out << "\r\n";
    return out.str();
}

std::string MemoryBlock() {
    std::ostringstream out;
    out << ".......  PC MEMORY INFO .......\r\n";
    out << "  Memory (Total)              : " << Mb(MemInfoBytes("MemTotal")) << " MB \r\n";
    out << "  Memory (Available)          : " << Mb(MemInfoBytes("MemAvailable")) << " MB \r\n";
    out << "  Page(Swap)File (Total)      : " << Mb(MemInfoBytes("SwapTotal")) << " MB \r\n";
    out << "  Page(Swap)File (Available)  : " << Mb(MemInfoBytes("SwapFree")) << " MB \r\n";
    out << "  Virtual Memory (Total)      : " << Mb(MemInfoBytes("CommitLimit")) << " MB \r\n";
    out << "  Virtual Memory (Available)  : " << Mb(MemInfoBytes("CommitLimit") - MemInfoBytes("Committed_AS"))
        << " MB \r\n";
    out << "\r\n";
    return out.str();
}

std::string DiskBlock() {
    std::ostringstream out;
    out << ".......  DISK INFO .......\r\n";
    int count = 0;
    std::set<std::string> seen;
    if (FILE* mounts = setmntent("/proc/mounts", "r")) {
        while (mntent* entry = getmntent(mounts)) {
            std::string device = entry->mnt_fsname;
            if (device.rfind("/dev/", 0) != 0 || !seen.insert(device).second) continue;
            struct statvfs fs {};
            if (statvfs(entry->mnt_dir, &fs) != 0) continue;
            ++count;
            double total = static_cast<double>(fs.f_blocks) * fs.f_frsize;
            double available = static_cast<double>(fs.f_bavail) * fs.f_frsize;
            out << "Disk " << entry->mnt_dir << "\r\n";
            out << "  Total Space : " << Mb(total) << " MBytes \r\n";
            out << "  Free Space  : " << Mb(available) << " MBytes \r\n";
            out << "    Drive Type  : " << entry->mnt_type << "\r\n";
            out << "\r\n";
        }
        endmntent(mounts);
    }
    out << "  Number of Drives : " << FormatFixed(count, 3, 0) << "\r\n\r\n";
    return out.str();
}

std::string CpuBlock() {
    utsname names{};
    uname(&names);
    std::ostringstream out;
    out << ".......  CPU INFO .......\r\n";
    out << "  Architecture                : " << names.machine << "\r\n";
    out << "  OEM ID (vendor)             : " << ReadKeyFromFile("/proc/cpuinfo", "vendor_id", ':') << "\r\n";
    out << "  Number of processors        : " << FormatFixed(std::thread::hardware_concurrency(), 2, 0) << "\r\n";
    out << "  Processor name              : " << ReadKeyFromFile("/proc/cpuinfo", "model name", ':') << "\r\n";
    std::string mhz = ReadKeyFromFile("/proc/cpuinfo", "cpu MHz", ':');
    out << "  Speed (registry)            : " << (mhz.empty() ? std::string("N/A") : mhz + " MHz") << "\r\n";
    out << "  Page size (KBytes)          : " << FormatFixed(sysconf(_SC_PAGESIZE) / 1024.0, 3, 0) << "\r\n";
    out << "\r\n";
    return out.str();
}

}  // namespace

void WritePcInfoReport() {
    LogInfo(">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<", 0);
    LogInfo(OsBlock(), 0);
    LogInfo(MemoryBlock(), 0);
    LogInfo(DiskBlock(), 0);
    LogInfo(CpuBlock(), 0);
    LogInfo(">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<", 0);
}
