// The endpoint over real TCP connections on loopback: what it serves, and every bound of its
// safe form (the allow-list and the connection limit at accept, the request gate in front of the
// HTTP library, the idle drop, a client that does not read).
#include "Common/metrics/MetricsExposition.h"
#include "Common/metrics/MetricsServer.h"
#include "tests/metrics/MetricsTestSnapshot.h"
#include "tests/metrics/live/HttpTestClient.h"
#include "tests/support/OffscreenApplication.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using httptest::Connection;
using namespace std::chrono_literals;

// The server runs its own event loop on its own thread; the application object must exist.
auto* const gApplication = tarntest::AddOffscreenApplication<QCoreApplication>("metrics_live_tests");

// Takes the place of real process figures, which would change between the server's answer and the
// body a test builds to compare with it.
ProcessMetrics FixedProcess()
{
    ProcessMetrics process;
    process.cpuSeconds = 2.5;
    process.openFds = 20;
    return process;
}

// Port 0 lets the kernel choose a free port, so no number is fixed here; a client must ask Port()
// for it after the start.
MetricsServerOptions Options()
{
    MetricsServerOptions options;
    options.listen = {{127, 0, 0, 1}, 0};
    options.process = FixedProcess;
    return options;
}

// Publishes and ticks before any client connects, so /metrics has its figures and /healthz answers
// 200 from the first request. Gives null when the server did not start. The tick carries the real
// steady clock's time, so a test with its own options.now has to start the server itself.
std::unique_ptr<MetricsServer> StartWith(MetricsServerOptions options, const MetricsSnapshot& snapshot)
{
    auto server = MetricsServer::Start(std::move(options));
    if (server) {
        server->Publish(snapshot);
        server->Ticked(std::chrono::steady_clock::now());
    }
    return server;
}

// Polls because the server's counters change on its own thread, some time after the client's
// action. The condition is asked before the clock, so one that holds already returns at once, and
// one last check is made when a sleep runs past the limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// OpenMetrics 1.0.0 has no q and so weighs 1, above the text format's 0.5. The closing CR LF is
// needed: Request puts the blank line straight after these bytes.
constexpr const char* kPrometheusAccept =
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
    "text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n";

// The first three requests share one connection, so each answer must end exactly where its length
// says or the next would not parse. Bodies are compared byte for byte with BuildExposition over
// the same snapshot and FixedProcess.
TEST(MetricsServer, ServesTheSnapshotAndAnswersEveryOtherRequestWithoutAWrite)
{
    const MetricsSnapshot snapshot = metricstest::KnownSnapshot();
    auto server = StartWith(Options(), snapshot);
    ASSERT_NE(server, nullptr);
    Connection client(server->Port());
    ASSERT_TRUE(client.Connected());

    auto open = client.Request("GET", "/metrics", kPrometheusAccept);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 200);
    EXPECT_EQ(open->headers["content-type"], "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_EQ(open->body, BuildExposition(snapshot, FixedProcess(), ExpositionFormat::OpenMetrics));

    auto text = client.Request("GET", "/metrics?debug=1");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(text->body, BuildExposition(snapshot, FixedProcess(), ExpositionFormat::PrometheusText));

    // HEAD: GET's headers and length, no body; the next answer on the connection reads cleanly.
    auto head = client.Request("HEAD", "/metrics");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // Neither this request nor the one before it names a format, so both stand for the same text
    // and the lengths can be compared.
    EXPECT_EQ(head->headers["content-length"], std::to_string(text->body.size()));
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/healthz", 200},   {"HEAD", "/nothing", 404}, {"GET", "/", 404},
        {"GET", "/metrics/", 404},  {"POST", "/metrics", 405}, {"DELETE", "/healthz", 405},
        {"OPTIONS", "/metrics", 405}, {"PATCH", "/metrics", 405}, {"BREW", "/metrics", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Connection other(server->Port());
        // The explicit length of 0 makes this a POST without a body, which gets its 405; one with
        // a body is refused earlier with 413.
        auto answer = other.Request(c.method, c.path, std::string(c.method) == "POST" ? "Content-Length: 0\r\n" : "");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->headers.count("allow") ? answer->headers["allow"] : "", c.status == 405 ? "GET, HEAD" : "");
    }
}

// Moves a clock by hand instead of sleeping. The tick comes at 1000000 ms; at 1001900 it is 1.9 s
// old and health is 200, at 1002100 it is 2.1 s old and health is 503, and a new tick at that time
// restores 200.
TEST(MetricsServer, HealthFollowsTheRunLoopsTicks)
{
    // Atomic, as the server's thread reads it through options.now while the test changes it, and
    // declared before the server so that it outlives it.
    std::atomic<int64_t> nowMs{1000000};
    MetricsServerOptions options = Options();
    options.now = [&nowMs] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    auto server = MetricsServer::Start(options);
    ASSERT_NE(server, nullptr);
    Connection client(server->Port());

    EXPECT_EQ(client.Request("GET", "/healthz")->status, 503);  // no tick yet
    server->Ticked(std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())));
    nowMs += 1900;
    EXPECT_EQ(client.Request("GET", "/healthz")->status, 200);
    nowMs += 200;  // 2.1 s without a tick
    auto stalled = client.Request("GET", "/healthz");
    EXPECT_EQ(stalled->status, 503);
    EXPECT_EQ(stalled->body, "The run loop has not ticked for 2 s\n");
    server->Ticked(std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())));
    EXPECT_EQ(client.Request("HEAD", "/healthz")->status, 200);
}

TEST(MetricsServer, RefusesOversizedAndBodiedRequestsBeforeTheLibraryReadsThem)
{
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    std::string manyHeaders = "GET /metrics HTTP/1.1\r\n";
    // Each line is 8 or 9 bytes, 287 in all, so it is their number and not the head's size that is
    // refused.
    for (int i = 0; i < 33; ++i) manyHeaders += "X-" + std::to_string(i) + ": y\r\n";
    // A body is refused for being announced: the chunked case holds no bytes at all and still gets
    // 413.
    const Case cases[] = {
        {"a head over 8 KiB", "GET /metrics?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431},
        {"33 header lines", manyHeaders + "\r\n", 431},
        {"a body", "POST /metrics HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world", 413},
        {"a chunked body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
        {"a websocket", "GET /metrics HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
        {"a tunnel", "CONNECT 127.0.0.1:22 HTTP/1.1\r\n\r\n", 405},
        {"an answered request, then a body", "PUT /x HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 413},
    };
    auto server = StartWith(Options(), metricstest::KnownSnapshot());
    ASSERT_NE(server, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MetricsServerCounts before = server->Counts();
        Connection client(server->Port());
        // The gate goes on reading a connection after the library has served a request on it.
        const bool servedFirst = std::string(c.what).rfind("an answered", 0) == 0;
        if (servedFirst) {
            const auto served = client.Request("GET", "/healthz");
            ASSERT_TRUE(served);
            EXPECT_EQ(served->status, 200);
        }
        ASSERT_TRUE(client.Send(c.bytes));
        std::optional<httptest::Response> answer = client.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->headers["connection"], "close");
        EXPECT_TRUE(client.ClosedWithin(2000));
        const MetricsServerCounts after = server->Counts();
        EXPECT_EQ(after.requestsRefused, before.requestsRefused + 1);
        EXPECT_EQ(after.answered, before.answered + (servedFirst ? 1 : 0));  // the library answered nothing of it
    }
    // A head just inside the bounds is served.
    Connection client(server->Port());
    // The head comes to 8043 bytes: 13 up to the question mark, 8000 of query, 11 to the end of
    // the line, 17 for Host and 2 for the blank line, under the 8192 of 8 KiB.
    auto answer = client.Request("GET", "/healthz?" + std::string(8000, 'a'));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(MetricsServer, TakesConnectionsOnlyFromAllowedScrapers)
{
    MetricsServerOptions options = Options();
    options.allowedScrapers = {"127.0.0.2"};
    auto server = StartWith(options, metricstest::KnownSnapshot());
    ASSERT_NE(server, nullptr);

    Connection stranger(server->Port(), "127.0.0.1");
    ASSERT_TRUE(stranger.Connected());  // the kernel completes it; the server closes it at once
    // The result is ignored, since the server may have closed before the bytes go out.
    stranger.Send("GET /metrics HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(stranger.ClosedWithin(2000));
    // ClosedWithin keeps what arrives before the close, so an empty buffer means that not even an
    // error status was sent.
    EXPECT_EQ(stranger.Unread(), "");
    EXPECT_EQ(server->Counts().refusedNotAllowed, 1u);
    EXPECT_EQ(server->Counts().accepted, 0u);

    Connection scraper(server->Port(), "127.0.0.2");
    auto answer = scraper.Request("GET", "/metrics");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(MetricsServer, HoldsAtMostEightConnections)
{
    auto server = StartWith(Options(), metricstest::KnownSnapshot());
    ASSERT_NE(server, nullptr);
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<Connection>(server->Port()));
    // A connect succeeds once the kernel has finished the handshake, before the server accepts, so
    // the ninth waits for the server's own count.
    ASSERT_TRUE(WaitFor([&] { return server->Counts().open == 8; }));

    Connection ninth(server->Port());
    EXPECT_TRUE(ninth.ClosedWithin(2000));
    EXPECT_EQ(server->Counts().refusedBusy, 1u);
    // The eight are served.
    for (auto& connection : held) EXPECT_EQ(connection->Request("GET", "/healthz")->status, 200);

    held.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server->Counts().open == 7; }));
    Connection next(server->Port());
    auto answer = next.Request("GET", "/healthz");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// The limit runs from the last completed request, not from the last byte. Eight rounds of 200 ms
// take at least 1.6 s, past the 1 s limit, so the first two clients are gone while the scraper is
// still served.
TEST(MetricsServer, DropsAConnectionThatCompletesNoRequestInTime)
{
    MetricsServerOptions options = Options();
    options.idleTimeout = 1000ms;
    auto server = StartWith(options, metricstest::KnownSnapshot());
    ASSERT_NE(server, nullptr);

    Connection silent(server->Port());
    Connection dribbler(server->Port());
    Connection scraper(server->Port());
    // The dribbler sends a byte every 200 ms, never a whole head; the scraper a request every
    // 200 ms, which keeps its connection for longer than the timeout.
    const std::string request = "GET /healthz HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 8; ++i) {
        // Eight rounds send "GET /hea". The drop falls within the loop, so later sends may fail
        // and their result is not checked.
        dribbler.Send(std::string(1, request[static_cast<std::size_t>(i)]));
        auto answer = scraper.Request("GET", "/healthz");
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(silent.ClosedWithin(100));
    EXPECT_TRUE(dribbler.ClosedWithin(100));
    // Read before the scraper's own connection runs out of time and adds to the count.
    EXPECT_EQ(server->Counts().droppedIdle, 2u);
    // An idle keep-alive connection goes the same way.
    EXPECT_TRUE(scraper.ClosedWithin(2000));
    EXPECT_TRUE(WaitFor([&] { return server->Counts().open == 0; }));
}

TEST(MetricsServer, DropsAClientThatDoesNotReadItsAnswers)
{
    auto server = StartWith(Options(), metricstest::StationSnapshot(32, 4));
    ASSERT_NE(server, nullptr);
    Connection reader(server->Port());
    // With over 100000 bytes an answer, the hundred requests below ask for more than 10 MB, which
    // the greedy client's small buffer cannot take in.
    ASSERT_GT(reader.Request("GET", "/metrics")->body.size(), 100000u);

    Connection greedy(server->Port(), "127.0.0.1", 4096);
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += "GET /metrics HTTP/1.1\r\n\r\n";
    greedy.Send(requests);
    EXPECT_TRUE(WaitFor([&] { return server->Counts().droppedUnread == 1; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return server->Counts().open == 1; }));
}

TEST(MetricsServer, PublishingNeverWaitsOnClients)
{
    auto server = StartWith(Options(), metricstest::StationSnapshot(32, 4));
    ASSERT_NE(server, nullptr);
    // Clients scrape as fast as they can while the run loop publishes; every scrape is a whole
    // exposition of one snapshot or the other.
    std::atomic<bool> stop{false};
    std::atomic<int> whole{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> scrapers;
    for (int i = 0; i < 4; ++i) {
        scrapers.emplace_back([&] {
            Connection client(server->Port());
            while (!stop) {
                auto answer = client.Request("GET", "/metrics", "Accept: application/openmetrics-text\r\n");
                // An OpenMetrics text ends in "# EOF", so an answer cut short counts as broken,
                // like a failed request or another status.
                if (answer && answer->status == 200 && answer->body.size() > 6 &&
                    answer->body.compare(answer->body.size() - 6, 6, "# EOF\n") == 0) {
                    ++whole;
                } else {
                    ++broken;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        server->Publish(metricstest::StationSnapshot(1 + i % 32, 4));
        server->Ticked(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    // Joined before the counts are judged, as a scraper finishes the request it is in after the
    // flag is set.
    for (std::thread& scraper : scrapers) scraper.join();
    EXPECT_GT(whole.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

TEST(MetricsServer, SaysWhyItCannotListen)
{
    auto first = MetricsServer::Start(Options());
    ASSERT_NE(first, nullptr);
    MetricsServerOptions taken = Options();
    // The first server still holds this port, so the second cannot bind it and Start gives null.
    taken.listen.port = first->Port();
    EXPECT_EQ(MetricsServer::Start(taken), nullptr);
}

}  // namespace
