// The request gate on raw bytes: what passes, what is refused and with which answer, at the
// bounds exactly, whatever pieces the bytes arrive in.
#include "Common/metrics/MetricsRequestGate.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw request bytes to a MetricsRequestGate and checks its verdict, the number of heads it
// completed and the fields it read from them. The gate keeps its place between Feed calls, so a
// request may arrive in any pieces, and a verdict other than Pass stays. MetricsRefusalResponse
// turns such a verdict into the HTTP answer. The limits here are 256 bytes a head and 4 header
// lines, small enough for the cases to sit exactly on a bound and one past it.
const MetricsRequestLimits kLimits{256, 4};

// Writes the header lines without the blank line that ends a head; the caller adds it. With five
// lines the whole head is 58 bytes, far below 256, so the line count is what refuses it.
std::string Headers(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += "X-" + std::to_string(i) + ": y\r\n";
    return out;
}

// A head of exactly `size` bytes, blank line included.
std::string HeadOfSize(std::size_t size)
{
    const std::string start = "GET /metrics?";
    const std::string end = " HTTP/1.1\r\n\r\n";
    // The fixed parts take 13 bytes each, so a size of 256 gets 230 letters of padding. The size
    // must be at least 26, or the unsigned subtraction wraps to a huge length.
    return start + std::string(size - start.size() - end.size(), 'a') + end;
}

TEST(MetricsRequestGate, PassesPlainRequestsAndRefusesTheRest)
{
    using V = MetricsGateVerdict;
    struct Case {
        const char* what;
        std::string bytes;
        V verdict;
        // Heads completed by the time of the verdict; a refused head is not counted, so a good
        // request followed by a bad one gives 1.
        uint64_t heads;
    };
    // Pass means that nothing was refused so far, which is why an unfinished head passes with 0
    // heads. A Content-Length passes if it is made of zeros; an empty or unreadable one is refused
    // like a body. The size bound does not wait for a line end, and empty lines before a request
    // count towards it.
    const Case cases[] = {
        {"a scrape", "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n\r\n", V::Pass, 1},
        {"LF line ends", "GET /metrics HTTP/1.1\nHost: x\n\n", V::Pass, 1},
        {"empty lines before the request", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", V::Pass, 1},
        {"two requests back to back", "GET /a HTTP/1.1\r\n\r\nHEAD /b HTTP/1.1\r\n\r\n", V::Pass, 2},
        {"an unfinished head", "GET /metrics HTTP/1.1\r\nHost: x\r\n", V::Pass, 0},
        {"Content-Length 0", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", V::Pass, 1},
        {"Content-Length 00", "POST /metrics HTTP/1.1\r\ncontent-length:00 \r\n\r\n", V::Pass, 1},
        {"the head at its size", HeadOfSize(256), V::Pass, 1},
        {"the header lines at their count", "GET / HTTP/1.1\r\n" + Headers(4) + "\r\n", V::Pass, 1},

        {"a head one byte too long", HeadOfSize(257), V::HeadTooLarge, 0},
        {"endless empty lines", std::string(300, '\n'), V::HeadTooLarge, 0},
        {"a line without end", std::string(300, 'G'), V::HeadTooLarge, 0},
        {"one header line too many", "GET / HTTP/1.1\r\n" + Headers(5) + "\r\n", V::TooManyHeaderLines, 0},
        {"a body", "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", V::BodyRefused, 0},
        {"a body, name in other case and blank", "PUT / HTTP/1.1\r\nCONTENT-LENGTH : 1\r\n\r\nx", V::BodyRefused, 0},
        {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: 0x0\r\n\r\n", V::BodyRefused, 0},
        {"an empty length", "GET / HTTP/1.1\r\nContent-Length:\r\n\r\n", V::BodyRefused, 0},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", V::BodyRefused, 0},
        {"upgrade", "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", V::UpgradeRefused, 0},
        {"connect", "CONNECT example:443 HTTP/1.1\r\n\r\n", V::ConnectRefused, 0},
        {"a folded header", "GET / HTTP/1.1\r\nAccept: text/plain,\r\n\tapplication/json\r\n\r\n", V::FoldedHeader, 0},
        {"a good request, then a bad one", "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nxx",
         V::BodyRefused, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All at once, and byte by byte: the gate reads the same.
        MetricsRequestGate whole(kLimits);
        EXPECT_EQ(whole.Feed(c.bytes), c.verdict);
        EXPECT_EQ(whole.HeadsCompleted(), c.heads);
        MetricsRequestGate bytewise(kLimits);
        // Single bytes split every line end and header name across calls, so the gate must
        // remember where it was. The view needs its length of 1, since a lone char has no
        // terminator.
        for (const char byte : c.bytes) bytewise.Feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.Verdict(), c.verdict);
        EXPECT_EQ(bytewise.HeadsCompleted(), c.heads);
        // A refusal is final: a good request after it is not read.
        if (c.verdict != V::Pass) {
            // If the gate still read on, this request would complete and raise the count of heads.
            EXPECT_EQ(whole.Feed("GET / HTTP/1.1\r\n\r\n"), c.verdict);
            EXPECT_EQ(whole.HeadsCompleted(), c.heads);
        }
    }
}

TEST(MetricsRequestGate, CountsEveryHeadFromItsOwnStart)
{
    // Many heads each near the bound pass: the size is per head, not per connection.
    MetricsRequestGate gate(kLimits);
    // The 20 heads add up to 5120 bytes on one gate, twenty times the bound for one head.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(gate.Feed(HeadOfSize(256)), MetricsGateVerdict::Pass) << i;
    EXPECT_EQ(gate.HeadsCompleted(), 20u);
    EXPECT_FALSE(gate.InsideHead());
    // Three bytes without a line end are enough to be inside the next head.
    gate.Feed("GET");
    EXPECT_TRUE(gate.InsideHead());
}

TEST(MetricsRequestGate, ReadsWhatAHeadAsksFor)
{
    MetricsRequestGate gate;
    std::vector<MetricsRequestHead> heads;
    // Both heads come from a single Feed and are appended in order. The second uses bare LF line
    // ends and HTTP/1.0.
    gate.Feed("GET /metrics?x=1 HTTP/1.1\r\nAccept: application/openmetrics-text\r\nHost: h\r\n"
              "accept:  text/plain;q=0.5 \r\n\r\nHEAD /healthz HTTP/1.0\n\n",
              &heads);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].method, "GET");
    EXPECT_EQ(heads[0].target, "/metrics?x=1");
    // Repeated Accept lines are joined with a comma in the order they came, whatever the case of
    // their names, and the blanks around each value are dropped.
    EXPECT_EQ(heads[0].accept, "application/openmetrics-text, text/plain;q=0.5");
    EXPECT_EQ(heads[1].method, "HEAD");
    EXPECT_EQ(heads[1].target, "/healthz");
    // The second head has no Accept line; the value of the first must not carry over.
    EXPECT_EQ(heads[1].accept, "");
}

TEST(MetricsRequestGate, AnswersARefusalWholeAndClosing)
{
    struct Case {
        MetricsGateVerdict verdict;
        const char* statusLine;
    };
    const Case cases[] = {
        {MetricsGateVerdict::HeadTooLarge, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {MetricsGateVerdict::TooManyHeaderLines, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {MetricsGateVerdict::BodyRefused, "HTTP/1.1 413 Payload Too Large\r\n"},
        {MetricsGateVerdict::UpgradeRefused, "HTTP/1.1 400 Bad Request\r\n"},
        {MetricsGateVerdict::FoldedHeader, "HTTP/1.1 400 Bad Request\r\n"},
        {MetricsGateVerdict::ConnectRefused, "HTTP/1.1 405 Method Not Allowed\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        const std::string answer = MetricsRefusalResponse(c.verdict);
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
        const std::size_t bodyAt = answer.find("\r\n\r\n") + 4;
        // The stated length must equal the bytes after the blank line, since a client relies on it
        // to know where the body ends.
        EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(answer.size() - bodyAt) + "\r\n"),
                  std::string::npos);
        // Compares two truths, so it checks both ways: the 405 answer names the allowed methods,
        // and the other answers do not.
        EXPECT_EQ(answer.find("Allow: GET, HEAD") != std::string::npos,
                  c.verdict == MetricsGateVerdict::ConnectRefused);
    }
    EXPECT_EQ(MetricsRefusalResponse(MetricsGateVerdict::Pass), "");
}

}  // namespace
