/*
 * Checks request heads byte by byte as they arrive, before they are parsed elsewhere. Feed cuts
 * the bytes into lines and EndLine judges each one; the state between calls lives in the gate, so
 * a head may arrive in pieces of any size. The first refusal is final, as nothing sets the verdict
 * back to Pass. The two functions at the end turn a verdict into a status and a ready answer.
 */
#include "Common/metrics/MetricsRequestGate.h"
#include "Common/metrics/MetricsText.h"

namespace {

using metricstext::Trim;
constexpr auto SameName = metricstext::SameText;

// A Content-Length that announces no body: digits, all of them zero.
bool NoBody(std::string_view value)
{
    // An empty value needs its own test, because the search for a digit other than 0 finds nothing
    // in it either. "0" and "000" pass; "", "5" and "0, 0" do not.
    return !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

MetricsGateVerdict MetricsRequestGate::Feed(std::string_view bytes, std::vector<MetricsRequestHead>* heads)
{
    for (const char c : bytes) {
        if (verdict_ != MetricsGateVerdict::Pass) break;
        // Counted before the byte is stored, so line_ cannot outgrow the limit. With 8192 the
        // 8193rd byte is refused, even if it is the line feed that would end the head.
        if (++headBytes_ > limits_.maxHeadBytes) {
            Refuse(MetricsGateVerdict::HeadTooLarge);
            break;
        }
        if (c == '\n') {
            EndLine(heads);
        } else {
            line_ += c;
        }
    }
    return verdict_;
}

void MetricsRequestGate::EndLine(std::vector<MetricsRequestHead>* heads)
{
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!haveRequestLine_) {
        if (!line.empty()) {
            haveRequestLine_ = true;
            const std::size_t space = line.find(' ');
            // Without a space the whole line becomes the method and the target stays empty.
            head_.method = std::string(line.substr(0, space));
            if (space != std::string_view::npos) {
                const std::string_view rest = line.substr(space + 1);
                head_.target = std::string(rest.substr(0, rest.find(' ')));
            }
            if (head_.method == "CONNECT") Refuse(MetricsGateVerdict::ConnectRefused);
        }
    } else if (line.empty()) {
        // The end of the head: the next byte starts the next request.
        ++headsCompleted_;
        if (heads) heads->push_back(std::move(head_));
        // A moved-from string has no specified content, so the head is reset before the next
        // request fills it.
        head_ = {};
        haveRequestLine_ = false;
        headerLines_ = 0;
        headBytes_ = 0;
    } else if (++headerLines_ > limits_.maxHeaderLines) {
        Refuse(MetricsGateVerdict::TooManyHeaderLines);
    } else if (line.front() == ' ' || line.front() == '\t') {
        Refuse(MetricsGateVerdict::FoldedHeader);
    } else {
        const std::size_t colon = line.find(':');
        // A line without a colon is taken as a name with an empty value, so a bare
        // "Content-Length" or "Transfer-Encoding" is refused as well.
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = colon == std::string_view::npos ? std::string_view() : Trim(line.substr(colon + 1));
        if (SameName(name, "content-length")) {
            if (!NoBody(value)) Refuse(MetricsGateVerdict::BodyRefused);
        } else if (SameName(name, "transfer-encoding")) {
            Refuse(MetricsGateVerdict::BodyRefused);
        } else if (SameName(name, "upgrade")) {
            Refuse(MetricsGateVerdict::UpgradeRefused);
        } else if (SameName(name, "accept")) {
            if (!head_.accept.empty()) head_.accept += ", ";
            head_.accept += value;
        }
    }
    // Must stay last, since line, name and value are views into line_.
    line_.clear();
}

int MetricsRefusalStatus(MetricsGateVerdict verdict)
{
    switch (verdict) {
    case MetricsGateVerdict::Pass: return 0;
    case MetricsGateVerdict::HeadTooLarge:
    case MetricsGateVerdict::TooManyHeaderLines: return 431;
    case MetricsGateVerdict::BodyRefused: return 413;
    case MetricsGateVerdict::ConnectRefused: return 405;
    case MetricsGateVerdict::UpgradeRefused:
    case MetricsGateVerdict::FoldedHeader: return 400;
    }
    return 400;
}

std::string MetricsRefusalResponse(MetricsGateVerdict verdict)
{
    std::string reason;
    std::string body;
    switch (verdict) {
    case MetricsGateVerdict::Pass: return {};
    case MetricsGateVerdict::HeadTooLarge:
        reason = "Request Header Fields Too Large";
        body = "Request head too large\n";
        break;
    case MetricsGateVerdict::TooManyHeaderLines:
        reason = "Request Header Fields Too Large";
        body = "Too many header lines\n";
        break;
    case MetricsGateVerdict::BodyRefused:
        reason = "Payload Too Large";
        body = "A request with a body is not taken\n";
        break;
    case MetricsGateVerdict::ConnectRefused:
        reason = "Method Not Allowed";
        body = "Method not allowed\n";
        break;
    case MetricsGateVerdict::UpgradeRefused:
        reason = "Bad Request";
        body = "No protocol upgrade\n";
        break;
    case MetricsGateVerdict::FoldedHeader:
        reason = "Bad Request";
        body = "Folded header line\n";
        break;
    }
    std::string response = "HTTP/1.1 " + std::to_string(MetricsRefusalStatus(verdict)) + ' ' + reason + "\r\n";
    // HTTP requires an Allow header with status 405.
    if (verdict == MetricsGateVerdict::ConnectRefused) response += "Allow: GET, HEAD\r\n";
    response += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
    return response;
}
