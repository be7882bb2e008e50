// The black-box recording over a day of a full station, on fake clocks (much faster than real
// time), and the remote's trend memory over the same day:
//   - storage: the status records of the fleet's 32 hosts of four bitsyncs (real FleetHost
//     records: their sequence numbers, the cards' changing values, random lock losses and a setup
//     command every two hours) written through a DatagramRecorder into a temporary folder, every
//     hour closed and compressed by the recorder's worker. Reported: MB per host and day after
//     compression (target at most 20) and before it.
//   - replay: the first hours of that recording replayed at 60x by a ReplaySession on a real
//     event loop. Every status record handed on is checked against a RecordingReader pass over
//     the same files (sender, bytes and recorded time, in order; target: no mismatch), and its
//     lateness against recorded time / 60 from the start (target: p99 and the latest within one
//     tick, 250 ms). Also the replay's CPU share of one core.
//   - trend memory: a remote's trend stores (BoxTrendStores, as TarnRemote's window keeps them)
//     fed one-second samples of 32 hosts of four bitsyncs, every quantity measured and changing,
//     in a child process of its own; then its resident memory (target at most 150 MB). For
//     comparison, the same samples all kept at one second for the day (a single tier). When the
//     programs run too, the remote's own resident memory at the end of its run plus what the
//     day's trends added to the child is the remote's with a day of trends (target 150 MB).
//   - the programs' cost: TarnHost on four emulated cards, and TarnRemote watching the 32 hosts
//     of the fleet (TarnHostFleet beside it on loopback), each run with [Recording] Enabled=NO
//     and then YES; the CPU share of one core of each run (target: recording adds at most 0.5
//     percentage points). A program that writes no recording with YES is reported as such and
//     left out.
//   bench_recording [--hours N] [--replay-hours N] [--only storage|replay|trends|programs] [--sealed] [--keep]
//                   [--seconds N] [--programs DIR]
//     --hours N         the recorded and trended day is N hours (1..24, default 24)
//     --replay-hours N  the first N hours of the recording are replayed (default 1; at most --hours)
//     --only PART       runs one part (replay records its hours first)
//     --sealed          the records carry a site key's trailer, as a keyed station's do
//     --keep            leaves the recording's folder and names it (its hours open in Wireshark)
//     --seconds N       each program run is N seconds (10 or more, default 60)
//     --programs DIR    the programs of the build folder DIR run instead of this build's
#include "Common/emu/EmulatedClock.h"
#include "Common/model/NetRecords.h"
#include "Common/net/SiteKey.h"
#include "Common/recording/DatagramRecorder.h"
#include "Common/recording/RecordingFiles.h"
#include "Common/recording/RecordingReader.h"
#include "Common/recording/ReplaySession.h"
#include "Common/trends/BoxTrendStores.h"
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendSample.h"
#include "VexLibs/VexTimeUnit.h"
#include "bench/BenchFigures.h"
#include "bench/BenchSupport.h"
#include "tools/fleet/HostFleet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using benchsupport::CpuSeconds;
using benchsupport::Percentile;

constexpr int kHosts = 32;
constexpr int kBitsyncs = 4;
constexpr int64_t kTickUs = 250'000;
constexpr uint16_t kStatusPort = 35328;
constexpr uint16_t kCommandPort = 35072;
constexpr int kReplaySpeed = 60;
// 2026-12-14 00:00:00 UTC: the recorded day starts on an hour, so every hour file is a whole hour.
constexpr int64_t kDayStartUs = 1'797'206'400LL * 1'000'000;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A fresh folder under base ("/tmp" when base is no folder).
std::string MakeTempFolder(const std::string& base = "/tmp") {
    std::string pattern = (std::filesystem::is_directory(base) ? base : std::string("/tmp")) + "/tarnbench.XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    return made ? made : "";
}

// What the host stamps into a record as its time: seconds into the year of the local date.
double SecondsIntoYearAt(int64_t utcUs) {
    const std::time_t seconds = static_cast<std::time_t>(utcUs / 1'000'000);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return 0;
    return DayOfYear(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400.0 + local.tm_hour * 3600.0 +
           local.tm_min * 60.0 + local.tm_sec + static_cast<double>(utcUs % 1'000'000 / 1000) * 0.001;
}

// The recorder's storage on the disk, counting the plain bytes it appends.
class CountingStorage : public RecordingStorage {
public:
    explicit CountingStorage(uint64_t& appended) : disk_(MakeDiskRecordingStorage()), appended_(appended) {}
    std::unique_ptr<RecordingFileSink> Open(const std::string& path, uint64_t& size, std::string& error) override {
        std::unique_ptr<RecordingFileSink> sink = disk_->Open(path, size, error);
        return sink ? std::make_unique<Sink>(std::move(sink), appended_) : nullptr;
    }

private:
    class Sink : public RecordingFileSink {
    public:
        Sink(std::unique_ptr<RecordingFileSink> inner, uint64_t& appended)
            : inner_(std::move(inner)), appended_(appended) {}
        int Append(const uint8_t* data, std::size_t size) override {
            const int failure = inner_->Append(data, size);
            if (failure == 0) appended_ += size;
            return failure;
        }
        std::function<void()> SyncJob() override { return inner_->SyncJob(); }

    private:
        std::unique_ptr<RecordingFileSink> inner_;
        uint64_t& appended_;
    };
    std::unique_ptr<RecordingStorage> disk_;
    uint64_t& appended_;
};

// A UDP socket on loopback that takes a sender's datagrams and is never read: the kernel drops
// what does not fit its queue. Without a socket on its port, every other send of a connected
// sender would fail on the port-unreachable answer to the one before. port 0: any free port.
class DiscardSocket {
public:
    explicit DiscardSocket(uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t length = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
            port_ = ntohs(a.sin_port);
        }
    }
    ~DiscardSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct StorageRun {
    bool ok = false;
    std::string folder;  // the recording folder; the caller removes its parent
    std::vector<std::string> hourFiles;
    uint64_t rawBytes = 0;
    uint64_t compressedBytes = 0;
    uint64_t statusRecords = 0;
    int commands = 0;
    double seconds = 0;
};

// Records `hours` hours of the fleet's status records, and a setup command every two hours.
// sealed: each record with its trailer of a site key (random), as a keyed station sends them.
StorageRun RecordFleet(int hours, bool sealed) {
    StorageRun run;
    // In memory where the system has a tmpfs: the sizes are the same, and a day of plain hours
    // does not go through the disk (the disk's write-through is not what is measured here).
    const std::string parent = MakeTempFolder("/dev/shm");
    if (parent.empty()) return run;
    run.folder = parent + "/" + kRecordingFolderName;

    DiscardSocket discard;
    FleetOptions options;
    options.hosts = kHosts;
    options.bitsyncs = kBitsyncs;
    options.destination = "127.0.0.1";
    options.statusPort = discard.Port();
    options.commandPort = benchsupport::FreeUdpPort();
    // About one lock loss every five minutes across the fleet, each 20 s long.
    options.lockLosses.perSecond = 1.0 / 300;
    options.lockLosses.seconds = 20;
    auto cardClock = std::make_shared<manualemulatedclock>();
    HostFleet fleet(options, cardClock);
    std::string error;
    if (discard.Port() == 0 || !fleet.Start(error)) {
        std::fprintf(stderr, "bench_recording: the fleet did not start: %s\n", error.c_str());
        return run;
    }

    int64_t nowUs = kDayStartUs;
    uint64_t appended = 0;
    const double started = SteadySeconds();
    {
        DatagramRecorder recorder(
            run.folder, "bench_recording", 0, [&nowUs] { return nowUs; },
            [&nowUs] { return (nowUs - kDayStartUs) / 1000; }, std::make_unique<CountingStorage>(appended));
        double cardSeconds = 0;
        const auto moveTo = [&](int64_t utcUs) {
            nowUs = utcUs;
            const double seconds = static_cast<double>(utcUs - kDayStartUs) / 1e6;
            cardClock->Advance(seconds - cardSeconds);
            cardSeconds = seconds;
        };
        SiteKeyBytes key(kSiteKeyMinBytes);
        std::mt19937 keyBytes(7);
        for (uint8_t& byte : key) byte = static_cast<uint8_t>(keyBytes());
        // The counter is the sender's clock: the fake one, where no two records share a time.
        KeyedRecords keyed(key, static_cast<uint64_t>(kDayStartUs), [&nowUs] { return static_cast<uint64_t>(nowUs); });
        const auto record = [&](const UdpEndpoint& from, const UdpEndpoint& to, const uint8_t* bytes, std::size_t size,
                                RecordKind kind) {
            if (!sealed) {
                recorder.Record(from, to, bytes, size);
                return;
            }
            const std::vector<uint8_t> trailed = keyed.Seal(bytes, size, kind);
            recorder.Record(from, to, trailed.data(), trailed.size());
        };
        const UdpEndpoint broadcast{{127, 255, 255, 255}, kStatusPort};
        const UdpEndpoint remote{{127, 0, 0, 1}, 50000};
        const int64_t ticks = static_cast<int64_t>(hours) * 3600 * 1'000'000 / kTickUs;
        const int64_t setupEveryTicks = 2LL * 3600 * 1'000'000 / kTickUs;
        NetStatusBuffer buffer{};
        for (int64_t tick = 0; tick < ticks; ++tick) {
            const int64_t tickUs = kDayStartUs + tick * kTickUs;
            // Each host keeps its own beat, spread over the tick as the real hosts' are.
            for (int i = 0; i < kHosts; ++i) {
                moveTo(tickUs + kTickUs * i / kHosts);
                FleetHost& host = fleet.Host(i);
                const uint32_t sequence = host.Sequence();
                fleet.TickHost(i);
                if (host.Sequence() == sequence) continue;  // no record this tick
                netstatusstruct status = host.LastRecord();
                status.time = SecondsIntoYearAt(nowUs);
                EncodeNetStatus(status, buffer);
                const UdpEndpoint sender{{127, 0, 0, static_cast<uint8_t>(2 + i)}, static_cast<uint16_t>(40000 + i)};
                record(sender, broadcast, buffer.data(), buffer.size(), RecordKind::Status);
                ++run.statusRecords;
            }
            if (tick > 0 && tick % setupEveryTicks == 0) {
                // The operator changes one bitsync's bit rate on one host.
                const int index = static_cast<int>(tick / setupEveryTicks * 7 % kHosts);
                FleetHost& host = fleet.Host(index);
                const int slot = static_cast<int>(tick / setupEveryTicks % kBitsyncs);
                netcommandstruct command;
                command.time = SecondsIntoYearAt(nowUs);
                command.targetHost = host.HostId();
                for (int s = 0; s < kBitsyncs; ++s) command.setup[static_cast<size_t>(s)] = host.Box().Entry(s).setup;
                command.apply[static_cast<size_t>(slot)] = true;
                uint32_t& bitRate = command.setup[static_cast<size_t>(slot)].BitRate;
                bitRate = bitRate == 2'000'000 ? 1'000'000 : 2'000'000;
                host.Execute(command);
                NetCommandBuffer bytes{};
                EncodeNetCommand(command, bytes);
                record(remote, {{127, 0, 0, static_cast<uint8_t>(2 + index)}, kCommandPort}, bytes.data(), bytes.size(),
                       RecordKind::Command);
                ++run.commands;
            }
            recorder.Tick();
        }
        // The last hour is closed as the recorder closes it: by its first tick in the next hour.
        moveTo(kDayStartUs + static_cast<int64_t>(hours) * 3600 * 1'000'000);
        recorder.Tick();
        if (recorder.Stopped()) {
            std::fprintf(stderr, "bench_recording: the recording stopped: %s\n", recorder.StopReason().c_str());
            return run;
        }
        if (!recorder.Worker().WaitIdle(600'000)) {
            std::fprintf(stderr, "bench_recording: the hours were not compressed within 10 minutes\n");
            return run;
        }
    }
    run.seconds = SteadySeconds() - started;
    run.rawBytes = appended;
    for (const std::string& name : RecordingFileNames(run.folder)) {
        RecordingName parsed;
        ParseRecordingFileName(name, parsed);
        if (!parsed.compressed) {
            std::fprintf(stderr, "bench_recording: %s was left uncompressed\n", name.c_str());
            return run;
        }
        run.hourFiles.push_back(run.folder + "/" + name);
        run.compressedBytes += std::filesystem::file_size(run.hourFiles.back());
    }
    run.ok = static_cast<int>(run.hourFiles.size()) == hours;
    if (!run.ok) std::fprintf(stderr, "bench_recording: %zu hour files for %d hours\n", run.hourFiles.size(), hours);
    return run;
}

void ReportStorage(const StorageRun& run, int hours, bool sealed) {
    const double hostDays = kHosts * hours / 24.0;
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "bench_recording: %d hosts x %d h%s: %llu status records and %d setup commands in %.0f s; %.1f MB "
        "plain, %.1f MB compressed (%.1fx)\n",
        kHosts, hours, sealed ? " (sealed)" : "", static_cast<unsigned long long>(run.statusRecords), run.commands,
        run.seconds, static_cast<double>(run.rawBytes) / mb, static_cast<double>(run.compressedBytes) / mb,
        run.compressedBytes > 0 ? static_cast<double>(run.rawBytes) / static_cast<double>(run.compressedBytes) : 0.0);
    const std::string what = sealed ? "sealed recording per host-day" : "recording per host-day";
    ReportFigure("bench_recording", (what + ", compressed").c_str(),
                 static_cast<double>(run.compressedBytes) / mb / hostDays, "MB", FigureBound::AtMost, 20);
    ReportFigure("bench_recording", (what + ", plain").c_str(), static_cast<double>(run.rawBytes) / mb / hostDays, "MB",
                 FigureBound::None);
}

// A record as the replay hands it on: the sender, its bytes and its recorded time, hashed.
uint64_t RecordHash(const std::string& sender, const uint8_t* bytes, std::size_t size, int64_t utcUs) {
    const std::hash<std::string_view> hash;
    uint64_t h = hash(std::string_view(sender));
    h = h * 0x9E3779B97F4A7C15ull ^ hash(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return h * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(utcUs);
}

struct ReplayFigures {
    bool ok = false;
    uint64_t expected = 0;
    uint64_t handed = 0;
    uint64_t mismatches = 0;
    std::vector<double> latenessMs;
    double cpuShare = 0;
    double wallSeconds = 0;
    double worstMs = 0;
    int64_t worstRecordedUs = 0;
};

ReplayFigures Replay(const std::vector<std::string>& files) {
    // The replay hands on the bytes as recorded, a key trailer included: nothing here needs the key.
    ReplayFigures figures;
    // What the files hold, read straight: the status records in their order.
    std::vector<uint64_t> expected;
    for (const std::string& path : files) {
        std::string error;
        std::unique_ptr<RecordingReader> reader = OpenRecordingFile(path, error);
        if (!reader) {
            std::fprintf(stderr, "bench_recording: %s\n", error.c_str());
            return figures;
        }
        RecordedDatagram record;
        RecordingReader::Result result;
        while ((result = reader->Next(record)) == RecordingReader::Result::Datagram) {
            if (record.datagram.destination.port != kStatusPort) continue;
            const std::vector<uint8_t>& bytes = record.datagram.payload;
            expected.push_back(RecordHash(ReplayAddressText(record.datagram.source.address), bytes.data(), bytes.size(),
                                          record.utcUs));
        }
        if (result != RecordingReader::Result::End) {
            std::fprintf(stderr, "bench_recording: %s: %s\n", path.c_str(), reader->Problem().c_str());
            return figures;
        }
    }
    figures.expected = expected.size();
    figures.latenessMs.reserve(expected.size());

    int64_t playedSteadyUs = 0;
    int64_t startUs = 0;
    ReplaySession session(
        kStatusPort,
        [&](const std::string& sender, const std::vector<uint8_t>& bytes, int64_t recordedUs) {
            const int64_t dueUs = playedSteadyUs + (recordedUs - startUs) / kReplaySpeed;
            const double lateMs = static_cast<double>(SteadyUs() - dueUs) / 1000.0;
            if (figures.latenessMs.empty() || lateMs > figures.worstMs) {
                figures.worstMs = lateMs;
                figures.worstRecordedUs = recordedUs;
            }
            figures.latenessMs.push_back(lateMs);
            // Records beyond the recorded ones count below, as the difference of the counts.
            const uint64_t index = figures.handed++;
            if (index < expected.size() &&
                expected[index] != RecordHash(sender, bytes.data(), bytes.size(), recordedUs)) {
                ++figures.mismatches;
            }
        },
        SteadyUs);
    std::vector<std::string> problems;
    if (!session.Open(files, problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "bench_recording: %s\n", problem.c_str());
        return figures;
    }
    startUs = session.StartUs();
    session.SetSpeed(kReplaySpeed);

    QEventLoop loop;
    QObject::connect(&session, &ReplaySession::StateChanged, &loop, [&] {
        if (session.Finished()) loop.quit();
    });
    const double spanSeconds = static_cast<double>(session.EndUs() - startUs) / 1e6 / kReplaySpeed;
    QTimer::singleShot(static_cast<int>(spanSeconds * 1500) + 30'000, &loop, &QEventLoop::quit);
    const double cpuBefore = CpuSeconds();
    const double wallBefore = SteadySeconds();
    playedSteadyUs = SteadyUs();
    session.Play();
    loop.exec();
    figures.wallSeconds = SteadySeconds() - wallBefore;
    figures.cpuShare = 100.0 * (CpuSeconds() - cpuBefore) / figures.wallSeconds;
    figures.ok = session.Finished();
    if (!figures.ok) std::fprintf(stderr, "bench_recording: the replay did not finish in time\n");
    return figures;
}

void ReportReplay(const ReplayFigures& figures, int hours) {
    std::printf("bench_recording: replay of %d h at %dx took %.1f s; %llu status records handed on of %llu recorded\n",
                hours, kReplaySpeed, figures.wallSeconds, static_cast<unsigned long long>(figures.handed),
                static_cast<unsigned long long>(figures.expected));
    std::printf("bench_recording: the latest record came %.1f ms late, recorded at %s\n", figures.worstMs,
                ReplayTimeText(figures.worstRecordedUs).c_str());
    // A record missing or one too many counts as a mismatch too.
    const uint64_t missing =
        figures.handed < figures.expected ? figures.expected - figures.handed : figures.handed - figures.expected;
    ReportFigure("bench_recording", "replay, status records compared", static_cast<double>(figures.expected), "records",
                 FigureBound::None);
    ReportFigure("bench_recording", "replay, records not as recorded",
                 static_cast<double>(figures.mismatches + missing), "", FigureBound::AtMost, 0);
    ReportFigure("bench_recording", "replay at 60x, lateness p50", Percentile(figures.latenessMs, 0.5), "ms",
                 FigureBound::None);
    ReportFigure("bench_recording", "replay at 60x, lateness p99", Percentile(figures.latenessMs, 0.99), "ms",
                 FigureBound::AtMost, 250);
    ReportFigure("bench_recording", "replay at 60x, lateness max", Percentile(figures.latenessMs, 1.0), "ms",
                 FigureBound::AtMost, 250);
    ReportFigure("bench_recording", "replay at 60x, CPU share", figures.cpuShare, "% of one core", FigureBound::None);
}

// A bitsync as a watched remote sees it: locked, in FSP mode with its BER test on and its link
// analysis on view, so every trended quantity is measured, each wandering a little every second.
struct TrendedBitsync {
    bitsyncentrystruct entry;
    std::mt19937 random;

    explicit TrendedBitsync(uint32_t start) : random(start) {
        entry.state = kStateLock;
        entry.linkAnalysisWanted = true;
        entry.setup.FspOptionInstalled = true;
        entry.setup.UsingFsp = true;
        entry.setup.BerTestingEnabled = true;
        entry.setup.BitRate = 2'000'000;
        entry.setup.BitsPerFrame = 8192;
        entry.status.esno = 14;
        entry.status.signalvoltage = 1.2;
        entry.status.framesynclocked = 1;
    }
    void Step() {
        std::normal_distribution<double> wander(0, 1);
        entry.status.esno = std::clamp(entry.status.esno + 0.2 * wander(random), 3.0, 25.0);
        entry.status.offsetfrequency = std::round(120 * wander(random));
        entry.status.signalvoltage = std::clamp(entry.status.signalvoltage + 0.01 * wander(random), 0.2, 2.5);
        entry.status.clockcount = 2'000'000;
        entry.status.errorcount = static_cast<uint32_t>(std::abs(wander(random)) * 3);
        entry.status.fspcount = static_cast<int16_t>(244 + static_cast<int>(std::lround(wander(random))));
        // Now and then a short lock loss.
        entry.state = random() % 2000 == 0 ? kStateSearch : kStateLock;
        entry.status.framesynclocked = entry.state == kStateLock ? 1 : 0;
    }
};

// A "VmRSS"-like line of /proc/<process>/status in kB (process: "self" or a pid); -1 when missing.
long StatusKb(const std::string& process, const char* key) {
    std::ifstream in("/proc/" + process + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// The child of the trend memory: feeds `hours` of samples, then prints
// "TRENDS <VmRSS kB> <VmHWM kB> <VmRSS before feeding kB>".
int TrendChild(bool twoTiers, int hours) {
    const long before = StatusKb("self", "VmRSS");
    const std::string folder = MakeTempFolder();
    if (folder.empty()) return 1;
    std::vector<TrendedBitsync> bitsyncs;
    for (uint32_t n = 0; n < kHosts * kBitsyncs; ++n) bitsyncs.emplace_back(n + 1);
    std::vector<std::string> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.push_back("127.0.0." + std::to_string(2 + i));

    {
        // The stores write out their recordings when they go: before the folder is removed.
        int64_t nowMs = kDayStartUs / 1000;
        BoxTrendStores stores(folder);
        stores.SetClocks([&nowMs] { return nowMs; }, [&nowMs] { return nowMs; });
        // The single tier: every sample of the day at one second, as a ring of its own would hold it.
        std::vector<std::deque<TrendSample>> flat(twoTiers ? 0 : bitsyncs.size());

        const int64_t seconds = static_cast<int64_t>(hours) * 3600;
        for (int64_t second = 0; second < seconds; ++second) {
            nowMs = kDayStartUs / 1000 + second * 1000;
            for (int i = 0; i < kHosts; ++i) {
                std::array<bitsyncentrystruct, 4> entries;
                for (int slot = 0; slot < kBitsyncs; ++slot) {
                    TrendedBitsync& bitsync = bitsyncs[static_cast<size_t>(i * kBitsyncs + slot)];
                    bitsync.Step();
                    entries[static_cast<size_t>(slot)] = bitsync.entry;
                    if (!twoTiers) {
                        std::deque<TrendSample>& ring = flat[static_cast<size_t>(i * kBitsyncs + slot)];
                        ring.push_back(TrendSampleOf(bitsync.entry, slot, nowMs, true));
                        while (ring.front().utcMs < nowMs - kTrendKeepMs) ring.pop_front();
                    }
                }
                if (twoTiers) stores.TakeRecord(hosts[static_cast<size_t>(i)], entries, kBitsyncs);
            }
        }
        std::printf("TRENDS %ld %ld %ld\n", StatusKb("self", "VmRSS"), StatusKb("self", "VmHWM"), before);
        std::fflush(stdout);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

struct TrendFigures {
    bool ok = false;
    double rssMb = 0, peakMb = 0, beforeMb = 0;
};

TrendFigures RunTrendChild(bool twoTiers, int hours) {
    TrendFigures figures;
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --child " +
                                (twoTiers ? "trends-two" : "trends-one") + " --hours " + std::to_string(hours);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return figures;
    char line[256];
    long rss = 0, peak = 0, before = 0;
    while (std::fgets(line, sizeof line, child)) {
        if (std::sscanf(line, "TRENDS %ld %ld %ld", &rss, &peak, &before) == 3) figures.ok = true;
    }
    figures.ok = ::pclose(child) == 0 && figures.ok;
    figures.rssMb = static_cast<double>(rss) / 1024.0;
    figures.peakMb = static_cast<double>(peak) / 1024.0;
    figures.beforeMb = static_cast<double>(before) / 1024.0;
    return figures;
}

TrendFigures ReportTrends(int hours) {
    TrendFigures two = RunTrendChild(true, hours);
    if (!two.ok) {
        std::fprintf(stderr, "bench_recording: the trend run did not finish\n");
        return two;
    }
    std::printf(
        "bench_recording: trend stores of %d hosts x %d bitsyncs fed %d h of one-second samples: resident "
        "%.1f MB (peak %.1f MB, %.1f MB before the first sample)\n",
        kHosts, kBitsyncs, hours, two.rssMb, two.peakMb, two.beforeMb);
    ReportFigure("bench_recording", "trend stores, resident", two.rssMb, "MB", FigureBound::AtMost, 150);
    ReportFigure("bench_recording", "trend stores, peak resident", two.peakMb, "MB", FigureBound::AtMost, 150);
    const TrendFigures one = RunTrendChild(false, hours);
    if (!one.ok) {
        std::fprintf(stderr, "bench_recording: the single-tier trend run did not finish\n");
        two.ok = false;
        return two;
    }
    std::printf("bench_recording: the same samples all kept at one second: resident %.1f MB (peak %.1f MB)\n",
                one.rssMb, one.peakMb);
    ReportFigure("bench_recording", "trends all at 1 s, resident", one.rssMb, "MB", FigureBound::None);
    return two;
}

// User and system CPU seconds of another process so far; -1 when /proc cannot tell.
double ProcessCpuSeconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The fields after the program's name, which may hold spaces: utime and stime are the 12th
    // and 13th of them.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 1; n <= 13 && fields >> field; ++n) {
        if (n == 12) utime = std::stoull(field);
        if (n == 13) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void Wait(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

struct ProgramRun {
    double cpuShare = -1;  // % of one core; -1 when the program did not run through
    double rssMb = -1;     // resident at the end
};

// One run of a program in its folder: started, given 10 s to start up (the host sets up its
// cards first), then measured for the given seconds and ended.
ProgramRun RunProgram(const std::string& program, const std::string& folder, int seconds) {
    ProgramRun run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), {"--dir", QString::fromStdString(folder)});
    if (!process.waitForStarted(5000)) return run;
    Wait(10'000);
    const double cpuBefore = ProcessCpuSeconds(process.processId());
    const double wallBefore = SteadySeconds();
    Wait(seconds * 1000);
    const double cpuAfter = ProcessCpuSeconds(process.processId());
    const double wall = SteadySeconds() - wallBefore;
    const long rssKb = StatusKb(std::to_string(process.processId()), "VmRSS");
    const bool running = process.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!running || cpuBefore < 0 || cpuAfter < 0) return run;
    run.cpuShare = 100.0 * (cpuAfter - cpuBefore) / wall;
    run.rssMb = static_cast<double>(rssKb) / 1024.0;
    return run;
}

// The program's run with the recording off and then on, in the same folder. False when a run
// failed; a program that recorded nothing with the recording on is told and not reported.
// rssMb: the program's resident memory at the end of the run with the recording on.
bool CompareRecordingCost(const std::string& program, const std::string& what, const std::string& folder,
                          const std::string& platform, int seconds, double& rssMb) {
    const std::string settings = folder + "/Config/Platform.cfg";
    benchsupport::WriteFile(settings, platform + "[Recording]\r\nEnabled=NO\r\n");
    const double off = RunProgram(program, folder, seconds).cpuShare;
    benchsupport::WriteFile(settings, platform + "[Recording]\r\nEnabled=YES\r\n");
    const ProgramRun onRun = RunProgram(program, folder, seconds);
    const double on = onRun.cpuShare;
    if (off < 0 || on < 0) {
        std::fprintf(stderr, "bench_recording: a run of %s did not finish\n", program.c_str());
        return false;
    }
    rssMb = onRun.rssMb;
    const std::string recordings = folder + "/" + kRecordingFolderName;
    const std::vector<std::string> names = RecordingFileNames(recordings);
    if (names.empty()) {
        std::printf(
            "bench_recording: %s: [Recording] Enabled=YES wrote no recording in %s: this build does not "
            "record yet, its recording cost is not measured\n",
            what.c_str(), recordings.c_str());
        return true;
    }
    // What the run with the recording on recorded, to see that the program had its records to keep.
    std::size_t records = 0;
    std::set<Ipv4Address> senders;
    int64_t firstUs = 0, lastUs = 0;
    for (const std::string& name : names) {
        for (const RecordedDatagram& record : ReadRecordingFile(recordings + "/" + name).datagrams) {
            if (records++ == 0) firstUs = record.utcUs;
            lastUs = record.utcUs;
            senders.insert(record.datagram.source.address);
        }
    }
    std::printf(
        "bench_recording: %s, %d s a run: %.2f%% of one core with the recording off, %.2f%% with it on "
        "(%zu records of %zu senders recorded over %.0f s); resident %.1f MB at the end\n",
        what.c_str(), seconds, off, on, records, senders.size(), static_cast<double>(lastUs - firstUs) / 1e6, rssMb);
    ReportFigure("bench_recording", (what + ", CPU share, recording off").c_str(), off, "% of one core",
                 FigureBound::None);
    ReportFigure("bench_recording", (what + ", CPU share, recording on").c_str(), on, "% of one core",
                 FigureBound::None);
    ReportFigure("bench_recording", (what + ", CPU share added by recording").c_str(), on - off, "points",
                 FigureBound::AtMost, 0.5);
    return true;
}

// The programs the last part runs.
struct ProgramPaths {
    std::string host, remote, fleet;
};

ProgramPaths BuiltPrograms() {
#if defined(TARN_HOST_PROGRAM) && defined(TARN_REMOTE_PROGRAM) && defined(TARN_FLEET_PROGRAM)
    return {TARN_HOST_PROGRAM, TARN_REMOTE_PROGRAM, TARN_FLEET_PROGRAM};
#else
    return {};
#endif
}

// The programs of another build folder.
ProgramPaths ProgramsIn(const std::string& buildFolder) {
    return {buildFolder + "/HostApp/TarnHost", buildFolder + "/RemoteApp/TarnRemote",
            buildFolder + "/tools/fleet/TarnHostFleet"};
}

// remoteRssMb: the remote's resident memory at the end of its run; -1 when it did not run.
bool ReportProgramCost(const ProgramPaths& programs, int seconds, double& remoteRssMb) {
    if (programs.host.empty() || programs.remote.empty() || programs.fleet.empty()) {
        std::printf("bench_recording: built without the programs: their recording cost is not measured\n");
        return true;
    }
    bool ok = true;
    {
        const benchsupport::RemoteBenchFolder made = benchsupport::MakeRemoteBenchFolder(0);
        benchsupport::WriteFile(made.path + "/Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=4\r\n");
        const std::string platform =
            made.platform +
            "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n";
        // The host's status records go to loopback: something takes them there.
        const DiscardSocket statusTaker(made.statusPort);
        double hostRssMb = -1;
        ok = CompareRecordingCost(programs.host, "host, 4 emulated cards", made.path, platform, seconds, hostRssMb);
        std::error_code ignored;
        std::filesystem::remove_all(made.path, ignored);
    }
    {
        const benchsupport::RemoteBenchFolder made = benchsupport::MakeRemoteBenchFolder(kHosts);
        QProcess fleet;
        fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fleet.start(QString::fromStdString(programs.fleet),
                    {"--hosts", QString::number(kHosts), "--to", "127.255.255.255", "--status-port",
                     QString::number(made.statusPort), "--command-port", QString::number(made.commandPort)});
        if (!fleet.waitForStarted(5000)) {
            std::fprintf(stderr, "bench_recording: the fleet did not start\n");
            ok = false;
        } else {
            ok = CompareRecordingCost(programs.remote, "remote, 32 fleet hosts", made.path, made.platform, seconds,
                                      remoteRssMb) &&
                 ok;
            fleet.terminate();
            if (!fleet.waitForFinished(5000)) fleet.kill();
        }
        std::error_code ignored;
        std::filesystem::remove_all(made.path, ignored);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int hours = 24;
    int replayHours = 1;
    std::string only;
    std::string child;
    bool sealed = false;
    bool keep = false;
    int seconds = 60;
    ProgramPaths programs = BuiltPrograms();
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hours" && i + 1 < argc) {
            hours = std::atoi(argv[++i]);
        } else if (arg == "--replay-hours" && i + 1 < argc) {
            replayHours = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--sealed") {
            sealed = true;
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--programs" && i + 1 < argc) {
            programs = ProgramsIn(argv[++i]);
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--child" && i + 1 < argc) {
            child = argv[++i];
        } else {
            usage = true;
        }
    }
    if (child == "trends-two" || child == "trends-one") return TrendChild(child == "trends-two", hours);
    if (usage || hours < 1 || hours > 24 || replayHours < 1 || replayHours > 24 || seconds < 10 || !child.empty() ||
        !(only.empty() || only == "storage" || only == "replay" || only == "trends" || only == "programs")) {
        std::fprintf(stderr,
                     "usage: bench_recording [--hours N (1..24)] [--replay-hours N (1..24)] "
                     "[--only storage|replay|trends|programs] [--sealed] [--keep] [--seconds N (10 or "
                     "more)] [--programs BUILD-FOLDER]\n");
        return 2;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    bool ok = true;
    if (only.empty() || only == "storage" || only == "replay") {
        // The replay plays the first hours of the recorded day: record at least those.
        const int recorded = only == "replay" ? replayHours : std::max(hours, replayHours);
        const StorageRun storage = RecordFleet(recorded, sealed);
        ok = storage.ok;
        if (storage.ok && only != "replay") ReportStorage(storage, recorded, sealed);
        if (storage.ok && only != "storage") {
            const std::vector<std::string> files(storage.hourFiles.begin(), storage.hourFiles.begin() + replayHours);
            const ReplayFigures replay = Replay(files);
            ok = replay.ok;
            if (replay.ok) ReportReplay(replay, replayHours);
        }
        if (keep && !storage.folder.empty()) {
            std::printf("bench_recording: the recording is kept in %s\n", storage.folder.c_str());
        } else if (!storage.folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(storage.folder).parent_path(), ignored);
        }
    }
    TrendFigures trends;
    if (only.empty() || only == "trends") {
        trends = ReportTrends(hours);
        ok = trends.ok && ok;
    }
    double remoteRssMb = -1;
    if (only.empty() || only == "programs") ok = ReportProgramCost(programs, seconds, remoteRssMb) && ok;
    if (trends.ok && remoteRssMb > 0) {
        // The remote's window and its 32 hosts (a minute of trends), and what the day's trends add.
        const double all = remoteRssMb + trends.rssMb - trends.beforeMb;
        std::printf(
            "bench_recording: TarnRemote watching 32 hosts is resident in %.1f MB; with a day of trends "
            "(%.1f MB more) about %.1f MB\n",
            remoteRssMb, trends.rssMb - trends.beforeMb, all);
        ReportFigure("bench_recording", "remote with a day of trends, resident", all, "MB", FigureBound::AtMost, 150);
    }
    return ok ? 0 : 1;
}
