#pragma once
// What several benchmarks need around the programs they run: a free loopback UDP port for the
// programs' records, the files of a program folder written whole, the process's CPU time and
// peak memory, and percentiles of a series.
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace benchsupport {

// A UDP port on loopback that nothing uses at the moment (the kernel picks it).
inline uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A remote's program folder for a benchmark beside the fleet: Config, ErrorLogs and Setup in a
// fresh temporary folder, the network on loopback with free ports, the speaker silent, and a
// host list of the fleet's first hosts (127.0.0.2, 127.0.0.3, ...). platform: the settings
// file's text, which the caller writes (with sections of its own added where it needs them).
struct RemoteBenchFolder {
    std::string path;
    uint16_t statusPort = 0;
    uint16_t commandPort = 0;
    std::string platform;
};
inline RemoteBenchFolder MakeRemoteBenchFolder(int hosts) {
    RemoteBenchFolder made;
    char pattern[] = "/tmp/tarnbench.XXXXXX";
    made.path = ::mkdtemp(pattern);
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(made.path + "/" + sub);
    made.statusPort = FreeUdpPort();
    made.commandPort = FreeUdpPort();
    made.platform = "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" + std::to_string(made.statusPort) +
                    "\r\nCommandPort=" + std::to_string(made.commandPort) +
                    "\r\n[System]\r\nBeep=NO\r\nPowerOffCommand=\r\nLockDir=" + made.path + "\r\n";
    std::string hostList = "[CLIENT IP ADDRESSES]\r\n";
    for (int n = 0; n < hosts; ++n) hostList += "Client " + std::to_string(n) + "=127.0.0." + std::to_string(n + 2) + "\r\n";
    WriteFile(made.path + "/Config/RemHostList.host", hostList);
    return made;
}

// User and system CPU seconds of this process so far.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of this process, in kB; -1 when /proc cannot tell.
inline long PeakRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The p-quantile (0..1) of the values by rank; 0 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace benchsupport
