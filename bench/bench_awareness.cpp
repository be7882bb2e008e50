// TarnRemote watching the 32 hosts of the fleet (TarnHostFleet, four bitsyncs each, beside it on
// loopback) while the fleet injects lock losses at random, one a second across the fleet, and
// silences four of its hosts in turn for 3 s every 20 s. Every alarm's persistence is 0.
//   - lock loss to alarm: from the host's first status record that shows the loss (the fleet's
//     fault log) to the "bitsync lock lost" alarm standing unacknowledged in the remote's alarm
//     list (the alarm's raise time). Target: p99 at most 750 ms.
//   - silent host to stale: from the time the host's first withheld record was due to the
//     remote marking it stale ("host stale" raising). Target: p99 at most 1.0 s.
//   - CPU share of the remote with alarms and journal on, against the same run with both off
//     ([Alarms] Enabled=NO, [Journal] Enabled=NO), the off run first. Target: at most 0.5
//     percentage points more.
// The benchmark acknowledges each alarm once it has measured it, as an operator would, so the
// list stays as short as a watched station's. --seconds N: each run's length (default 60).
#include "Common/alarms/AlarmLimits.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using benchsupport::CpuSeconds;
using benchsupport::Percentile;
using benchsupport::WriteFile;

constexpr int kHosts = 32;

// The fault log's lines not read yet: "UTC-US ADDRESS BITSYNC KIND start|end SEQUENCE".
class FaultLog {
public:
    struct Line {
        int64_t utcUs = 0;
        std::string host;
        std::string bitsync;
        std::string kind;
        bool start = false;
    };
    explicit FaultLog(std::string path) : path_(std::move(path)) {}
    std::vector<Line> TakeNew() {
        std::vector<Line> lines;
        std::ifstream in(path_);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string text;
        while (std::getline(in, text)) {
            if (in.eof()) break;  // a line still being written
            offset_ += text.size() + 1;
            std::istringstream fields(text);
            Line line;
            std::string what;
            if (fields >> line.utcUs >> line.host >> line.bitsync >> line.kind >> what) {
                line.start = what == "start";
                lines.push_back(line);
            }
        }
        return lines;
    }

private:
    std::string path_;
    std::size_t offset_ = 0;
};

// Every alarm at persistence 0 for the 32 host positions.
std::string ZeroPersistenceLimits() {
    std::string text = "[Alarms]\r\nPassEndSeconds=120\r\n";
    for (int host = 0; host < kHosts; ++host) {
        for (int slot = 0; slot < 4; ++slot) {
            text += "[" + AlarmSectionName(host, slot) + "]\r\n";
            for (const char* kind : {"EsNoLow", "BerHigh", "OffsetFrequency", "SignalVoltageLow", "BitsyncLockLost",
                                     "FrameSyncLockLost", "CardError"}) {
                text += std::string(kind) + "PersistenceS=0\r\n";
            }
        }
        text += "[" + AlarmSectionName(host, -1) + "]\r\nHostStalePersistenceS=0\r\n";
    }
    return text;
}

struct RunFigures {
    double cpuShare = 0;  // % of one core
    std::vector<double> lockToAlarmMs;
    std::vector<double> silentToStaleMs;
    int unmatched = 0;
};

// One run of the remote for the given seconds; alarms and journal on or off.
RunFigures RunRemote(const std::string& folder, const std::string& platform, bool aware, int seconds,
                     FaultLog& faults) {
    WriteFile(folder + "/Config/Platform.cfg",
              platform + "[Alarms]\r\nEnabled=" + (aware ? "YES" : "NO") + "\r\n[Journal]\r\nEnabled=" +
                  (aware ? "YES" : "NO") + "\r\n");
    ReloadPlatformConfig();
    RunFigures figures;
    auto window = std::make_unique<TBrioRemMainForm>();
    if (!window->FormCreate()) return figures;
    window->show();
    window->FormShow();
    ProgramAwareness& awareness = window->Awareness();

    // Faults seen in the fault log, waiting for their alarm: (host address, bitsync) -> times.
    std::map<std::pair<std::string, int>, std::vector<int64_t>> lockLosses;
    std::map<std::string, std::vector<int64_t>> silences;
    const int64_t runStartUs = UtcNowMs() * 1000;
    std::vector<AlarmId> toAcknowledge;
    const auto match = [&](std::vector<int64_t>& waiting, int64_t raisedUs, std::vector<double>& into) {
        // The latest fault that showed before the raise; earlier ones never raised (the alarm
        // was still standing) and are dropped. The raise time has whole milliseconds: a fault
        // logged within the raise's millisecond counts as before it.
        int64_t best = -1;
        while (!waiting.empty() && waiting.front() < raisedUs + 1000) {
            best = waiting.front();
            waiting.erase(waiting.begin());
        }
        if (best < 0) {
            ++figures.unmatched;
            return;
        }
        into.push_back(static_cast<double>(std::max<int64_t>(raisedUs - best, 0)) / 1000.0);
    };
    std::set<std::tuple<int, int, int64_t>> measured;
    const auto look = [&] {
        for (const FaultLog::Line& line : faults.TakeNew()) {
            if (!line.start || line.utcUs < runStartUs) continue;
            if (line.kind == "lock") lockLosses[{line.host, std::atoi(line.bitsync.c_str())}].push_back(line.utcUs);
            if (line.kind == "silent") silences[line.host].push_back(line.utcUs);
        }
        // An alarm raised in the last moments may come before the fleet's line of its fault
        // (the fleet writes the line after it sent the record): it is looked at next time.
        const int64_t settledUs = UtcNowMs() * 1000 - 150'000;
        for (const AlarmView& alarm : awareness.Listed()) {
            if (alarm.state != AlarmState::ActiveUnacknowledged || alarm.raisedUtcMs * 1000 > settledUs) continue;
            const auto key = std::make_tuple(alarm.id.position * 8 + alarm.id.slot + 1,
                                             AlarmKindIndex(alarm.id.kind), alarm.raisedUtcMs);
            if (alarm.raisedUtcMs * 1000 < runStartUs || !measured.insert(key).second) continue;
            const std::string host = "127.0.0." + std::to_string(alarm.id.position + 2);
            if (alarm.id.kind == AlarmKind::BitsyncLockLost) {
                match(lockLosses[{host, alarm.id.slot + 1}], alarm.raisedUtcMs * 1000, figures.lockToAlarmMs);
            } else if (alarm.id.kind == AlarmKind::HostStale) {
                match(silences[host], alarm.raisedUtcMs * 1000, figures.silentToStaleMs);
            }
            toAcknowledge.push_back(alarm.id);
        }
        if (!toAcknowledge.empty()) {
            awareness.Acknowledge(toAcknowledge, "measured");
            toAcknowledge.clear();
        }
    };
    QTimer looker;
    if (aware) {
        QObject::connect(&looker, &QTimer::timeout, look);
        looker.start(200);
    }

    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    figures.cpuShare = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    looker.stop();
    if (aware) {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        look();
    }
    window->FormCloseQuery();
    window.reset();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc && std::atoi(argv[i + 1]) >= 10) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_awareness [--seconds N (10 or more)]\n");
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const benchsupport::RemoteBenchFolder made = benchsupport::MakeRemoteBenchFolder(kHosts);
    const std::string& folder = made.path;
    const uint16_t statusPort = made.statusPort;
    const uint16_t commandPort = made.commandPort;
    const std::string& platform = made.platform;
    WriteFile(folder + "/Config/AlarmLimits.cfg", ZeroPersistenceLimits());
    if (::chdir(folder.c_str()) != 0) return 1;
    StartDirectory = folder;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    const std::string faultLog = folder + "/faults.log";
    QStringList fleetArgs{"--hosts", QString::number(kHosts), "--to", "127.255.255.255", "--status-port",
                          QString::number(statusPort), "--command-port", QString::number(commandPort),
                          "--lock-losses-per-second", "1", "--lock-loss-seconds", "3", "--fault-log",
                          QString::fromStdString(faultLog)};
    // Hosts 5, 13, 21 and 29 fall silent for 3 s in turn, each every 20 s.
    for (int n = 0; n < 4; ++n) {
        fleetArgs << "--fault" << QString("%1:*:silent@%2+3/20").arg(5 + 8 * n).arg(5 + 5 * n);
    }
    QProcess fleet;
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fleet.start(TARN_FLEET_PROGRAM, fleetArgs);
    if (!fleet.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_awareness: the fleet did not start\n");
        return 1;
    }
    FaultLog faults(faultLog);

    const RunFigures off = RunRemote(folder, platform, false, seconds, faults);
    const RunFigures on = RunRemote(folder, platform, true, seconds, faults);
    fleet.terminate();
    if (!fleet.waitForFinished(5000)) fleet.kill();

    std::printf("bench_awareness: %d fleet hosts, %d s a run; %zu lock losses and %zu silences measured, %d "
                "alarms without a fault before them\n",
                kHosts, seconds, on.lockToAlarmMs.size(), on.silentToStaleMs.size(), on.unmatched);
    if (!on.lockToAlarmMs.empty()) {
        std::printf("bench_awareness: lock loss to alarm: median %.0f ms, max %.0f ms\n",
                    Percentile(on.lockToAlarmMs, 0.5), Percentile(on.lockToAlarmMs, 1.0));
        ReportFigure("bench_awareness", "lock loss record to alarm listed, p99", Percentile(on.lockToAlarmMs, 0.99),
                     "ms", FigureBound::AtMost, 750);
    } else {
        std::printf("bench_awareness: no lock loss was measured\n");
    }
    if (!on.silentToStaleMs.empty()) {
        std::printf("bench_awareness: silent to stale: median %.0f ms, max %.0f ms\n",
                    Percentile(on.silentToStaleMs, 0.5), Percentile(on.silentToStaleMs, 1.0));
        ReportFigure("bench_awareness", "host silent to marked stale, p99", Percentile(on.silentToStaleMs, 0.99), "ms",
                     FigureBound::AtMost, 1000);
    } else {
        std::printf("bench_awareness: no silence was measured\n");
    }
    ReportFigure("bench_awareness", "CPU share, alarms and journal off", off.cpuShare, "% of one core",
                 FigureBound::None);
    ReportFigure("bench_awareness", "CPU share, alarms and journal on", on.cpuShare, "% of one core",
                 FigureBound::None);
    ReportFigure("bench_awareness", "CPU share added by alarms and journal", on.cpuShare - off.cpuShare, "points",
                 FigureBound::AtMost, 0.5);
    std::error_code ignored;
    if (::chdir("/tmp") != 0) {}
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
