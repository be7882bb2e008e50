// TarnRemote (its own window, on the offscreen platform) watching 32 hosts of four bitsyncs for a
// day, fast: a status record of every host every second, fed through the window's own path for a
// record from the network (routing, box, link health, alarms, trends) while the trends run on a
// fake clock that steps a second per round. The bitsyncs are locked; those of the first
// --fsp-hosts hosts (all by default) run in FSP mode with their BER test on, so every trended
// quantity is measured and wanders a little every second (the most the trends can hold); the
// others' link-analysis readouts are not measured, as where nobody views them. Reported: the
// remote's resident memory after the day, in all (target: at most 150 MB), its peak, and what it
// was before the first record.
//   bench_remote_day [--hours N] [--fsp-hosts N]   a shorter day (1..24 hours, default 24); the
//                                                   hosts in FSP mode (0..32, default 32)
#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNetUtils.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using benchsupport::WriteFile;

constexpr int kDayHosts = 32;
// 2026-12-14 00:00:00 UTC.
constexpr int64_t kDayStartMs = 1797206400000LL;

// A "VmRSS"-like line of /proc/self/status, in MB.
double StatusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    }
    return -1;
}

// One host's status record as it wanders: four bitsyncs locked in FSP mode, BER test on.
class WanderingHost {
public:
    WanderingHost(uint32_t hostId, bool fsp) : random_(hostId) {
        record_.hostId = hostId;
        record_.bitsyncCount = 4;
        for (size_t slot = 0; slot < 4; ++slot) {
            bitsyncsetupstruct& setup = record_.setup[slot];
            SetDefaultBitsyncSetup(0, setup);
            setup.BitRate = 2'000'000 + static_cast<uint32_t>(slot);
            setup.FspOptionInstalled = fsp;
            setup.UsingFsp = fsp;
            setup.BerTestingEnabled = fsp;
            record_.states[slot] = kStateLock;
            record_.status[slot].plllocked = 1;
            record_.status[slot].esno = 14;
            record_.status[slot].signalvoltage = 1.2;
        }
    }
    const NetStatusBuffer& Next(int64_t utcMs) {
        std::normal_distribution<double> wander(0, 1);
        record_.sequenceNumber++;
        record_.time = static_cast<double>(utcMs % 86'400'000) / 1000.0;
        for (size_t slot = 0; slot < 4; ++slot) {
            bitsyncstatusstruct& status = record_.status[slot];
            status.esno = std::clamp(status.esno + 0.2 * wander(random_), 3.0, 25.0);
            status.offsetfrequency = std::round(120 * wander(random_));
            status.signalvoltage = std::clamp(status.signalvoltage + 0.01 * wander(random_), 0.2, 2.5);
            status.clockcount = 2'000'000;
            status.errorcount = static_cast<uint32_t>(std::abs(wander(random_)) * 3);
            status.fspcount = static_cast<int16_t>(244 + std::lround(wander(random_)));
            record_.states[slot] = random_() % 2000 == 0 ? kStateSearch : kStateLock;
            status.framesynclocked = record_.states[slot] == kStateLock ? 1 : 0;
        }
        EncodeNetStatus(record_, buffer_);
        return buffer_;
    }

private:
    netstatusstruct record_;
    NetStatusBuffer buffer_{};
    std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
    int hours = 24;
    int fspHosts = kDayHosts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc) {
            hours = std::clamp(std::atoi(argv[++i]), 1, 24);
        } else if (std::strcmp(argv[i], "--fsp-hosts") == 0 && i + 1 < argc) {
            fspHosts = std::clamp(std::atoi(argv[++i]), 0, kDayHosts);
        } else {
            std::fprintf(stderr, "usage: bench_remote_day [--hours N] [--fsp-hosts N]\n");
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/tarnbench.XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(folder + "/" + sub);
    // Ports nobody sends to: every record comes from the benchmark. The recording is off (it
    // would write the fed records' bytes for nothing here).
    WriteFile(folder + "/Config/Platform.cfg",
              "[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" + std::to_string(benchsupport::FreeUdpPort()) +
                  "\r\nCommandPort=" + std::to_string(benchsupport::FreeUdpPort()) +
                  "\r\n[System]\r\nBeep=NO\r\nLockDir=" + folder + "\r\n[Recording]\r\nEnabled=NO\r\n");
    std::string list = "[CLIENT IP ADDRESSES]\r\n";
    for (int host = 0; host < kDayHosts; ++host) {
        list += "Client " + std::to_string(host) + "=127.0.0." + std::to_string(host + 2) + "\r\n";
    }
    WriteFile(folder + "/Config/RemHostList.host", list);
    if (::chdir(folder.c_str()) != 0) return 1;
    StartDirectory = folder;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    double beforeMb = 0, afterMb = 0, peakMb = 0;
    {
        TBrioRemMainForm window;
        if (!window.FormCreate()) return 1;
        window.show();
        window.FormShow();
        window.TimerData->stop();  // the rounds below are the ticks
        int64_t nowMs = kDayStartMs;
        window.Trends().SetClocks([&nowMs] { return nowMs; }, [&nowMs] { return nowMs; });
        // The trend recording would write a day of CSV rows (about a gigabyte) for nothing here.
        window.Trends().StopRecording("the benchmark feeds a day in minutes");

        std::vector<WanderingHost> hosts;
        std::vector<std::string> senders;
        for (int host = 0; host < kDayHosts; ++host) {
            hosts.emplace_back(static_cast<uint32_t>(host + 2), host < fspHosts);
            senders.push_back(NormalizeIpText("127.0.0." + std::to_string(host + 2)));
        }
        const auto round = [&] {
            for (int host = 0; host < kDayHosts; ++host) {
                window.OnHostStatus(senders[static_cast<size_t>(host)], hosts[static_cast<size_t>(host)].Next(nowMs),
                                    kNetKindStatus);
            }
        };
        round();
        QCoreApplication::processEvents();
        beforeMb = StatusMb("VmRSS");
        const int64_t seconds = int64_t{hours} * 3600;
        for (int64_t second = 1; second <= seconds; ++second) {
            nowMs = kDayStartMs + second * 1000;
            round();
            // Now and then the window's own tick and the events it raises.
            if (second % 60 == 0) {
                window.TimerTick();
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        afterMb = StatusMb("VmRSS");
        peakMb = StatusMb("VmHWM");
    }
    std::printf("bench_remote_day: TarnRemote watching %d hosts x 4 bitsyncs (%d in FSP mode), %d h of their "
                "records: resident %.1f MB (%.1f MB before the first, peak %.1f MB)\n",
                kDayHosts, fspHosts, hours, afterMb, beforeMb, peakMb);
    ReportFigure("bench_remote_day", "resident after the day, in all", afterMb, "MB", FigureBound::AtMost, 150);
    ReportFigure("bench_remote_day", "peak resident", peakMb, "MB", FigureBound::AtMost, 150);
    ReportFigure("bench_remote_day", "resident before the first record", beforeMb, "MB", FigureBound::None);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
