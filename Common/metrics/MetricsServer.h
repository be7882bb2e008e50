#pragma once
// The metrics endpoint of a program: Qt's HTTP server on a thread of its own, with its own event
// loop, serving /metrics and /healthz (MetricsAnswer.h) from the latest snapshot. The run loop
// only publishes: Publish swaps the snapshot under a lock held for a pointer copy, Ticked stores
// the tick's steady time in an atomic; neither ever waits on a client or on the server's work.
//
// The safe form, each bound enforced before the library parses anything:
// - it listens where Listen says (a bare port: loopback only);
// - AllowedScrapers is checked when a connection is accepted, on the peer's address, before a
//   socket object exists; a refused connection is closed at once;
// - at most maxConnections (8) connections are open at once; the next is closed at accept;
// - every connection's bytes pass the request gate (MetricsRequestGate.h) before the library
//   reads them: head size, header lines, no body, no protocol change; a refused request gets
//   its status line and the connection is closed;
// - a connection must complete a request head within idleTimeout (5 s) of its start or of its
//   previous head, else it is dropped (a client that connects and sends nothing, or dribbles);
// - a client that stops reading its answers is dropped once 4 MiB of them wait to be sent, and
//   the unread input the library buffers is kept small, so a flood of requests costs no memory.
#include "Common/metrics/MetricsListen.h"
#include "Common/metrics/MetricsRequestGate.h"
#include "Common/metrics/MetricsSnapshot.h"
#include "Common/metrics/ProcessMetrics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PlatformConfig;

struct MetricsServerOptions {
    MetricsListenAddress listen;               // port 0: a free port (tests)
    std::vector<std::string> allowedScrapers;  // IPv4 texts; empty: any scraper
    int maxConnections = 8;
    std::chrono::milliseconds idleTimeout{5000};
    MetricsRequestLimits limits;
    // The clock Ticked's times come from, for /healthz.
    std::function<std::chrono::steady_clock::time_point()> now;
    // The process's figures at a scrape; ReadProcessMetrics when empty.
    std::function<ProcessMetrics()> process;
};

// What the server has done so far (tests, the benchmark).
struct MetricsServerCounts {
    uint64_t accepted = 0;
    uint64_t refusedNotAllowed = 0;  // the peer is not in AllowedScrapers
    uint64_t refusedBusy = 0;        // maxConnections were open
    uint64_t requestsRefused = 0;    // by the request gate
    uint64_t droppedIdle = 0;
    uint64_t droppedUnread = 0;      // answers piled up unread
    uint64_t answered = 0;
    int open = 0;
};

class MetricsServer {
public:
    // Listens and starts serving; nullptr when it cannot listen (one log line says why).
    static std::unique_ptr<MetricsServer> Start(MetricsServerOptions options);
    // The endpoint [Metrics] asks for; nullptr when it is off (Listen unset or unreadable) or
    // cannot listen.
    static std::unique_ptr<MetricsServer> StartFromSettings(const PlatformConfig& config);
    ~MetricsServer();  // stops serving; waits at most 5 s for the thread
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    uint16_t Port() const { return port_; }
    MetricsListenAddress Address() const;

    // The run loop's side.
    void Publish(std::shared_ptr<const MetricsSnapshot> snapshot);
    void Publish(MetricsSnapshot snapshot);
    void Ticked(std::chrono::steady_clock::time_point at);

    MetricsServerCounts Counts() const;

    struct Shared;
    class Thread;

private:
    MetricsServer() = default;

    std::shared_ptr<Shared> shared_;
    Thread* thread_ = nullptr;
    uint16_t port_ = 0;
};
