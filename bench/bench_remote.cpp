// TarnRemote watching the hosts of the fleet (TarnHostFleet, run beside it on loopback), each
// sending a status record four times a second, for one minute (--seconds N for another run time,
// --hosts N for another fleet size, --plain for the window without extended functions and
// history). The window is the program's own, on the offscreen platform.
//   - CPU time of the remote over the run, as a share of one core;
//   - peak resident memory of the remote;
//   - display latency: from the arrival of a status record that changes the lock state of
//     bitsync 1 of the host on view to its B/S lamp showing that state. The benchmark makes the
//     state change every three seconds by sending that host a setup command of its own (the
//     card searches, then locks again). A listener beside the remote sees each record arrive at
//     the same moment, as the fleet sends to the loopback broadcast address.
// Targets: at most 5% of one core, at most 150 MB, every display at the first 250 ms tick after
// the record's arrival (at most one period plus the tick's own work, 260 ms).
#include "Common/app/BoxViewRules.h"
#include "Common/model/NetRecords.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using benchsupport::CpuSeconds;
using benchsupport::PeakRssKb;
using benchsupport::Percentile;
using benchsupport::WriteFile;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Listens beside the remote on the status port: counts every record, and notes each change of
// the state of bitsync 1 of one host with the moment its record arrived.
class StateProbe {
public:
    struct Change {
        Clock::time_point arrived;
        bitsyncstate state;
    };

    StateProbe(uint16_t port, const char* watchedHost) {
        ::inet_pton(AF_INET, watchedHost, &watched_);
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        timeval timeout{0, 100'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~StateProbe() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool Ok() const { return ok_; }
    long Records() const { return records_; }
    // The changes not yet taken, oldest first.
    std::vector<Change> TakeChanges() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Change> taken;
        taken.swap(changes_);
        return taken;
    }
    bool Latest(netstatusstruct& record) {
        std::lock_guard<std::mutex> guard(mutex_);
        record = latest_;
        return haveLatest_;
    }

private:
    void Run() {
        NetStatusBuffer buffer{};
        while (!stop_) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n != static_cast<ssize_t>(kNetStatusSize)) continue;
            const Clock::time_point now = Clock::now();
            ++records_;
            if (from.sin_addr.s_addr != watched_.s_addr) continue;
            const netstatusstruct record = DecodeNetStatus(buffer);
            std::lock_guard<std::mutex> guard(mutex_);
            if (!haveLatest_ || record.states[0] != latest_.states[0]) changes_.push_back({now, record.states[0]});
            latest_ = record;
            haveLatest_ = true;
        }
    }

    in_addr watched_{};
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> records_{0};
    std::mutex mutex_;
    std::vector<Change> changes_;
    netstatusstruct latest_;
    bool haveLatest_ = false;
    std::thread thread_;
};

struct Options {
    int seconds = 60;
    int hosts = 32;
    bool views = true;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plain") {
            options.views = false;
        } else if ((arg == "--seconds" || arg == "--hosts") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (arg == "--seconds" && value >= 5 && value <= 3600) {
                options.seconds = value;
            } else if (arg == "--hosts" && value >= 1 && value <= 32) {
                options.hosts = value;
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_remote [--seconds N (5..3600)] [--hosts N (1..32)] [--plain]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const benchsupport::RemoteBenchFolder made = benchsupport::MakeRemoteBenchFolder(options.hosts);
    const std::string& folder = made.path;
    const uint16_t statusPort = made.statusPort;
    const uint16_t commandPort = made.commandPort;
    WriteFile(folder + "/Config/Platform.cfg", made.platform);
    if (::chdir(folder.c_str()) != 0) return 1;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    StateProbe probe(statusPort, "127.0.0.2");
    QProcess fleet;
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fleet.start(TARN_FLEET_PROGRAM,
                {"--hosts", QString::number(options.hosts), "--to", "127.255.255.255", "--status-port",
                 QString::number(statusPort), "--command-port", QString::number(commandPort)});
    if (!probe.Ok() || !fleet.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_remote: the fleet or the listener did not start\n");
        return 1;
    }

    const auto startWall = Clock::now();
    auto window = std::make_unique<TBrioRemMainForm>();
    if (!window->FormCreate()) return 1;
    window->show();
    window->FormShow();
    const double startupSeconds = std::chrono::duration<double>(Clock::now() - startWall).count();
    boxclass& box = *window->Box(0);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (box.BitsyncCount() != 4 && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (box.BitsyncCount() != 4) {
        std::fprintf(stderr, "bench_remote: no status records from the fleet\n");
        return 1;
    }
    if (options.views) {
        window->View().CheckBoxViewExtFunctions->setChecked(true);
        window->CheckBoxViewExtFunctionsClick();
        if (window->View().CheckBoxViewFspHistory->isVisible()) {
            window->View().CheckBoxViewFspHistory->setChecked(true);
            window->CheckBoxViewFspHistoryClick();
        }
    }

    // After every tick (this slot runs after the window's own): which state changes show.
    std::vector<double> latencies;
    std::vector<StateProbe::Change> pending;
    QObject::connect(window->TimerData, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        for (const StateProbe::Change& change : probe.TakeChanges()) pending.push_back(change);
        // A later change replaces an earlier one that never showed.
        while (pending.size() > 1) pending.erase(pending.begin());
        if (pending.empty()) return;
        if (window->View().ShapeBsLock[0]->BrushColor() == RgbToQColor(BsLampRgb(pending.front().state))) {
            latencies.push_back(Ms(now - pending.front().arrived));
            pending.clear();
        }
    });

    // Every three seconds a setup command of its own to the host on view: its card searches and
    // locks again, and the lamp follows.
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(commandPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QTimer reset;
    QObject::connect(&reset, &QTimer::timeout, [&] {
        netstatusstruct latest;
        if (!probe.Latest(latest)) return;
        netcommandstruct command;
        command.targetHost = latest.hostId;
        command.setup = latest.setup;
        command.apply[0] = true;
        NetCommandBuffer buffer{};
        EncodeNetCommand(command, buffer);
        ::sendto(sender, buffer.data(), buffer.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
    reset.start(3000);

    probe.TakeChanges();
    const long recordsBefore = probe.Records();
    const double cpuBefore = CpuSeconds();
    const auto runStart = Clock::now();
    // A loop of its own: quitting the application would already close the window.
    QEventLoop run;
    QTimer::singleShot(options.seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - runStart).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const long records = probe.Records() - recordsBefore;
    const long peakKb = PeakRssKb();
    reset.stop();
    ::close(sender);

    window->FormCloseQuery();
    window.reset();
    fleet.terminate();
    if (!fleet.waitForFinished(5000)) fleet.kill();

    std::printf("bench_remote: %d fleet hosts, %s; start-up of the window %.2f s\n", options.hosts,
                options.views ? "extended functions and history shown" : "plain window", startupSeconds);
    std::printf("bench_remote: %.1f s, %ld status records = %.1f a second\n", wall, records, records / wall);
    const std::string load = "CPU share, " + std::to_string(options.hosts) + " hosts at 4 records/s";
    ReportFigure("bench_remote", load.c_str(), 100.0 * cpu / wall, "% of one core", FigureBound::AtMost, 5);
    ReportFigure("bench_remote", "peak RSS", peakKb / 1024.0, "MB", FigureBound::AtMost, 150);
    if (latencies.empty()) {
        std::printf("bench_remote: display latency: no lock-state change was seen\n");
    } else {
        std::printf("bench_remote: display latency over %zu lock-state changes: median %.0f ms, 95th %.0f ms\n",
                    latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.95));
        // Shown at the first tick after the record's arrival: at most one period plus the
        // tick's own work.
        ReportFigure("bench_remote", "record arrival to lamp showing it, max",
                     *std::max_element(latencies.begin(), latencies.end()), "ms", FigureBound::AtMost, 260);
    }
    std::error_code ignored;
    if (::chdir("/tmp") != 0) {}
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
