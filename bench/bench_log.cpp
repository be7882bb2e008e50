// Error log throughput: N lines through LogInfo against the same bytes written with one write()
// per line on a plain descriptor. Prints lines per second for both and their ratio.
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "bench/BenchFigures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    char pattern[] = "/tmp/bench_log.XXXXXX";
    // mkdtemp fills in the pattern in place, so the folder name is copied from it only afterwards.
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) {
        std::perror("temporary folder");
        return 1;
    }
    const std::string folder = pattern;
    const std::string text = "bitsync 2 status E0 reply 0x1F 0x00 0x3C lock FSP search";

    // Opening the log stays outside the timed span, as does opening the plain file below.
    StartErrorLog("1.49", "Bench.Log", "/ErrorLogs/", "Bench.Log");
    const auto logStart = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; ++i) {
        LogInfo(text, static_cast<int>(i & 3));
    }
    const double logSeconds = Seconds(std::chrono::steady_clock::now() - logStart);
    // The path is read before EndErrorLog, and stays empty when there is no log object. The clock
    // has already stopped, so ending the log is not part of the LogInfo figure.
    const std::string logPath = TheErrorLog != nullptr ? TheErrorLog->Path() : std::string();
    EndErrorLog();

    // The same line bytes, prepared the same way (one formatted line per call), one write() each.
    const std::string plainPath = folder + "/plain.Log";
    const int fd = ::open(plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("plain file");
        return 1;
    }
    char line[512];
    const auto plainStart = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; ++i) {
        // Formatting is inside the timed loop, so the plain side pays for it as well as for the
        // write. For i = 5 the line starts "000001  100:12:34:58.123456": 5 & 3 is 1 and 5 % 3
        // adds 2 to the seconds. The text is short enough that 512 bytes hold the whole line, so n
        // is its exact length.
        const int n = std::snprintf(line, sizeof line, "%06d  %03d:%02d:%02d:%09.6f  %s\r\n", static_cast<int>(i & 3),
                                    100, 12, 34, 56.123456 + static_cast<double>(i % 3), text.c_str());
        if (::write(fd, line, static_cast<size_t>(n)) != n) {
            std::perror("write");
            break;
        }
    }
    const double plainSeconds = Seconds(std::chrono::steady_clock::now() - plainStart);
    ::close(fd);

    const double logRate = static_cast<double>(lines) / logSeconds;
    const double plainRate = static_cast<double>(lines) / plainSeconds;
    std::printf("lines            : %ld\n", lines);
    std::printf("LogInfo          : %.0f lines/s (%s)\n", logRate, logPath.c_str());
    std::printf("plain write()    : %.0f lines/s\n", plainRate);
    std::printf("ratio LogInfo/plain: %.2f\n", logRate / plainRate);
    // Both rates share the line count, so the ratio is plain time over log time: 0.3 s plain
    // against 0.4 s logged gives 0.75, which meets the target.
    ReportFigure("bench_log", "LogInfo lines/s over plain write()", logRate / plainRate, "x", FigureBound::AtLeast,
                 0.5);

    const std::string command = "rm -rf '" + folder + "'";
    // The exit code tells whether the folder was removed; a missed target shows only in the FIGURE
    // line.
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
