// TarnStorm: sends a storm of datagrams into a running TarnHost and TarnRemote (see
// StormTraffic.h for what they are) and measures what it does to them: the gaps between the
// host's status records (it sends one every 250 ms), both programs' memory and CPU time, and the
// lines they log meanwhile. Ends with a table and a non-zero exit code when a program died or a
// limit was passed. Sends only to the addresses it is given: scripts/storm.sh runs the programs
// and the tool inside a network namespace of their own.
#include "Common/model/NetRecords.h"
#include "Common/net/RecordTrailer.h"
#include "tools/storm/StormProbe.h"
#include "tools/storm/StormTraffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The expected spacing of the host's records. A gap counts as late above twice this, and the table
// heading spells that out as gaps>500, so the two have to change together.
constexpr double kPeriodMs = 250.0;

struct Options {
    long count = 100000;
    double rate = 2000;
    uint64_t randomStart = 1;  // the generator's start value: the same one gives the same storm
    uint32_t hostId = 1;
    int aimedPerMille = 0;
    pid_t hostPid = 0;
    pid_t remotePid = 0;
    std::string hostDir;
    std::string remoteDir;
    std::string hostAddress = "127.0.0.1";       // commands go here
    std::string broadcast = "127.255.255.255";   // status records go here, as a host's do
    std::string listedFrom = "127.0.0.1";        // the remote lists this address as its host
    std::string unlistedFrom = "127.0.0.9";
    int statusPort = 35328;
    int commandPort = 35072;
    double baselineSeconds = 5;
    double afterSeconds = 3;
    // The limits from here on decide the verdict. With 0, a single gap above 500 ms during the
    // storm fails the run; gaps in the baseline and after windows are shown but not judged.
    long maxLate = 0;
    long maxRssGrowthKb = 8192;
    double linesPerSecond = 1;
    bool keyed = false;  // the programs have a site key: record-sized datagrams get forged key trailers
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: TarnStorm --host-pid P --host-dir D --remote-pid P --remote-dir D\n"
                 "                 [--count N] [--rate R] [--random R0] [--host-id ID] [--aim PERMILLE]\n"
                 "                 [--host-address A] [--broadcast A] [--listed-from A] [--unlisted-from A]\n"
                 "                 [--status-port P] [--command-port P] [--baseline S] [--after S]\n"
                 "                 [--max-late N] [--max-rss-growth-kb K] [--lines-per-second L] [--keyed 0|1]\n");
}

// Reads pairs of name and value, so a name at the end without a value is refused. A false return
// makes main print the usage and exit with 2; `o` may then be partly filled.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", name.c_str());
            return false;
        }
        const std::string value = argv[++i];
        try {
            if (name == "--count") o.count = std::stol(value);
            else if (name == "--rate") o.rate = std::stod(value);
            else if (name == "--random") o.randomStart = std::stoull(value);
            else if (name == "--host-id") o.hostId = static_cast<uint32_t>(std::stoul(value));
            else if (name == "--aim") o.aimedPerMille = std::stoi(value);
            else if (name == "--host-pid") o.hostPid = std::stoi(value);
            else if (name == "--remote-pid") o.remotePid = std::stoi(value);
            else if (name == "--host-dir") o.hostDir = value;
            else if (name == "--remote-dir") o.remoteDir = value;
            else if (name == "--host-address") o.hostAddress = value;
            else if (name == "--broadcast") o.broadcast = value;
            else if (name == "--listed-from") o.listedFrom = value;
            else if (name == "--unlisted-from") o.unlistedFrom = value;
            else if (name == "--status-port") o.statusPort = std::stoi(value);
            else if (name == "--command-port") o.commandPort = std::stoi(value);
            else if (name == "--baseline") o.baselineSeconds = std::stod(value);
            else if (name == "--after") o.afterSeconds = std::stod(value);
            else if (name == "--max-late") o.maxLate = std::stol(value);
            else if (name == "--max-rss-growth-kb") o.maxRssGrowthKb = std::stol(value);
            else if (name == "--lines-per-second") o.linesPerSecond = std::stod(value);
            else if (name == "--keyed") o.keyed = std::stoi(value) != 0;
            else {
                std::fprintf(stderr, "unknown option %s\n", name.c_str());
                return false;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "%s: not a number: %s\n", name.c_str(), value.c_str());
            return false;
        }
    }
    // The process ids and folders have no usable default. A rate of 0 is refused because the send
    // schedule divides by it, while a count of 0 is allowed and gives a run without datagrams.
    if (o.hostPid <= 0 || o.remotePid <= 0 || o.hostDir.empty() || o.remoteDir.empty() || o.count < 0 ||
        o.rate <= 0) {
        return false;
    }
    return true;
}

bool Address(const std::string& text, int port, sockaddr_in& out)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

// A sending socket bound to one source address; its port tells our own datagrams apart from
// the host's when they come back on the status port.
int SenderFrom(const std::string& address, uint16_t& port)
{
    sockaddr_in local;
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it took, for
    // RecordClock to filter on.
    if (!Address(address, 0, local)) return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Linux refuses a send to a broadcast address without SO_BROADCAST, and the datagrams for the
    // remote go to one by default.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror(("binding a sender to " + address).c_str());
        if (fd >= 0) ::close(fd);
        return -1;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
    return fd;
}

// Arrival times of the host's status records, taken on a thread of its own.
class RecordClock {
public:
    // Stores the sender ports first and starts the thread last, so Run can read own_ and fd_
    // without a lock. After a failed bind no thread exists, and the destructor closes the
    // descriptor.
    bool Open(int port, std::vector<uint16_t> ownPorts)
    {
        own_ = std::move(ownPorts);
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The remote listens on the same port. SO_REUSEPORT lets both bind it, provided the other
        // socket set the option too, and a broadcast datagram is then delivered to each of them.
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        // A receive gives up after 100 ms, so Run gets back to its stop_ check even when nothing
        // arrives; without this, Stop could wait in join for ever.
        timeval wait{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("binding the status port");
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~RecordClock() { Stop(); }
    // Ends the thread before closing, since a closed descriptor's number could be reused while Run
    // still receives on it. A second call finds nothing to join or close, so main can call this
    // and the destructor can call it again.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Returns a copy made under the lock, so callers can walk it while Run goes on appending.
    std::vector<Clock::time_point> Arrivals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    long Foreign() const { return foreign_; }

private:
    void Run()
    {
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) continue;
            // Taken before the filters and the lock, so waiting for a reader of arrivals_ doesn't
            // shift the recorded time.
            const auto at = Clock::now();
            // Has to come before the size test: about half of the storm goes to this port, and its
            // datagrams of record length would otherwise pass as the host's and hide a silence.
            if (std::find(own_.begin(), own_.end(), ntohs(from.sin_port)) != own_.end()) continue;
            // The host's records, plain or with its key trailer.
            if (static_cast<size_t>(n) != kNetStatusSize && static_cast<size_t>(n) != kNetStatusSize + kRecordTrailerSize) {
                ++foreign_;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            arrivals_.push_back(at);
        }
    }

    int fd_ = -1;
    std::vector<uint16_t> own_;
    std::atomic<bool> stop_{false};
    std::atomic<long> foreign_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
};

struct Cadence {
    long records = 0;
    long late = 0;  // gaps longer than two periods: at least one tick missed or late
    double p99Ms = 0;
    double maxMs = 0;
};

// The gaps between records in [from, to], and the one from the last record to `to`, so that a
// host that fell silent shows as one long gap.
Cadence CadenceIn(const std::vector<Clock::time_point>& arrivals, Clock::time_point from, Clock::time_point to)
{
    Cadence c;
    std::vector<double> gaps;
    std::optional<Clock::time_point> last;
    for (const auto at : arrivals) {
        // Relies on the arrivals being in time order, which Run's single thread gives. The first
        // record in the window has no predecessor there, so n records yield n - 1 gaps, and the
        // time from `from` to the first one isn't measured.
        if (at < from || at > to) continue;
        ++c.records;
        if (last) gaps.push_back(std::chrono::duration<double, std::milli>(at - *last).count());
        last = at;
    }
    // Without a record in the window the tail is the whole window, 5000 ms for a 5 s baseline. A
    // tail of 500 ms or less is left out, as it may be just a period cut short by the window's
    // end: a last record 180 ms before `to` adds nothing.
    const double tail = std::chrono::duration<double, std::milli>(to - (last ? *last : from)).count();
    if (tail > 2 * kPeriodMs) gaps.push_back(tail);
    if (gaps.empty()) return c;
    std::sort(gaps.begin(), gaps.end());
    c.late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 2 * kPeriodMs; });
    c.maxMs = gaps.back();
    // Nearest rank: the smallest gap with at least 99 % of the gaps at or below it. For 250 gaps,
    // ceil(247.5) = 248 gives index 247, the third largest; with fewer than 100 gaps it is the
    // largest one.
    c.p99Ms = gaps[std::min(gaps.size() - 1, static_cast<size_t>(std::ceil(0.99 * static_cast<double>(gaps.size()))) - 1)];
    return c;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void SleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

// Runs in fixed stages: wait for the host, a quiet baseline, the storm, a settling stretch, then
// the tables and the verdict. Exit code 0 is a pass, 1 a passed limit or a program gone, 2 a run
// that could not start.
int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage();
        return 2;
    }
    sockaddr_in toHost;
    sockaddr_in toRemote;
    if (!Address(o.hostAddress, o.commandPort, toHost) || !Address(o.broadcast, o.statusPort, toRemote)) {
        std::fprintf(stderr, "not an IPv4 address: %s or %s\n", o.hostAddress.c_str(), o.broadcast.c_str());
        return 2;
    }
    uint16_t listedPort = 0;
    uint16_t unlistedPort = 0;
    const int listed = SenderFrom(o.listedFrom, listedPort);
    const int unlisted = SenderFrom(o.unlistedFrom, unlistedPort);
    RecordClock records;
    // Both sender ports must be known before the clock opens, because its filter is fixed in Open.
    // The clock listens from here until Stop, and the three windows are cut from its arrivals
    // afterwards.
    if (listed < 0 || unlisted < 0 || !records.Open(o.statusPort, {listedPort, unlistedPort})) return 2;

    // The host is up once its records arrive.
    const auto started = Clock::now();
    while (records.Arrivals().empty() && Clock::now() - started < std::chrono::seconds(30)) SleepFor(0.05);
    if (records.Arrivals().empty()) {
        std::fprintf(stderr, "no status records from the host within 30 s\n");
        return 2;
    }
    LogWatch hostLog(o.hostDir);
    LogWatch remoteLog(o.remoteDir);
    hostLog.Mark();
    remoteLog.Mark();
    const auto baselineStart = Clock::now();
    SleepFor(o.baselineSeconds);
    // Read before the marks are moved below, or the baseline's lines would be lost.
    const long hostBaselineLines = hostLog.LinesSinceMark();
    const long remoteBaselineLines = remoteLog.LinesSinceMark();

    const ProcessFigures hostBefore = ReadProcessFigures(o.hostPid);
    const ProcessFigures remoteBefore = ReadProcessFigures(o.remotePid);
    hostLog.Mark();
    remoteLog.Mark();
    StormTraffic traffic(o.randomStart, o.hostId, o.aimedPerMille, o.keyed);
    long sendFailures = 0;
    long perKind[3] = {0, 0, 0};
    const auto stormStart = Clock::now();
    for (long i = 0; i < o.count; ++i) {
        // Each due time is counted from the start of the storm, not from the previous send, so
        // oversleeping doesn't add up: at 2000/s, datagram 3000 is due at 1.5 s. When behind, the
        // loop sends without sleeping until it has caught up.
        const auto due = stormStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                          static_cast<double>(i) / o.rate));
        if (Clock::now() < due) std::this_thread::sleep_until(due);
        const StormDatagram d = traffic.Next();
        ++perKind[static_cast<int>(d.kind)];
        const sockaddr_in& to = d.toHost ? toHost : toRemote;
        const ssize_t sent = ::sendto(d.fromListed ? listed : unlisted, d.bytes.data(), d.bytes.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // An empty datagram is a valid send that returns 0, equal to its size, so it isn't taken
        // for a failure.
        if (sent != static_cast<ssize_t>(d.bytes.size())) ++sendFailures;
    }
    const auto stormEnd = Clock::now();
    const double stormSeconds = Seconds(stormEnd - stormStart);
    // Gives the programs time to work off what is still queued, and the host time to send the
    // records of the after window.
    SleepFor(o.afterSeconds);
    const ProcessFigures hostAfter = ReadProcessFigures(o.hostPid);
    const ProcessFigures remoteAfter = ReadProcessFigures(o.remotePid);
    std::vector<std::string> hostSample;
    std::vector<std::string> remoteSample;
    const long hostLines = hostLog.LinesSinceMark(&hostSample, 5);
    const long remoteLines = remoteLog.LinesSinceMark(&remoteSample, 5);
    // Joining the thread first means the copy taken below holds the complete, final list.
    records.Stop();
    ::close(listed);
    ::close(unlisted);

    const auto arrivals = records.Arrivals();
    const Cadence baseline = CadenceIn(arrivals, baselineStart, stormStart);
    const Cadence storm = CadenceIn(arrivals, stormStart, stormEnd);
    const Cadence after = CadenceIn(arrivals, stormEnd, stormEnd + std::chrono::duration_cast<Clock::duration>(
                                                                      std::chrono::duration<double>(o.afterSeconds)));

    std::printf("\nStorm: %ld datagrams in %.1f s (%.0f/s asked %.0f/s); random length %ld, record length %ld, "
                "record layout %ld; %ld sends failed\n",
                o.count, stormSeconds, stormSeconds > 0 ? static_cast<double>(o.count) / stormSeconds : 0.0, o.rate,
                perKind[0], perKind[1], perKind[2], sendFailures);
    std::printf("\nHost status records (one per 250 ms)\n");
    std::printf("%-10s %8s %8s %10s %10s %10s\n", "window", "seconds", "records", "gaps>500", "p99 ms", "max ms");
    const auto row = [](const char* name, double seconds, const Cadence& c) {
        std::printf("%-10s %8.1f %8ld %10ld %10.0f %10.0f\n", name, seconds, c.records, c.late, c.p99Ms, c.maxMs);
    };
    row("baseline", Seconds(stormStart - baselineStart), baseline);
    row("storm", stormSeconds, storm);
    row("after", o.afterSeconds, after);

    std::printf("\n%-11s %7s %12s %12s %9s %9s %12s %12s\n", "program", "running", "RSS before", "RSS after",
                "growth", "CPU %", "lines storm", "lines/s base");
    const auto programRow = [&](const char* name, const ProcessFigures& before, const ProcessFigures& afterFigures,
                                long lines, long baseLines) {
        // CPU time was read before the storm and again after the settling stretch, so it is
        // divided by the length of both. 2.65 s used over 50 + 3 s is 5 %; 100 % is one core kept
        // busy, and several threads can exceed it. -1 marks a missing reading.
        const double cpu = afterFigures.cpuSeconds >= 0 && before.cpuSeconds >= 0
                               ? 100.0 * (afterFigures.cpuSeconds - before.cpuSeconds) / (stormSeconds + o.afterSeconds)
                               : -1;
        std::printf("%-11s %7s %9ld kB %9ld kB %6ld kB %9.0f %12ld %12.2f\n", name, afterFigures.running ? "yes" : "NO",
                    before.rssKb, afterFigures.rssKb, afterFigures.rssKb - before.rssKb, cpu, lines,
                    static_cast<double>(baseLines) / std::max(o.baselineSeconds, 0.001));
    };
    programRow("TarnHost", hostBefore, hostAfter, hostLines, hostBaselineLines);
    programRow("TarnRemote", remoteBefore, remoteAfter, remoteLines, remoteBaselineLines);
    std::printf("(the remote sends nothing on its own, so its display cadence is not observable from outside; its "
                "CPU time is)\n");
    for (const auto& [name, sample] : {std::pair{"TarnHost", &hostSample}, std::pair{"TarnRemote", &remoteSample}}) {
        for (const std::string& line : *sample) std::printf("  %s log: %s\n", name, line.c_str());
    }

    std::vector<std::string> failures;
    if (!hostAfter.running) failures.push_back("TarnHost is no longer running");
    if (!remoteAfter.running) failures.push_back("TarnRemote is no longer running");
    if (storm.late > o.maxLate) failures.push_back("host records late during the storm: " + std::to_string(storm.late));
    // The budget covers the same stretch as the line counts, the storm and the time after it. With
    // the defaults that is about 53 lines per program, 1 a second for 50 + 3 s.
    const double lineBudget = o.linesPerSecond * (stormSeconds + o.afterSeconds);
    if (hostLines > lineBudget) failures.push_back("TarnHost logged " + std::to_string(hostLines) + " lines");
    if (remoteLines > lineBudget) failures.push_back("TarnRemote logged " + std::to_string(remoteLines) + " lines");
    for (const auto& [name, before, afterFigures] :
         {std::tuple{"TarnHost", hostBefore, hostAfter}, std::tuple{"TarnRemote", remoteBefore, remoteAfter}}) {
        // A program that has ended has no resident memory figure, and its end is already listed
        // above, so growth is judged for running ones.
        if (afterFigures.running && afterFigures.rssKb - before.rssKb > o.maxRssGrowthKb) {
            failures.push_back(std::string(name) + " grew by " + std::to_string(afterFigures.rssKb - before.rssKb) + " kB");
        }
    }
    std::printf("\n%s\n", failures.empty() ? "PASS" : "FAIL");
    for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}
