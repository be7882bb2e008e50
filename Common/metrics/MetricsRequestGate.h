#pragma once
// The bounds a metrics connection's requests must keep, checked on the bytes as they arrive and
// before the HTTP library parses them: a request head (request line and header lines up to the
// empty line) of at most maxHeadBytes, at most maxHeaderLines header lines, no body, no change
// of protocol. The endpoint serves only GET and HEAD, which carry no body, so a request that
// announces one (a Content-Length other than 0, any Transfer-Encoding) is refused instead of
// read; so is a request to switch protocols (an Upgrade header, the CONNECT method) and a folded
// header line, which readers may take in different ways. Once a request is refused the gate
// stays refused: the connection is answered and closed.
//
// The gate reads the stream the way the library does: a head ends at its empty line, and the
// next request starts right after it, as no request passes with a body. It takes LF as well as
// CR LF as the line end, and ignores empty lines before a request line (they count towards the
// head's size all the same).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MetricsRequestLimits {
    std::size_t maxHeadBytes = 8192;
    int maxHeaderLines = 32;
};

enum class MetricsGateVerdict {
    Pass,
    HeadTooLarge,       // 431
    TooManyHeaderLines, // 431
    BodyRefused,        // 413
    UpgradeRefused,     // 400: Upgrade header
    ConnectRefused,     // 405: CONNECT
    FoldedHeader,       // 400: a header line that starts with a blank
};

// What a head asks for, as far as the gate read it (for the fuzz target and the tests).
struct MetricsRequestHead {
    std::string method;
    std::string target;
    std::string accept;  // the Accept header fields joined by ", "
};

class MetricsRequestGate {
public:
    explicit MetricsRequestGate(MetricsRequestLimits limits = {}) : limits_(limits) {}

    // Scans the next bytes of the connection, up to the first refusal. Each head completed on
    // the way is counted (and appended to heads when given).
    MetricsGateVerdict Feed(std::string_view bytes, std::vector<MetricsRequestHead>* heads = nullptr);

    MetricsGateVerdict Verdict() const { return verdict_; }
    uint64_t HeadsCompleted() const { return headsCompleted_; }
    // Bytes of an unfinished head have arrived.
    bool InsideHead() const { return headBytes_ > 0; }

private:
    void EndLine(std::vector<MetricsRequestHead>* heads);
    void Refuse(MetricsGateVerdict verdict) { verdict_ = verdict; }

    MetricsRequestLimits limits_;
    MetricsGateVerdict verdict_ = MetricsGateVerdict::Pass;
    uint64_t headsCompleted_ = 0;
    std::size_t headBytes_ = 0;
    int headerLines_ = 0;
    bool haveRequestLine_ = false;
    std::string line_;  // the current line, at most maxHeadBytes
    MetricsRequestHead head_;
};

// HTTP status of a refusal (431, 413, 400, 405), 0 for Pass.
int MetricsRefusalStatus(MetricsGateVerdict verdict);
// The whole answer to a refused request, written before the connection is closed: status line,
// Connection: close, Content-Length, a one-line text body (and Allow for CONNECT).
std::string MetricsRefusalResponse(MetricsGateVerdict verdict);
