/*
 * Reads a process's state, CPU time and resident memory from /proc, and counts the lines appended
 * to the log files of a folder. ReadProcessFigures leaves the struct's defaults (not running, -1)
 * where it can get nothing. LogWatch stores file sizes in Mark and reads from those offsets in
 * LinesSinceMark, which leaves the marks alone, so repeated counts start at the same point until
 * the next Mark.
 */
#include "tools/storm/StormProbe.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

ProcessFigures ReadProcessFigures(pid_t pid)
{
    ProcessFigures f;
    // Signal 0 delivers nothing and just tests that the process can be signalled; a pid of 0 or
    // below would address more than one process.
    if (pid <= 0 || ::kill(pid, 0) != 0) return f;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // A zombie has ended though it can still be signalled.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return f;
    // The name in parentheses may itself hold spaces and brackets, so the fields are counted after
    // the last bracket: "42 (my app) S 1" leaves "S 1".
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    fields >> state;
    f.running = state != "Z" && state != "X";
    std::string skip;
    for (int i = 0; i < 10; ++i) fields >> skip;  // ppid .. cmajflt
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    f.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::stol(line.substr(6));
    }
    return f;
}

std::vector<std::string> LogWatch::Files() const
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder_ + "/ErrorLogs", error)) {
        if (item.is_regular_file() && item.path().extension() == ".Log") files.push_back(item.path().string());
    }
    return files;
}

void LogWatch::Mark()
{
    marks_.clear();
    for (const std::string& file : Files()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        marks_.emplace_back(file, error ? 0 : static_cast<long long>(size));
    }
}

long LogWatch::LinesSinceMark(std::vector<std::string>* sample, size_t keep) const
{
    long lines = 0;
    for (const std::string& file : Files()) {
        // A file that appeared after Mark has no entry and counts from its start.
        long long from = 0;
        for (const auto& [name, size] : marks_) {
            if (name == file) from = size;
        }
        std::ifstream in(file, std::ios::binary);
        in.seekg(0, std::ios::end);
        if (static_cast<long long>(in.tellg()) < from) from = 0;
        in.seekg(from);
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (sample && sample->size() < keep) sample->push_back(line);
        }
    }
    return lines;
}
