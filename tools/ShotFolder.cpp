/*
 * Builds a temporary program tree with two profile files and deletes it again at destruction.
 * Prepare has to run first, because it sets the path that WriteFile and Remove work on: it makes
 * the tree, picks two UDP ports, then writes the profiles that name them. A failing step leaves
 * its reason in error_, and what was already made stays until Remove runs.
 */
#include "tools/ShotFolder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

uint16_t FreeLoopbackUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t port = 0;
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reads back its choice.
    // The number is no longer held once the socket is closed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

ShotFolder::~ShotFolder() { Remove(); }

bool ShotFolder::Prepare() {
    char pattern[] = "/tmp/tarnshots.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = std::string("cannot create a folder in /tmp: ") + std::strerror(errno);
        return false;
    }
    path_ = pattern;
    std::error_code failure;
    for (const char* sub : {"Config", "ErrorLogs", "Setup", "DriverTools"}) {
        // A false return alone can also mean that the folder was already there, so only a set
        // error code counts as failure.
        if (!std::filesystem::create_directories(path_ + "/" + sub, failure) && failure) {
            error_ = "cannot create " + path_ + "/" + sub + ": " + failure.message();
            return false;
        }
    }
    // Two different ports: the second is taken while the first is still known.
    const uint16_t statusPort = FreeLoopbackUdpPort();
    uint16_t commandPort = FreeLoopbackUdpPort();
    // The first socket is closed by now, so the kernel may hand out the same number again; after
    // eight more draws an equal pair is refused below.
    for (int attempt = 0; attempt < 8 && commandPort == statusPort; ++attempt) commandPort = FreeLoopbackUdpPort();
    if (statusPort == 0 || commandPort == 0 || statusPort == commandPort) {
        error_ = "no free UDP ports on loopback";
        return false;
    }
    statusPort_ = statusPort;
    commandPort_ = commandPort;
    // Profile files are written with CR LF line ends, as the programs write them.
    const std::string platform = "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n"
                                 "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" +
                                 std::to_string(statusPort) + "\r\nCommandPort=" + std::to_string(commandPort) +
                                 "\r\n[System]\r\nBeep=NO\r\nPowerOffCommand=\r\nLockDir=" + path_ + "\r\n";
    return WriteFile("Config/Platform.cfg", platform) &&
           WriteFile("Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=NO\r\n");
}

bool ShotFolder::WriteFile(const std::string& relative, const std::string& text) {
    const std::string path = path_ + "/" + relative;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test below also sees a write that fails late, as well as
    // a failed open.
    out.close();
    if (!out) {
        error_ = "cannot write " + path;
        return false;
    }
    return true;
}

void ShotFolder::Remove() {
    // An empty path means there is no folder yet or it is already removed, so a second call does
    // nothing.
    if (keep_ || path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}
