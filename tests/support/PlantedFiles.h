#pragma once
// Files planted where the programs expect their own: what a reader must refuse (a FIFO, a folder,
// a device, a socket, a file over the read bound, a symbolic link) and, for the writers, links to
// a file that must stay untouched. A watchdog unblocks a reader that waits on a planted FIFO, so
// a reader that would hang fails its test instead of hanging the suite.
#include "VexLibs/VexFileAccess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarntest {

enum class Planted { Fifo, Folder, Device, Socket, Oversized, Link };

struct PlantedCase {
    const char* name;
    Planted kind;
    const char* reason;  // what the refusal's log line says after the path
};

// Everything a reader refuses, with the reason its log line gives.
inline const std::vector<PlantedCase>& RefusedForReading()
{
    static const std::vector<PlantedCase> cases = {
        {"fifo", Planted::Fifo, "is not a regular file (a FIFO)"},
        {"folder", Planted::Folder, "is not a regular file (a directory)"},
        {"device", Planted::Device, "is not a regular file (a character device)"},
        {"socket", Planted::Socket, "is not a regular file (a socket)"},
        {"oversized", Planted::Oversized, "is larger than 1 MiB (1048577 bytes)"},
        {"link", Planted::Link, "is a symbolic link"},
    };
    return cases;
}

inline std::string PlantedText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Puts the kind of file at path; `content` is what a reader would take from the oversized file
// and from the file the link names. Returns an empty text, or why this machine cannot make it.
inline std::string Plant(Planted kind, const std::string& path, const std::string& content)
{
    switch (kind) {
    case Planted::Fifo: return ::mkfifo(path.c_str(), 0644) == 0 ? "" : std::string("mkfifo: ") + std::strerror(errno);
    case Planted::Folder: return ::mkdir(path.c_str(), 0755) == 0 ? "" : std::string("mkdir: ") + std::strerror(errno);
    case Planted::Device:
        // The null device: a reader that wrongly took it would read nothing, not hang or grow.
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                   ? ""
                   : std::string("a device node needs CAP_MKNOD: ") + std::strerror(errno);
    case Planted::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return "the path is too long for a socket";
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return made ? "" : std::string("socket: ") + std::strerror(errno);
    }
    case Planted::Oversized: {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        return ::truncate(path.c_str(), static_cast<off_t>(kMaxReadFileBytes + 1)) == 0 ? "" : "truncate failed";
    }
    case Planted::Link: {
        const std::string target = path + ".target";
        std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
        return ::symlink(target.c_str(), path.c_str()) == 0 ? "" : std::string("symlink: ") + std::strerror(errno);
    }
    }
    return "unknown kind";
}

// A file outside the program's folders that a planted link names: it must keep its text.
struct Victim {
    std::string path;
    std::string text = "victim: not the program's file\n";
    explicit Victim(const std::string& folder) : path(folder + "/victim.txt")
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    bool Untouched() const { return PlantedText(path) == text; }
};

inline bool IsLink(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

inline bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// While it lives, a reader blocked on the FIFO at path is set free after `limit`: the watchdog
// opens the FIFO for writing and closes it again, which ends a blocked open or read. Fired()
// tells the test that the reader had waited.
class FifoWatchdog {
public:
    FifoWatchdog(std::string path, std::chrono::milliseconds limit) : path_(std::move(path))
    {
        thread_ = std::thread([this, limit] {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!stop_) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        fired_ = true;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoWatchdog()
    {
        stop_ = true;
        thread_.join();
    }
    bool Fired() const { return fired_; }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace tarntest
