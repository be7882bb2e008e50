/*
 * Host bytes go straight into the card, and a completed request's reply is queued as bytes with
 * due times that the transport collects as the clock passes them. Faults alter the reply on its
 * way into the queue or end the intake of bytes.
 */
#include "Common/emu/EmulatedSerialLink.h"

#include <algorithm>

namespace {

// Start bit, eight data bits, stop bit.
constexpr double kBitsPerCharacter = 10.0;

bool IsRequest(const std::vector<uint8_t>& message)
{
    return !message.empty() && message.front() >= 0xE0 && message.front() <= 0xEF;
}

}  // namespace

emulatedseriallink::emulatedseriallink(std::shared_ptr<emulatedbitsynccard> card,
                                       std::shared_ptr<const emulatedclock> clock)
    : card_(std::move(card)), clock_(std::move(clock))
{
}

double emulatedseriallink::CharacterSeconds() const
{
    return baud_ > 0 ? kBitsPerCharacter / static_cast<double>(baud_) : 0.0;
}

void emulatedseriallink::TakeBytes(const uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count && !hungUp_; ++i) {
        const std::size_t before = card_->Messages().size();
        card_->TakeCommandByte(bytes[i]);
        // A grown message list is the sign that this byte completed a message.
        if (card_->Messages().size() == before) continue;
        // A message is complete; a request has its reply ready in the card.
        std::vector<uint8_t> reply = card_->TakeWholeReply();
        if (!IsRequest(card_->Messages().back())) continue;
        ++requests_;
        if (!faults_.silent && !reply.empty()) ScheduleReply(std::move(reply));
        // The reply to this request is already queued and can still be collected; the rest of the
        // host's bytes are dropped.
        if (faults_.hangUpAfterRequests >= 0 && requests_ >= faults_.hangUpAfterRequests) hungUp_ = true;
    }
}

void emulatedseriallink::ScheduleReply(std::vector<uint8_t> reply)
{
    if (faults_.wrongEcho) reply[0] = static_cast<uint8_t>(reply[0] ^ 0x01);
    for (int i = 0; i < faults_.garbageBytes; ++i) {
        garbageSeed_ = garbageSeed_ * 1103515245u + 12345u;
        reply.push_back(static_cast<uint8_t>(garbageSeed_ >> 16));
    }
    const double now = clock_->Seconds();
    double at = now + (card_->Profile().replyDelayMs + faults_.extraReplyDelayMs) / 1000.0;
    // A new reply starts no earlier than the last queued byte, which keeps due times in order;
    // TakeDueBytes looks only at the front.
    if (!outgoing_.empty()) at = std::max(at, outgoing_.back().due);
    for (uint8_t value : reply) {
        // At 9600 baud each byte adds 10 / 9600 s, about 1.04 ms.
        at += CharacterSeconds();
        outgoing_.push_back({at, value});
    }
}

std::vector<uint8_t> emulatedseriallink::TakeDueBytes()
{
    std::vector<uint8_t> due;
    const double now = clock_->Seconds();
    while (!outgoing_.empty() && outgoing_.front().due <= now) {
        due.push_back(outgoing_.front().value);
        outgoing_.pop_front();
    }
    return due;
}

double emulatedseriallink::NextDueSeconds() const
{
    return outgoing_.empty() ? -1.0 : outgoing_.front().due;
}

void emulatedseriallink::Reconnect()
{
    hungUp_ = false;
    // The request count is kept, so the old limit would strike again at the next request.
    faults_.hangUpAfterRequests = -1;
    outgoing_.clear();
}
