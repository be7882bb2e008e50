// TarnHost's window on four emulated cards, publishing its status on loopback. A receiver thread
// times the status records (inter-arrival median, 99th percentile, largest gap, and gaps in the
// sequence numbers) in four phases:
//   1. idle, for --seconds N (default 60);
//   2. --commands M (default 30) command records, sent by another thread at random moments of
//      the 250 ms loop, each changing the bit rate of bitsync 2 (setups running): also the time
//      from the datagram to the last setup byte the emulated card took, against the waits the
//      LPT handshake mandates for that setup;
//   3. with the link-analysis flag of bitsync 2 set, as a remote viewing its extended functions
//      asks, for N / 2 seconds;
//   4. under a flood of 40 valid setup commands a second, for N / 2 seconds.
// Targets: median 250 ms; 99th percentile at most 280 ms and largest gap at most 350 ms in every
// phase; no sequence gaps; command latency at most 1.2 times the protocol minimum.
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/model/NetRecords.h"
#include "HostApp/TarnHostMainUnit.h"
#include "VexLibs/VexTimeUnit.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"
#include "bench/BenchStatus.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace benchstatus;

constexpr int kCommandSlot = 1;  // bitsync 2: no FSP option, so the setup is the whole command

// The protocol's waits for one complete setup of `bytes` command bytes: the selection (address
// write and one ready poll, plus leaving byte mode when it was on), then per byte a ready poll,
// the data write, three control writes and the two pauses of the strobe pulse; 1 ms each.
int MandatedMs(int bytes, bool byteModeOn) { return (byteModeOn ? 1 : 0) + 2 + 7 * bytes; }

struct SetupTiming {
    uint32_t bitRate = 0;
    Clock::time_point done;
    int bytes = 0;
    bool byteModeBefore = false;
    bool ok = false;
};

// The host's real driver, with the end of every complete setup of the measured slot noted.
class TimedDriver final : public qbsbriobitsyncclass {
public:
    TimedDriver(BoxEntryArray& entries, std::vector<SetupTiming>& timings)
        : qbsbriobitsyncclass(entries), timings_(timings) {}

    bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override {
        const bool byteMode = ByteModeOn;
        const bool ok = qbsbriobitsyncclass::SendCompleteBitsyncSetup(slot, setup, quickReactMode);
        if (slot == kCommandSlot) timings_.push_back({setup.BitRate, Clock::now(), CommandCount, byteMode, ok});
        return ok;
    }

private:
    std::vector<SetupTiming>& timings_;
};

using benchsupport::FreeUdpPort;
using benchsupport::WriteFile;

void Usage() { std::fprintf(stderr, "usage: bench_net [--seconds N] [--commands M]\n"); }

// Sends command records to the host on loopback.
class CommandSender {
public:
    explicit CommandSender(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~CommandSender() { ::close(fd_); }
    void Send(const netcommandstruct& command) {
        NetCommandBuffer buffer{};
        EncodeNetCommand(command, buffer);
        ::sendto(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

private:
    int fd_;
    sockaddr_in to_{};
};


}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int commands = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--seconds" || arg == "--commands") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1) {
                Usage();
                return 64;
            }
            (arg == "--seconds" ? seconds : commands) = value;
        } else {
            Usage();
            return 64;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    char pattern[] = "/tmp/tarnbenchnet.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const std::string folder = made;
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) std::filesystem::create_directories(folder + "/" + sub);
    const uint16_t statusPort = FreeUdpPort();
    uint16_t commandPort = FreeUdpPort();
    while (commandPort == statusPort) commandPort = FreeUdpPort();
    WriteFile(folder + "/Config/Platform.cfg",
              "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" +
                  std::to_string(statusPort) + "\r\nCommandPort=" + std::to_string(commandPort) +
                  "\r\n[System]\r\nBeep=NO\r\nPowerOffCommand=\r\nLockDir=" + folder + "\r\n");
    WriteFile(folder + "/Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=4\r\n");
    if (::chdir(folder.c_str()) != 0) return 1;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    netclass::OverrideIdentity(NetIdentity{true, "benchpc", "127.0.0.1"});  // host id 1

    std::vector<SetupTiming> timings;
    TBrioHostMainForm window;
    window.SetCardDriverFactory([&timings](BoxEntryArray& entries) -> std::unique_ptr<HostCardDriver> {
        return std::make_unique<TimedDriver>(entries, timings);
    });
    StatusTimer status(statusPort);
    if (!status.Ok()) {
        std::printf("bench_net: cannot listen on the status port %u\n", statusPort);
        return 1;
    }
    if (!window.FormCreate()) return 1;
    window.show();
    window.FormShow();
    if (window.Box() == nullptr || window.Box()->NetLink() == nullptr) return 1;

    // 1. Status records only.
    status.Take();
    // A local loop: quitting the application would close the window.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const GapReport quiet = Analyse(status.Take());

    // 2. Commands at random moments, from a thread of their own so that the host's loop decides
    //    nothing about when they arrive.
    std::map<uint32_t, Clock::time_point> sentAt;
    std::mutex sentMutex;
    std::atomic<bool> sendingDone{false};
    const std::array<bitsyncsetupstruct, 4> setups = [&] {
        std::array<bitsyncsetupstruct, 4> s;
        for (int slot = 0; slot < 4; ++slot) s[static_cast<size_t>(slot)] = window.Box()->Entry(slot).setup;
        return s;
    }();
    const uint32_t hostId = window.Box()->NetLink()->HostId();
    std::thread sender([&] {
        CommandSender out(commandPort);
        std::mt19937 rng(0xBE7u);  // rngStart: the same moments every run
        std::uniform_int_distribution<int> pauseMs(700, 1300);
        for (int n = 0; n < commands; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(rng)));
            netcommandstruct command;
            command.time = SecondsIntoYear();
            command.targetHost = hostId;
            command.setup = setups;
            const uint32_t bitRate = 1'000'000 + 1000 * static_cast<uint32_t>(n + 1);
            command.setup[kCommandSlot].BitRate = bitRate;
            command.apply[kCommandSlot] = true;
            {
                std::lock_guard<std::mutex> lock(sentMutex);
                sentAt[bitRate] = Clock::now();
            }
            out.Send(command);
        }
        sendingDone = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sendingDone) QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        if (sendingDone) poll.stop();
    });
    poll.start(50);
    loop.exec();
    sender.join();
    const GapReport busy = Analyse(status.Take());

    // 3. The link analysis of bitsync 2 read every two seconds.
    CommandSender out(commandPort);
    netcommandstruct view;
    view.targetHost = hostId;
    view.setup = setups;
    view.linkAnalysis[kCommandSlot] = true;
    out.Send(view);
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    status.Take();
    QTimer::singleShot(std::max(1, seconds / 2) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const GapReport linkAnalysis = Analyse(status.Take());
    view.linkAnalysis[kCommandSlot] = false;
    out.Send(view);

    // 4. 40 setup commands a second from another thread.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        CommandSender floodOut(commandPort);
        netcommandstruct command;
        command.targetHost = hostId;
        command.setup = setups;
        command.apply[kCommandSlot] = true;
        auto next = Clock::now();
        for (uint32_t n = 0; flooding; ++n) {
            command.time = SecondsIntoYear();
            command.setup[kCommandSlot].BitRate = 2'000'000 + 1000 * (n % 500);
            floodOut.Send(command);
            next += std::chrono::milliseconds(25);
            std::this_thread::sleep_until(next);
        }
    });
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    status.Take();
    QTimer::singleShot(std::max(1, seconds / 2) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const GapReport flooded = Analyse(status.Take());
    flooding = false;
    flood.join();

    std::vector<double> latencyMs, ratios;
    int mandatedSample = 0, bytesSample = 0, failed = 0;
    for (const SetupTiming& t : timings) {
        const auto sent = sentAt.find(t.bitRate);
        if (sent == sentAt.end()) continue;  // the start-up setup
        if (!t.ok) {
            ++failed;
            continue;
        }
        const double ms = Ms(t.done - sent->second);
        const int mandated = MandatedMs(t.bytes, t.byteModeBefore);
        latencyMs.push_back(ms);
        ratios.push_back(ms / mandated);
        mandatedSample = mandated;
        bytesSample = t.bytes;
    }

    window.FormCloseQuery();
    std::printf("bench_net: host on four emulated cards, status on loopback\n");
    PrintIntervals("bench_net", "status records", quiet);
    std::printf("bench_net:   targets: median 250 ms, 99th percentile <= 280 ms, no gaps\n");
    if (!quiet.intervalsMs.empty()) {
        ReportFigure("bench_net", "status interval, median", Percentile(quiet.intervalsMs, 0.5), "ms",
                     FigureBound::Near, 250, 5);
    }
    if (latencyMs.empty()) {
        std::printf("bench_net: commands: none carried out (%d failed)\n", failed);
    } else {
        int within = 0;
        for (double r : ratios) within += r <= 1.2 ? 1 : 0;
        std::printf(
            "bench_net: commands: %zu of %d carried out (%d failed), setup of %d bytes, protocol minimum "
            "%d ms\n",
            latencyMs.size(), commands, failed, bytesSample, mandatedSample);
        std::printf(
            "bench_net:   datagram to last setup byte: median %.1f ms (ratio %.3f), 99th percentile %.1f ms "
            "(ratio %.3f), max %.1f ms (ratio %.3f); %d of %zu within 1.2\n",
            Percentile(latencyMs, 0.5), Percentile(ratios, 0.5), Percentile(latencyMs, 0.99), Percentile(ratios, 0.99),
            *std::max_element(latencyMs.begin(), latencyMs.end()), *std::max_element(ratios.begin(), ratios.end()),
            within, ratios.size());
        std::printf("bench_net:   target: at most 1.2 times the protocol minimum\n");
        ReportFigure("bench_net", "command to last setup byte, median", Percentile(ratios, 0.5), "x",
                     FigureBound::AtMost, 1.2);
        ReportFigure("bench_net", "command to last setup byte, worst", *std::max_element(ratios.begin(), ratios.end()),
                     "x", FigureBound::AtMost, 1.2);
    }
    PrintIntervals("bench_net", "status records while commands ran", busy);
    PrintIntervals("bench_net", "status records with the link analysis of bitsync 2 on view", linkAnalysis);
    PrintIntervals("bench_net", "status records under 40 commands a second", flooded);
    ReportCadence("bench_net", "idle", quiet);
    ReportCadence("bench_net", "setups", busy);
    ReportCadence("bench_net", "link analysis", linkAnalysis);
    ReportCadence("bench_net", "40 commands/s", flooded);

    std::error_code ignored;
    if (::chdir("/tmp") != 0) {}
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
