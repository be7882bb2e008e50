/*
 * Times status records from arrival to verdict. A StatusTimer starts its receiving thread on
 * construction and collects arrivals under a mutex; the benchmark drains them with Take, passes
 * the batch to Analyse, and hands the resulting GapReport to PrintIntervals or ReportCadence.
 * Intervals are formed within one batch, so a Take just before the measured run discards what came
 * earlier. Times come from the steady clock, so setting the system time does not distort them.
 */
#pragma once
// The status records a host broadcasts, as a benchmark times them: a receiver thread notes the
// arrival time and sequence number of each, and the analysis gives the intervals and the gaps
// in the sequence numbers, printed and reported against the cadence targets.
#include "Common/model/NetRecords.h"
#include "bench/BenchFigures.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchstatus {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest-rank percentile, without interpolation: 20 values at p 0.99 give rank ceil(19.8) = 20,
// the largest. The clamp makes p 0 pick the smallest. The copy is sorted, so the caller's series
// keeps its order.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// Receives status records on a port until stopped: arrival time and sequence number of each.
class StatusTimer {
public:
    struct Arrival {
        Clock::time_point at;
        uint32_t sequence;
    };

    explicit StatusTimer(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        // The 100 ms timeout lets Run look at stop_ even when no records arrive; otherwise the
        // join in the destructor could wait forever.
        timeval timeout{0, 100'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~StatusTimer() {
        stop_ = true;
        // The thread must have ended before the descriptor it receives on is closed.
        thread_.join();
        ::close(fd_);
    }
    bool Ok() const { return ok_; }
    // The arrivals since the last call.
    std::vector<Arrival> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Arrival> taken;
        // The swap keeps the lock short and leaves the receiver an empty list to go on with.
        taken.swap(arrivals_);
        return taken;
    }

private:
    void Run() {
        NetStatusBuffer buffer{};
        while (!stop_) {
            // MSG_TRUNC returns the datagram's full length, so an oversized one fails the size
            // check instead of passing as a cut-off record.
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
            // Taken before the lock and the decoding, so neither adds to the measured time.
            const Clock::time_point at = Clock::now();
            // Also skips the -1 of a timeout.
            if (n != static_cast<ssize_t>(kNetStatusSize)) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            arrivals_.push_back({at, DecodeNetStatus(buffer).sequenceNumber});
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

struct GapReport {
    std::vector<double> intervalsMs;
    int gaps = 0;
    uint32_t missing = 0;
};

GapReport Analyse(const std::vector<StatusTimer::Arrival>& arrivals) {
    GapReport report;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        report.intervalsMs.push_back(Ms(arrivals[i].at - arrivals[i - 1].at));
        // The sum is unsigned 32-bit, so 4294967295 followed by 0 counts as consecutive.
        if (arrivals[i].sequence != arrivals[i - 1].sequence + 1) {
            ++report.gaps;
            // Sequence 10 followed by 14 is one gap with 3 records missing.
            report.missing += arrivals[i].sequence - arrivals[i - 1].sequence - 1;
        }
    }
    return report;
}

void PrintIntervals(const char* bench, const char* what, const GapReport& r) {
    if (r.intervalsMs.empty()) {
        std::printf("%s: %s: no status records\n", bench, what);
        return;
    }
    std::printf(
        "%s: %s: %zu intervals, median %.1f ms, 99th percentile %.1f ms, max %.1f ms, "
        "sequence gaps %d (%u records missing)\n",
        bench, what, r.intervalsMs.size(), Percentile(r.intervalsMs, 0.5), Percentile(r.intervalsMs, 0.99),
        *std::max_element(r.intervalsMs.begin(), r.intervalsMs.end()), r.gaps, r.missing);
}

// The cadence figures of one phase.
void ReportCadence(const char* bench, const char* phase, const GapReport& r) {
    // Without intervals the percentile would be 0 and pass as met, and there would be no largest
    // element to read.
    if (r.intervalsMs.empty()) return;
    const std::string p99 = std::string("status interval, 99th percentile, ") + phase;
    const std::string largest = std::string("status interval, largest, ") + phase;
    const std::string gaps = std::string("status sequence gaps, ") + phase;
    ReportFigure(bench, p99.c_str(), Percentile(r.intervalsMs, 0.99), "ms", FigureBound::AtMost, 280);
    ReportFigure(bench, largest.c_str(), *std::max_element(r.intervalsMs.begin(), r.intervalsMs.end()), "ms",
                 FigureBound::AtMost, 350);
    ReportFigure(bench, gaps.c_str(), r.gaps, "", FigureBound::AtMost, 0);
}

}  // namespace benchstatus
