// Any bytes as what a client sends to the metrics endpoint: through the request gate, in pieces
// as the network may cut them, and every request head the gate lets through to the code that
// decides the answer. The gate reads the same whatever the pieces; a refusal is final and gets a
// well-formed answer; an answer is one of the endpoint's, HEAD gets what GET gets without the
// body, and an exposition is whole (no NaN, ends as its format ends).
#include "Common/metrics/MetricsAnswer.h"
#include "Common/metrics/MetricsExposition.h"
#include "Common/metrics/MetricsRequestGate.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <string_view>

namespace {

// One fixed snapshot, built on first use, so an answer varies only with the request and the tick
// age. Its two bitsyncs, one in lock and one searching, take the exposition through a figure that
// is present and one that is absent.
const MetricsSnapshot& FuzzSnapshot()
{
    static const MetricsSnapshot snapshot = [] {
        MetricsSnapshot s;
        s.program = {"TarnRemote", "1.37", 1.7e9, 3};
        MetricsHost host;
        host.host = "127.0.0.2";
        host.bitsyncCount = 2;
        host.link = {0.25, 1200, 2, false};
        MetricsBitsync bitsync;
        bitsync.state = kStateLock;
        bitsync.bitsyncLock = true;
        bitsync.esnoDb = 12.5;
        bitsync.bitErrorRatio = 7.5e-7;
        bitsync.clockCount = 4000000;
        bitsync.errorCount = 3;
        host.bitsyncs.push_back(bitsync);
        bitsync.bitsync = 2;
        bitsync.state = kStateSearch;
        bitsync.bitsyncLock = false;
        // Only this figure is emptied; the error ratio and the counts carry over from the first
        // bitsync.
        bitsync.esnoDb.reset();
        host.bitsyncs.push_back(bitsync);
        s.hosts.push_back(host);
        s.alarms.push_back({"stale", 1, 1, 0});
        return s;
    }();
    return snapshot;
}

// Constant readings, because CheckAnswer compares two answers byte for byte and live CPU time
// could differ between the two calls.
ProcessMetrics FuzzProcess()
{
    ProcessMetrics process;
    process.cpuSeconds = 1.5;
    process.openFds = 12;
    return process;
}

bool SameHeads(const std::vector<MetricsRequestHead>& a, const std::vector<MetricsRequestHead>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].method != b[i].method || a[i].target != b[i].target || a[i].accept != b[i].accept) return false;
    }
    return true;
}

// The size is tested first: for a text shorter than the ending the start position would wrap
// around and compare would throw.
bool EndsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Checks one answer in the order path, method, content. An unknown path must therefore give 404
// even for a POST, and a POST to /healthz must give 405 whatever the tick age.
void CheckAnswer(const MetricsRequestHead& head, std::optional<double> tickAge)
{
    MetricsRequest request;
    request.method = head.method;
    // Cuts off the query, so "/metrics?x=1" becomes "/metrics". Without a '?' find returns npos
    // and the whole target is kept.
    request.path = head.target.substr(0, head.target.find('?'));
    request.accept = head.accept;
    MetricsAnswerInputs inputs;
    inputs.snapshot = &FuzzSnapshot();
    inputs.process = FuzzProcess;
    inputs.secondsSinceTick = tickAge;
    const MetricsAnswer answer = AnswerMetricsRequest(request, inputs);

    const bool known = request.path == "/metrics" || request.path == "/healthz";
    const bool readOnly = request.method == "GET" || request.method == "HEAD";
    FUZZ_CHECK(!answer.headers.empty() && answer.headers.front().first == "Content-Type");
    FUZZ_CHECK(answer.sendBody == (request.method != "HEAD"));
    if (!known) {
        FUZZ_CHECK(answer.status == 404);
        return;
    }
    if (!readOnly) {
        FUZZ_CHECK(answer.status == 405);
        FUZZ_CHECK(answer.headers.size() == 2 && answer.headers[1].first == "Allow" &&
                   answer.headers[1].second == "GET, HEAD");
        return;
    }

    // HEAD: the headers and the length GET gets.
    MetricsRequest get = request;
    get.method = "GET";
    const MetricsAnswer full = AnswerMetricsRequest(get, inputs);
    // The body must be equal too: for HEAD it is still built, and sendBody alone tells that it is
    // held back. For a GET this asks the same thing twice, which checks that the answer is
    // repeatable.
    FUZZ_CHECK(full.status == answer.status && full.headers == answer.headers && full.body == answer.body);

    if (request.path == "/healthz") {
        // No tick at all counts as not ticking, while an age exactly at the limit is still
        // healthy.
        const bool ticking = tickAge && *tickAge <= kMetricsHealthyTickAgeSeconds;
        FUZZ_CHECK(answer.status == (ticking ? 200 : 503));
        return;
    }
    FUZZ_CHECK(answer.status == 200);
    const bool open = NegotiateExposition(request.accept) == ExpositionFormat::OpenMetrics;
    FUZZ_CHECK(answer.headers.front().second == ExpositionContentType(open ? ExpositionFormat::OpenMetrics
                                                                           : ExpositionFormat::PrometheusText));
    FUZZ_CHECK(EndsWith(answer.body, open ? "\n# EOF\n" : "\n"));
    // find gives the first match and "# EOF\n" is 6 characters long, so the marker must stand
    // once, at the very end. In the plain text format it must not occur at all.
    FUZZ_CHECK(answer.body.find("# EOF") == (open ? answer.body.size() - 6 : std::string::npos));
    // The search covers the whole text, so a name or help text containing "Inf", such as "Info",
    // would break this rule as well.
    FUZZ_CHECK(answer.body.find("NaN") == std::string::npos && answer.body.find("Inf") == std::string::npos);
}

}  // namespace

// The first byte sets the piece size, the second the tick age, and the rest is the client's
// stream. The stream goes through one gate whole and through a second one in pieces; both must
// agree before the completed heads are answered.
int FuzzMetricsRequest(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::size_t piece = input.Byte() % 64;  // 0: all at once
    const uint8_t tick = input.Byte();
    // Ages run from 0 to 5.08 seconds in steps of 0.02, so a byte of 100 means 2 seconds; 255
    // stands for no tick yet.
    const std::optional<double> tickAge = tick == 255 ? std::nullopt : std::optional<double>(tick / 50.0);
    const std::string stream = input.Rest();

    MetricsRequestLimits limits;
    limits.maxHeadBytes = 512;  // small bounds, so that inputs reach them
    limits.maxHeaderLines = 8;

    MetricsRequestGate whole(limits);
    std::vector<MetricsRequestHead> wholeHeads;
    const MetricsGateVerdict verdict = whole.Feed(stream, &wholeHeads);

    MetricsRequestGate pieces(limits);
    std::vector<MetricsRequestHead> pieceHeads;
    // A piece of 0 must step by the whole stream, or the loop would never advance. Ten bytes in
    // pieces of 4 are fed as 4, 4 and 2. An empty stream skips the loop, so an unfed gate must
    // have the same verdict as one fed nothing.
    for (std::size_t at = 0; at < stream.size(); at += piece == 0 ? stream.size() : piece) {
        const std::string_view part = std::string_view(stream).substr(at, piece == 0 ? std::string_view::npos : piece);
        const MetricsGateVerdict before = pieces.Verdict();
        const std::size_t headsBefore = pieceHeads.size();
        pieces.Feed(part, &pieceHeads);
        // A refusal is final: nothing after it is read.
        if (before != MetricsGateVerdict::Pass) {
            FUZZ_CHECK(pieces.Verdict() == before && pieceHeads.size() == headsBefore);
        }
    }
    FUZZ_CHECK(pieces.Verdict() == verdict);
    FUZZ_CHECK(SameHeads(pieceHeads, wholeHeads));
    FUZZ_CHECK(whole.HeadsCompleted() == wholeHeads.size());

    if (verdict != MetricsGateVerdict::Pass) {
        const std::string refusal = MetricsRefusalResponse(verdict);
        const std::string status = std::to_string(MetricsRefusalStatus(verdict));
        FUZZ_CHECK(refusal.rfind("HTTP/1.1 " + status + ' ', 0) == 0);
        const std::size_t bodyAt = refusal.find("\r\n\r\n");
        FUZZ_CHECK(bodyAt != std::string::npos);
        const std::string body = refusal.substr(bodyAt + 4);
        // The line end after the number makes it match in full: a body of 5 bytes is not satisfied
        // by a length of 52.
        FUZZ_CHECK(refusal.find("Content-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos);
        FUZZ_CHECK(refusal.find("Connection: close\r\n") != std::string::npos);
    }
    // Runs after a refusal too, since heads completed before it were already let through.
    for (const MetricsRequestHead& head : wholeHeads) {
        // The three parts come from one head, so together they cannot exceed its byte limit.
        FUZZ_CHECK(head.method.size() + head.target.size() + head.accept.size() <= limits.maxHeadBytes);
        CheckAnswer(head, tickAge);
    }
    return 0;
}
