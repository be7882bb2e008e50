/*
 * Supplies the surroundings a network test runs in: a Qt event loop that can be pumped with a time
 * limit, settings with two distinct UDP ports on loopback, and an error log in a temporary folder.
 * The log helpers change process-wide state, namely StartDirectory and the current directory, and
 * put it back when they are destroyed. Objects that overlap must therefore be destroyed in reverse
 * order of creation, as nested scopes do.
 */
#include "tests/net/NetTestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"

void EnsureApp() {
    static int argc = 1;
    static char name[] = "net_tests";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, which is why these are static too. An
    // application that already exists is left in use.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    EnsureApp();
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        const qint64 left = timeoutMs - clock.elapsed();
        // One last look, so a condition that came true just as the time ran out still counts.
        if (left <= 0) return pred();
        // Wait for the next event, at most 20 ms, then look again.
        QEventLoop loop;
        // This timer ends the loop, so pred is looked at again after about 20 ms, or sooner near
        // the deadline: with 5 ms left it fires after 5.
        QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved; 0 means that a step failed.
uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

PlatformConfig LoopbackConfig() {
    PlatformConfig config;
    config.BroadcastAddress = "127.255.255.255";
    config.StatusPort = FreeUdpPort();
    // The status port has already been released, so the kernel may hand out the same number again.
    do {
        config.CommandPort = FreeUdpPort();
    } while (config.CommandPort == config.StatusPort);
    config.AllowedRemotes.clear();
    config.PowerOffCommand = "/bin/true";
    return config;
}

CapturedLog::CapturedLog() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/tarn_net_log_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/ErrorLogs");
    previousStart_ = StartDirectory;
    previousCwd_ = std::filesystem::current_path().string();
    // The log folder is found from the current directory, which becomes StartDirectory.
    std::filesystem::current_path(dir_);
    StartErrorLog("1.49", "NetTests.Log", "/ErrorLogs/", "NetTests.Log");
}

CapturedLog::~CapturedLog() {
    // The log is closed and the folder left before the folder is deleted.
    EndErrorLog();
    std::error_code ignored;
    std::filesystem::current_path(previousCwd_, ignored);
    StartDirectory = previousStart_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string CapturedLog::Text() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/ErrorLogs")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

bool CapturedLog::HasLine(const std::string& text, int code) const {
    char prefix[16];
    // Codes are padded to six digits, so 42 is looked for as 000042, and only at the start of a
    // line.
    std::snprintf(prefix, sizeof prefix, "%06d", code);
    std::istringstream lines(Text());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos) return true;
    }
    return false;
}

ScopedStartDirectory::ScopedStartDirectory(const std::string& dir)
    : previousStart_(StartDirectory), previousCwd_(std::filesystem::current_path().string()) {
    StartDirectory = dir;
}

ScopedStartDirectory::~ScopedStartDirectory() {
    StartDirectory = previousStart_;
    std::error_code ignored;
    std::filesystem::current_path(previousCwd_, ignored);
}
