// What the trend window costs: the host on four emulated cards, and the remote watching the 32
// hosts of the fleet (TarnHostFleet, run beside it on loopback), each for one minute with the
// trend window closed and again with it open (View > Trends), every run in a child process of
// its own so that its CPU time and memory are its own. Samples and the recording run in both;
// the difference is the window. Reported: CPU share of one core and peak resident memory of
// each run, and the open run's excess over the closed one.
//   bench_trends [--seconds N]   N seconds a run instead of 60 (quick checks)
// Targets: the open window costs at most 1 percentage point of one core and 30 MB more.
#include "HostApp/TarnHostMainUnit.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// User and system time of all threads of this process. RUSAGE_SELF leaves child processes out, so
// the fleet that RemoteChild starts does not count towards the remote's share.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The kernel gives this line in kB, hence the division. The match must be at the start of
        // the line; without such a line the result is -1.
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

using benchsupport::FreeUdpPort;
using benchsupport::WriteFile;

// A throw-away program folder with the platform settings of a loopback-only run.
std::string MakeFolder(uint16_t statusPort, uint16_t commandPort) {
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array.
    char pattern[] = "/tmp/tarnbench.XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(folder + "/" + sub);
    WriteFile(folder + "/Config/Platform.cfg",
              "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n"
              "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" +
                  std::to_string(statusPort) + "\r\nCommandPort=" + std::to_string(commandPort) +
                  "\r\n[System]\r\nBeep=NO\r\nPowerOffCommand=\r\nLockDir=" + folder + "\r\n");
    return folder;
}

// Runs the event loop for the measured time; prints "RUN <cpu %> <peak MB>".
void Measure(int seconds) {
    // Read after the window is up, so start-up costs no CPU share here. The peak memory is the
    // process's high-water mark and does include start-up. With 1.5 s of CPU time over 60 s of
    // wall time the share is 2.5%; several busy threads could take it above 100%.
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("RUN %.4f %.2f\n", 100.0 * (CpuSeconds() - cpuBefore) / wall, PeakRssMb());
    // Standard output is a pipe to the parent here and so is buffered in blocks; the flush hands
    // the figures over before the window is torn down.
    std::fflush(stdout);
}

int HostChild(bool open, int seconds) {
    const std::string folder = MakeFolder(FreeUdpPort(), FreeUdpPort());
    WriteFile(folder + "/Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=4\r\n");
    // The folder's path is absolute, so it still names the right place for the clean-up after this
    // change of directory.
    if (::chdir(folder.c_str()) != 0) return 1;
    int qtArgc = 1;
    char name[] = "bench_trends";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    int result = 0;
    {
        TBrioHostMainForm window;
        if (!window.FormCreate()) return 1;
        window.show();
        window.FormShow();
        if (open) window.MenuTrends->trigger();
        // A trend window that did not open would make the open run a second closed one. The exit
        // code of 1 makes RunChild reject its figures.
        if (open && !window.Trends().WindowOpen()) result = 1;
        Measure(seconds);
        window.FormCloseQuery();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

int RemoteChild(bool open, int seconds) {
    constexpr int kHosts = 32;
    const uint16_t statusPort = FreeUdpPort();
    const uint16_t commandPort = FreeUdpPort();
    const std::string folder = MakeFolder(statusPort, commandPort);
    std::string hostList = "[CLIENT IP ADDRESSES]\r\n";
    for (int n = 0; n < kHosts; ++n) {
        hostList += "Client " + std::to_string(n) + "=127.0.0." + std::to_string(n + 2) + "\r\n";
    }
    WriteFile(folder + "/Config/RemHostList.host", hostList);
    if (::chdir(folder.c_str()) != 0) return 1;
    int qtArgc = 1;
    char name[] = "bench_trends";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    QProcess fleet;
    // Only the fleet's error output is passed on. Its standard output stays apart from the pipe on
    // which the parent looks for the RUN line.
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The fleet sends to the loopback broadcast address and gets the same two ports as the
    // remote's Platform.cfg; with other ports no record would arrive.
    fleet.start(TARN_FLEET_PROGRAM, {"--hosts", QString::number(kHosts), "--to", "127.255.255.255", "--status-port",
                                     QString::number(statusPort), "--command-port", QString::number(commandPort)});
    if (!fleet.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_trends: the fleet did not start\n");
        return 1;
    }
    int result = 0;
    {
        TBrioRemMainForm window;
        if (!window.FormCreate()) return 1;
        window.show();
        window.FormShow();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // The last host's box stands for the whole fleet: measuring starts once it shows four
        // bitsyncs, or after 10 s. No event loop runs yet, so the events have to be processed by
        // hand for records to arrive. The CPU time spent waiting falls before Measure's first
        // reading.
        while (window.Box(kHosts - 1)->BitsyncCount() != 4 && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // The run still goes on to its end, so that the window and the fleet are shut down in the
        // usual way, but its exit code drops the figures.
        if (window.Box(kHosts - 1)->BitsyncCount() != 4) {
            std::fprintf(stderr, "bench_trends: no status records from the fleet\n");
            result = 1;
        }
        if (open) window.MenuTrends->trigger();
        if (open && !window.Trends().WindowOpen()) result = 1;
        Measure(seconds);
        window.FormCloseQuery();
    }
    // The fleet outlives the window, so records keep coming through the whole measurement. It has
    // 5 s to end by itself before it is killed.
    fleet.terminate();
    if (!fleet.waitForFinished(5000)) fleet.kill();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

// The figures count only when ok is set, which takes both a RUN line and an exit code of zero.
struct RunFigures {
    bool ok = false;
    double cpu = 0;
    double peakMb = 0;
};

// Runs one case in a child process: this program again with --child.
RunFigures RunChild(const std::string& which, int seconds) {
    RunFigures figures;
    // The command goes through a shell, where /proc/self would name the shell or its child, so the
    // path holds this process's own number.
    const std::string command =
        "/proc/" + std::to_string(::getpid()) + "/exe --child " + which + " --seconds " + std::to_string(seconds);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return figures;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        // Other lines the child prints do not match and are passed over.
        if (std::sscanf(line, "RUN %lf %lf", &figures.cpu, &figures.peakMb) == 2) figures.ok = true;
    }
    // pclose stands first so that it is called even when no RUN line came: it waits for the child
    // and frees the pipe.
    figures.ok = ::pclose(child) == 0 && figures.ok;
    return figures;
}

// The two runs follow one another, so they do not compete for the processor. A true result says
// that both finished, not that the targets were met; those bounds go to ReportFigure.
bool Compare(const char* program, int seconds) {
    const std::string name = program;
    const RunFigures closed = RunChild(name + "-closed", seconds);
    const RunFigures open = RunChild(name + "-open", seconds);
    if (!closed.ok || !open.ok) {
        std::fprintf(stderr, "bench_trends: a run of the %s did not finish\n", program);
        return false;
    }
    std::printf(
        "bench_trends: %s, %d s a run: window closed %.2f%% of one core, peak RSS %.1f MB; "
        "open %.2f%%, %.1f MB\n",
        program, seconds, closed.cpu, closed.peakMb, open.cpu, open.peakMb);
    const std::string what = name == "host" ? "host, 4 cards" : "remote, 32 fleet hosts";
    ReportFigure("bench_trends", (what + ", CPU share, window closed").c_str(), closed.cpu, "% of one core",
                 FigureBound::None);
    ReportFigure("bench_trends", (what + ", CPU share, window open").c_str(), open.cpu, "% of one core",
                 FigureBound::None);
    // A difference in percentage points, not a relative one: 2.5% closed and 3.1% open give 0.6,
    // within the bound of 1.
    ReportFigure("bench_trends", (what + ", CPU share, open - closed").c_str(), open.cpu - closed.cpu, "points",
                 FigureBound::AtMost, 1);
    // A closed run with no measurable CPU time gives 0 here instead of a division by zero.
    ReportFigure("bench_trends", (what + ", CPU share, open / closed").c_str(),
                 closed.cpu > 0 ? open.cpu / closed.cpu : 0, "x", FigureBound::None);
    ReportFigure("bench_trends", (what + ", peak RSS, window closed").c_str(), closed.peakMb, "MB", FigureBound::None);
    ReportFigure("bench_trends", (what + ", peak RSS, open - closed").c_str(), open.peakMb - closed.peakMb, "MB",
                 FigureBound::AtMost, 30);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::string child;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            // Text that is not a number reads as 0 and so ends at the usage message.
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--child" && i + 1 < argc) {
            child = argv[++i];
        } else {
            // Zero lies outside the range tested after the loop, which is how an unknown argument
            // leads to the usage message.
            seconds = 0;
        }
    }
    if (seconds < 5 || seconds > 3600) {
        std::fprintf(stderr, "usage: bench_trends [--seconds N (5..3600)]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A child has to branch off before the comparisons, or it would start children of its own. An
    // unknown case name ends with code 2.
    if (child == "host-closed" || child == "host-open") return HostChild(child == "host-open", seconds);
    if (child == "remote-closed" || child == "remote-open") return RemoteChild(child == "remote-open", seconds);
    if (!child.empty()) return 2;

    // Both results are stored before they are combined, so the remote is measured even when the
    // host's runs failed.
    const bool host = Compare("host", seconds);
    const bool remote = Compare("remote", seconds);
    return host && remote ? 0 : 1;
}
