// TarnHost's window on four emulated cards, shown on the offscreen platform, running its 250 ms
// loop for one minute (or argv[1] seconds): CPU time of that run and the peak resident memory.
// Targets: at most 3% of one core and at most 80 MB. BENCH_RS232=1: the four cards on RS-232
// (in-process emulated cards on COM1..COM4), with the count of status requests each card got.
#include "HostApp/TarnHostMainUnit.h"
#include "Common/rs232/EmulatedSerialDevice.h"
#include "VexLibs/PlatformConfig.h"
#include "bench/BenchFigures.h"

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

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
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
    const auto requestsBefore = requests();
    const double cpuBefore = CpuSeconds();
    const auto runStart = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    const double cpu = CpuSeconds() - cpuBefore;

    const long peakKb = PeakRssKb();
    if (rs232) {
        const auto requestsAfter = requests();
        for (std::size_t i = 0; i < 4; ++i) {
            std::printf("bench_host: RS-232 card %zu answered %zu requests, %.2f per second\n", i + 1,
                        requestsAfter[i] - requestsBefore[i],
                        static_cast<double>(requestsAfter[i] - requestsBefore[i]) / wall);
        }
    }
    window.FormCloseQuery();
    std::printf("bench_host: start-up on four emulated cards %.2f s\n", startupSeconds);
    std::printf("bench_host: run %.1f s wall, CPU %.3f s = %.2f%% of one core (target <= 3%%)\n", wall, cpu,
                100.0 * cpu / wall);
    std::printf("bench_host: peak RSS %.1f MB (target <= 80 MB)\n", peakKb / 1024.0);
    ReportFigure("bench_host", "CPU share, four emulated cards", 100.0 * cpu / wall, "% of one core",
                 FigureBound::AtMost, 3);
    ReportFigure("bench_host", "peak RSS", peakKb / 1024.0, "MB", FigureBound::AtMost, 80);
    std::error_code ignored;
    if (::chdir("/tmp") != 0) {}
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
