#pragma once
// A temporary program folder for tests: Config/, ErrorLogs/, Setup/ under a fresh directory that
// becomes the current directory and StartDirectory; Config/Platform.cfg points at emulated
// cards, loopback addresses, free UDP ports, a private lock folder and a silent speaker.
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/FreePort.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramState.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarntest {

// A UDP port that was free a moment ago on loopback.
inline uint16_t FreeUdpPort()
{
    return FreeLoopbackPort(SOCK_DGRAM);
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The lines of a log file without their code and time stamp columns, as (code, text).
struct LogLine {
    int code = 0;
    std::string text;
};
inline std::vector<LogLine> ReadLogLines(const std::string& path)
{
    std::vector<LogLine> lines;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "%06d  DDD:HH:MM:SS.ssssss  text"
        if (line.size() < 29 || line[6] != ' ' || line[7] != ' ') continue;
        LogLine entry;
        entry.code = std::atoi(line.substr(0, 6).c_str());
        entry.text = line.substr(29);
        lines.push_back(entry);
    }
    return lines;
}
inline int CountLines(const std::vector<LogLine>& lines, const std::string& text)
{
    int count = 0;
    for (const LogLine& line : lines) count += line.text == text;
    return count;
}
inline int FindLine(const std::vector<LogLine>& lines, const std::string& text, int from = 0)
{
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
        if (lines[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

// Pumps the event loop until done() or the deadline passes.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(1000);
    }
    return true;
}

class TestFolder {
public:
    explicit TestFolder(const std::string& powerOffCommand = "")
    {
        char pattern[] = "/tmp/tarntest.XXXXXX";
        path = ::mkdtemp(pattern);
        for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(path + "/" + sub);
        statusPort = FreeUdpPort();
        commandPort = FreeUdpPort();
        WriteText(path + "/Config/Platform.cfg",
                  "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n"
                  "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" + std::to_string(statusPort) +
                      "\r\nCommandPort=" + std::to_string(commandPort) +
                      "\r\n"
                      "[System]\r\nBeep=NO\r\nLockDir=" +
                      path + "\r\nPowerOffCommand=" + powerOffCommand + "\r\n");
        if (::chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
        StartDirectory = path;
        ResetProgramWideState();
        ReloadPlatformConfig();
    }
    ~TestFolder()
    {
        if (TheErrorLog) EndErrorLog();
        ResetProgramWideState();
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) && std::string(cwd) == path && ::chdir("/tmp") != 0) {}
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Config(const std::string& name) const { return path + "/Config/" + name; }

    std::string path;
    uint16_t statusPort = 0;
    uint16_t commandPort = 0;
};

// One QApplication for the whole test executable, on the offscreen platform.
using QtEnvironment = OffscreenApplication<QApplication>;

}  // namespace tarntest
