/*
 * Builds the whole answer to one request from the request and the inputs, with no socket work of
 * its own. The path is checked before the method, so an unknown path gives 404 even for a POST. A
 * metrics request renders the snapshot in the negotiated format, while a health request judges the
 * run loop by the age of its last tick.
 */
#include "Common/metrics/MetricsAnswer.h"

#include "Common/metrics/MetricsExposition.h"

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

MetricsAnswer TextAnswer(int status, std::string body)
{
    MetricsAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", kPlainText);
    answer.body = std::move(body);
    return answer;
}

}  // namespace

MetricsAnswer AnswerMetricsRequest(const MetricsRequest& request, const MetricsAnswerInputs& inputs)
{
    const bool head = request.method == "HEAD";
    const bool metrics = request.path == "/metrics";
    const bool health = request.path == "/healthz";
    MetricsAnswer answer;
    if (!metrics && !health) {
        answer = TextAnswer(404, "Not found: the endpoint serves /metrics and /healthz\n");
    } else if (request.method != "GET" && !head) {
        answer = TextAnswer(405, "Method not allowed: only GET and HEAD\n");
        answer.headers.emplace_back("Allow", "GET, HEAD");
    } else if (metrics) {
        const ExpositionFormat format = NegotiateExposition(request.accept);
        answer.headers.emplace_back("Content-Type", ExpositionContentType(format));
        answer.headers.emplace_back("Cache-Control", "no-store");
        // Without a snapshot or a process source the page is built from default values instead of
        // failing.
        const MetricsSnapshot empty;
        const ProcessMetrics process = inputs.process ? inputs.process() : ProcessMetrics{};
        answer.body = BuildExposition(inputs.snapshot ? *inputs.snapshot : empty, process, format);
    } else {
        // An age exactly at the limit still counts as healthy.
        if (inputs.secondsSinceTick && *inputs.secondsSinceTick <= kMetricsHealthyTickAgeSeconds) {
            answer = TextAnswer(200, "OK\n");
        } else if (inputs.secondsSinceTick) {
            answer = TextAnswer(503, "The run loop has not ticked for 2 s\n");
        } else {
            answer = TextAnswer(503, "The run loop has not ticked yet\n");
        }
        // Added after the branches, since each of them assigns a whole new answer and would drop a
        // header set earlier.
        answer.headers.emplace_back("Cache-Control", "no-store");
    }
    // A HEAD answer never has a body, whatever its status: the client reads none.
    answer.sendBody = !head;
    return answer;
}
