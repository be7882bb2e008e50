// What the endpoint answers to a request that passed the gate: the two paths, 404, 405, HEAD,
// and /healthz from the run loop's last tick.
#include "Common/metrics/MetricsAnswer.h"
#include "Common/metrics/MetricsExposition.h"
#include "tests/metrics/MetricsTestSnapshot.h"

#include <gtest/gtest.h>

namespace {

// Calls AnswerMetricsRequest directly with a method, a path and an Accept value, and checks the
// status, headers and body it returns, with no socket involved. The inputs stand for the running
// program: a pointer to a snapshot the test keeps alive, a callback that reads the process
// figures, and the time since the last tick. Header looks a name up in the answer and gives
// "(none)" when it is missing, so the tables can state an absent header as a plain value.
std::string Header(const MetricsAnswer& answer, const std::string& name)
{
    for (const auto& [key, value] : answer.headers) {
        if (key == name) return value;
    }
    return "(none)";
}

TEST(MetricsAnswer, ServesTwoPathsToGetAndHeadOnly)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    };
    // The path is judged before the method: POST to /admin gives 404, while POST to /metrics gives
    // 405. Allow comes with the 405 answers and not with the 404s.
    const Case cases[] = {
        {"GET", "/metrics", 200, "(none)"},
        {"HEAD", "/metrics", 200, "(none)"},
        {"GET", "/healthz", 200, "(none)"},
        {"HEAD", "/healthz", 200, "(none)"},
        {"POST", "/metrics", 405, "GET, HEAD"},
        {"PUT", "/healthz", 405, "GET, HEAD"},
        {"DELETE", "/metrics", 405, "GET, HEAD"},
        {"OPTIONS", "/metrics", 405, "GET, HEAD"},
        {"get", "/metrics", 405, "GET, HEAD"},  // methods are case-sensitive
        {"", "/metrics", 405, "GET, HEAD"},     // one the library does not know
        {"GET", "/", 404, "(none)"},
        {"GET", "/metrics/", 404, "(none)"},
        {"GET", "/Metrics", 404, "(none)"},
        {"HEAD", "/favicon.ico", 404, "(none)"},
        {"POST", "/admin", 404, "(none)"},
        {"GET", "", 404, "(none)"},
    };
    const MetricsSnapshot snapshot = metricstest::KnownSnapshot();
    int processReads = 0;
    MetricsAnswerInputs inputs;
    inputs.snapshot = &snapshot;
    // Counts its calls, so the end of the test can tell which requests made the answer read the
    // process.
    inputs.process = [&processReads] {
        ++processReads;
        return ProcessMetrics{};
    };
    // Recent enough for /healthz to answer 200 in this table.
    inputs.secondsSinceTick = 0.3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const MetricsAnswer answer = AnswerMetricsRequest({c.method, c.path, ""}, inputs);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(Header(answer, "Allow"), c.allow);
        EXPECT_EQ(answer.headers.front().first, "Content-Type");
        // HEAD never gets a body, not even with an error.
        EXPECT_EQ(answer.sendBody, std::string(c.method) != "HEAD");
        EXPECT_FALSE(answer.body.empty());
    }
    // The process is read for an exposition only.
    EXPECT_EQ(processReads, 2);
}

TEST(MetricsAnswer, HeadGetsWhatGetGetsWithoutTheBody)
{
    const MetricsSnapshot snapshot = metricstest::KnownSnapshot();
    MetricsAnswerInputs inputs;
    inputs.snapshot = &snapshot;
    // The time since the tick is not set here, because the test compares HEAD with GET and does
    // not ask for a particular status.
    for (const char* path : {"/metrics", "/healthz"}) {
        SCOPED_TRACE(path);
        const MetricsAnswer get = AnswerMetricsRequest({"GET", path, "application/openmetrics-text"}, inputs);
        const MetricsAnswer head = AnswerMetricsRequest({"HEAD", path, "application/openmetrics-text"}, inputs);
        EXPECT_EQ(head.status, get.status);
        EXPECT_EQ(head.headers, get.headers);
        EXPECT_EQ(head.body, get.body);  // its length goes out as Content-Length
        EXPECT_TRUE(get.sendBody);
        EXPECT_FALSE(head.sendBody);
    }
}

TEST(MetricsAnswer, ExposesTheSnapshotInTheFormatAsked)
{
    const MetricsSnapshot snapshot = metricstest::KnownSnapshot();
    MetricsAnswerInputs inputs;
    inputs.snapshot = &snapshot;
    for (const ExpositionFormat format : {ExpositionFormat::PrometheusText, ExpositionFormat::OpenMetrics}) {
        const std::string accept = format == ExpositionFormat::OpenMetrics ? "application/openmetrics-text" : "*/*";
        const MetricsAnswer answer = AnswerMetricsRequest({"GET", "/metrics", accept}, inputs);
        EXPECT_EQ(Header(answer, "Content-Type"), ExpositionContentType(format));
        // No process callback is set, so the expected text is built with empty process figures.
        EXPECT_EQ(answer.body, BuildExposition(snapshot, {}, format));
    }
    // Before the first snapshot: an exposition of what there is, not an error.
    inputs.snapshot = nullptr;
    const MetricsAnswer early = AnswerMetricsRequest({"GET", "/metrics", "application/openmetrics-text"}, inputs);
    EXPECT_EQ(early.status, 200);
    // With no snapshot the OpenMetrics answer is just its end marker, which the format requires
    // even when there are no metrics.
    EXPECT_EQ(early.body, "# EOF\n");
}

TEST(MetricsAnswer, HealthFollowsTheLastTick)
{
    struct Case {
        std::optional<double> secondsSinceTick;
        int status;
    };
    // The limit is 2 seconds and still counts as healthy: 2.0 gives 200 and 2.01 gives 503. A loop
    // that has never ticked is unhealthy as well.
    const Case cases[] = {
        {0.0, 200}, {0.25, 200}, {1.99, 200}, {2.0, 200}, {2.01, 503}, {60.0, 503}, {std::nullopt, 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsSinceTick ? std::to_string(*c.secondsSinceTick) : "never ticked");
        // No snapshot is supplied, as health depends on the tick alone.
        MetricsAnswerInputs inputs;
        inputs.secondsSinceTick = c.secondsSinceTick;
        const MetricsAnswer answer = AnswerMetricsRequest({"GET", "/healthz", ""}, inputs);
        EXPECT_EQ(answer.status, c.status);
        // The 503 answers are plain text too, the same as the healthy ones.
        EXPECT_EQ(Header(answer, "Content-Type"), "text/plain; charset=utf-8");
    }
}

}  // namespace
