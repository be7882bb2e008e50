#pragma once
// What the metrics endpoint answers to a request that passed the gate: GET or HEAD of /metrics
// (the exposition, in the format the Accept header asks for) and of /healthz (200 while the run
// loop ticks, 503 once it has not ticked for 2 s); 404 for every other path, 405 with an Allow
// header for every other method. Nothing is ever written or changed by a request. HEAD gets the
// headers GET would get, Content-Length included, and no body (whatever the status).
#include "Common/metrics/MetricsSnapshot.h"
#include "Common/metrics/ProcessMetrics.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MetricsRequest {
    std::string method;  // as sent: "GET", "HEAD", ...
    std::string path;    // the target's path, without the query
    std::string accept;  // the Accept header; empty when there is none
};

// What an answer may read: the latest snapshot (none before the first one is published), the
// process's figures (read only when an exposition is built) and how long ago the run loop last
// ticked (none before its first tick).
struct MetricsAnswerInputs {
    const MetricsSnapshot* snapshot = nullptr;
    std::function<ProcessMetrics()> process;
    std::optional<double> secondsSinceTick;
};

struct MetricsAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
    std::string body;       // what GET gets; HEAD sends none of it
    bool sendBody = true;   // false for HEAD, whose Content-Length still tells the body's length
};

// The run loop counts as ticking while its last tick is at most this old.
inline constexpr double kMetricsHealthyTickAgeSeconds = 2.0;

MetricsAnswer AnswerMetricsRequest(const MetricsRequest& request, const MetricsAnswerInputs& inputs);
