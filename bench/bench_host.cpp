// TarnHost's window on four emulated cards, shown on the offscreen platform, running its 250 ms
// loop for one minute (or argv[1] seconds): CPU time of that run, the peak resident memory and
// the cadence of its status records. Targets: at most 3% of one core and at most 80 MB, status
// records every 250 ms (99th percentile at most 280 ms). The cards are on the parallel port;
// then the same run, in a process of its own, with the four cards on RS-232 (in-process
// emulated cards on COM1..COM4; BENCH_RS232=1 runs only that), with the count of status
// requests each card got.
#include "HostApp/TarnHostMainUnit.h"
#include "Common/rs232/EmulatedSerialDevice.h"
#include "VexLibs/PlatformConfig.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"
#include "bench/BenchStatus.h"

#include <array>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

using benchsupport::WriteFile;

// The RS-232 run in a child process, so that its CPU time and memory are its own.
int RunRs232Child(char** argv) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("BENCH_RS232", "1", 1);
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    char pattern[] = "/tmp/tarnbench.XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(folder + "/" + sub);
    const bool rs232 = std::getenv("BENCH_RS232") != nullptr;
    WriteFile(folder + "/Config/Platform.cfg",
              std::string("[Devices]\r\nLptPort=emulated\r\n") +
                  "COM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n" +
                  "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=45328\r\n"
              "CommandPort=45072\r\n[System]\r\nBeep=NO\r\nPowerOffCommand=\r\nLockDir=" + folder + "\r\n");
    WriteFile(folder + "/Config/HostConfig.cfg",
              std::string("[Common Area]\r\nNum Bitsyncs=4\r\n") + (rs232 ? "gComVia232=YES\r\n" : ""));
    if (::chdir(folder.c_str()) != 0) return 1;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    const auto startWall = std::chrono::steady_clock::now();
    TBrioHostMainForm window;
    if (!window.FormCreate()) return 1;
    window.show();
    window.FormShow();
    const double startupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();

    // The view a newcomer sees: extended functions and history shown.
    if (std::getenv("BENCH_EXT")) {
        window.View().CheckBoxViewExtFunctions->setChecked(true);
        window.CheckBoxViewExtFunctionsClick();
    }

    const auto requests = [] {
        std::array<std::size_t, 4> counts{};
        for (int i = 0; i < 4; ++i) {
            emulatedserialcards::Instance().With(i, [&](emulatedseriallink& link) {
                counts[static_cast<std::size_t>(i)] = static_cast<std::size_t>(link.RequestsTaken());
            });
        }
        return counts;
    };
    benchstatus::StatusTimer status(45328);
    const auto requestsBefore = requests();
    status.Take();
    const double cpuBefore = CpuSeconds();
    const auto runStart = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    const double cpu = CpuSeconds() - cpuBefore;

    const long peakKb = PeakRssKb();
    const benchstatus::GapReport cadence = benchstatus::Analyse(status.Take());
    if (rs232) {
        const auto requestsAfter = requests();
        for (std::size_t i = 0; i < 4; ++i) {
            std::printf("bench_host: RS-232 card %zu answered %zu requests, %.2f per second\n", i + 1,
                        requestsAfter[i] - requestsBefore[i],
                        static_cast<double>(requestsAfter[i] - requestsBefore[i]) / wall);
        }
    }
    window.FormCloseQuery();
    const char* cards = rs232 ? "four RS-232 cards" : "four LPT cards";
    std::printf("bench_host: start-up on %s %.2f s\n", cards, startupSeconds);
    std::printf("bench_host: run %.1f s wall, CPU %.3f s = %.2f%% of one core (target <= 3%%)\n", wall, cpu,
                100.0 * cpu / wall);
    std::printf("bench_host: peak RSS %.1f MB (target <= 80 MB)\n", peakKb / 1024.0);
    benchstatus::PrintIntervals("bench_host", cards, cadence);
    ReportFigure("bench_host", (std::string("CPU share, ") + cards).c_str(), 100.0 * cpu / wall, "% of one core",
                 FigureBound::AtMost, 3);
    ReportFigure("bench_host", (std::string("peak RSS, ") + cards).c_str(), peakKb / 1024.0, "MB",
                 FigureBound::AtMost, 80);
    if (!cadence.intervalsMs.empty()) {
        ReportFigure("bench_host", (std::string("status interval, median, ") + cards).c_str(),
                     benchstatus::Percentile(cadence.intervalsMs, 0.5), "ms", FigureBound::Near, 250, 5);
        ReportFigure("bench_host", (std::string("status interval, 99th percentile, ") + cards).c_str(),
                     benchstatus::Percentile(cadence.intervalsMs, 0.99), "ms", FigureBound::AtMost, 280);
    }
    std::error_code ignored;
    if (::chdir("/tmp") != 0) {}
    std::filesystem::remove_all(folder, ignored);
    return rs232 ? 0 : RunRs232Child(argv);
}
