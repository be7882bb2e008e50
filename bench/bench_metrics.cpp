// What the metrics endpoint costs for a full station, 32 hosts of four bitsyncs: the time to build
// the exposition (both formats) and its size, the time to serve /metrics over a loopback
// connection, and the server under 100 connections opened at once and held (8 taken, the rest
// refused at accept) while scrapers pull /metrics as fast as they can and a publisher on another
// thread hands it a new snapshot every 5 ms, as the run loop does every tick.
//   bench_metrics [--seconds N]   N seconds of flood instead of 3
// Targets: the exposition built in at most 20 ms (99th percentile), served in at most 50 ms, 8
// connections taken, and no Publish call longer than 1 ms.
#include "Common/metrics/MetricsExposition.h"
#include "Common/metrics/MetricsServer.h"
#include "bench/BenchFigures.h"
// The station snapshot and the plain client of the endpoint's tests.
#include "tests/metrics/MetricsTestSnapshot.h"
#include "tests/metrics/live/HttpTestClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A connection to the endpoint started without waiting for it to complete.
int ConnectLater(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double floodSeconds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) floodSeconds = std::atof(argv[i + 1]);
    }
    const MetricsSnapshot station = metricstest::StationSnapshot(32, 4);
    const ProcessMetrics process = ReadProcessMetrics();

    // Building the text.
    for (const ExpositionFormat format : {ExpositionFormat::PrometheusText, ExpositionFormat::OpenMetrics}) {
        const bool open = format == ExpositionFormat::OpenMetrics;
        std::vector<double> times;
        std::size_t size = 0;
        for (int i = 0; i < 300; ++i) {
            const auto start = Clock::now();
            size = BuildExposition(station, process, format).size();
            times.push_back(Ms(Clock::now() - start));
        }
        ReportFigure("bench_metrics", open ? "build OpenMetrics, median" : "build text 0.0.4, median",
                     Percentile(times, 0.5), "ms", FigureBound::None);
        ReportFigure("bench_metrics", open ? "build OpenMetrics, p99" : "build text 0.0.4, p99",
                     Percentile(times, 0.99), "ms", FigureBound::AtMost, 20);
        ReportFigure("bench_metrics", open ? "size OpenMetrics" : "size text 0.0.4", static_cast<double>(size) / 1024.0,
                     "KiB", FigureBound::None);
    }

    MetricsServerOptions options;
    options.listen = {{127, 0, 0, 1}, 0};
    auto server = MetricsServer::Start(options);
    if (!server) {
        std::fprintf(stderr, "bench_metrics: the endpoint did not start\n");
        return 1;
    }
    server->Publish(station);
    server->Ticked(Clock::now());

    // Serving: request to last byte of the answer, on one kept connection.
    {
        httptest::Connection client(server->Port());
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            const auto answer = client.Request("GET", "/metrics", "Accept: application/openmetrics-text\r\n");
            if (!answer || answer->status != 200) {
                std::fprintf(stderr, "bench_metrics: a scrape failed\n");
                return 1;
            }
            times.push_back(Ms(Clock::now() - start));
        }
        ReportFigure("bench_metrics", "serve /metrics, median", Percentile(times, 0.5), "ms", FigureBound::None);
        ReportFigure("bench_metrics", "serve /metrics, p99", Percentile(times, 0.99), "ms", FigureBound::AtMost, 50);
    }

    // The flood: 100 connections at once, held; the ones taken scrape without pause; a publisher
    // hands over a new snapshot every 5 ms.
    std::atomic<bool> stop{false};
    std::vector<double> publishTimes;
    std::thread publisher([&] {
        while (!stop) {
            MetricsSnapshot next = station;
            next.program.ticksLate = publishTimes.size();
            const auto start = Clock::now();
            server->Publish(std::move(next));
            server->Ticked(Clock::now());
            publishTimes.push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<int> flood;
    for (int i = 0; i < 100; ++i) flood.push_back(ConnectLater(server->Port()));
    const auto settled = Clock::now() + 10s;
    while (Clock::now() < settled) {
        const MetricsServerCounts counts = server->Counts();
        if (counts.accepted + counts.refusedBusy >= 100) break;
        std::this_thread::sleep_for(10ms);
    }
    // The connections the server kept: the ones without an end of stream.
    std::vector<int> kept;
    for (const int fd : flood) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) kept.push_back(fd);
    }
    std::atomic<int> scrapes{0};
    std::vector<std::thread> scrapers;
    for (const int fd : kept) {
        scrapers.emplace_back([&, fd] {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const std::string request = "GET /metrics HTTP/1.1\r\nAccept: application/openmetrics-text\r\n\r\n";
            std::string buffer;
            char chunk[65536];
            while (!stop) {
                if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) return;
                // Read up to the end of the answer: "# EOF\n" ends every OpenMetrics text.
                while (buffer.find("# EOF\n") == std::string::npos) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) return;
                    buffer.append(chunk, static_cast<std::size_t>(n));
                }
                buffer.erase(0, buffer.find("# EOF\n") + 6);
                ++scrapes;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(floodSeconds));
    stop = true;
    publisher.join();
    for (const int fd : flood) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& scraper : scrapers) scraper.join();
    for (const int fd : flood) ::close(fd);

    const MetricsServerCounts counts = server->Counts();
    ReportFigure("bench_metrics", "flood of 100: connections taken", static_cast<double>(counts.accepted) - 1,
                 "", FigureBound::Near, 8, 0);
    ReportFigure("bench_metrics", "flood of 100: refused at accept", static_cast<double>(counts.refusedBusy), "",
                 FigureBound::Near, 92, 0);
    ReportFigure("bench_metrics", "flood: scrapes served", static_cast<double>(scrapes.load()) / floodSeconds, "/s",
                 FigureBound::None);
    ReportFigure("bench_metrics", "flood: Publish, p99", Percentile(publishTimes, 0.99) * 1000, "us",
                 FigureBound::None);
    ReportFigure("bench_metrics", "flood: Publish, longest",
                 publishTimes.empty() ? 0 : *std::max_element(publishTimes.begin(), publishTimes.end()), "ms",
                 FigureBound::AtMost, 1);
    return 0;
}
