#pragma once
// The message layer between one RS-232 card object and that card's COM port: opens the port
// with the card's fixed line (8 data bits, no parity, one stop bit, no flow control, the card's
// baud), sends one message at a time byte by byte 3 ms apart, and collects the reply until the
// expected number of bytes has arrived. The wire carries only the payload: replies are known by
// their length alone. Three flags tell the card object whether it may send and whether a reply
// is complete.
#include "Common/rs232/ComPortConfig.h"
#include "Common/rs232/SerialComClass.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr std::size_t kControlMessageSize = 16390;
inline constexpr std::size_t kControlLengthOffset = 4;
inline constexpr std::size_t kControlPayloadOffset = 6;
inline constexpr std::size_t kControlPayloadSize = 16384;

// The record handed to SendMessageData: bytes 4..5 the payload length (little-endian), the
// payload from byte 6.
struct ControlMessage {
    std::array<uint8_t, kControlMessageSize> bytes{};

    // The length field as stored.
    uint16_t LengthField() const;
    // The payload length, cut to the payload area.
    std::size_t PayloadLength() const;
    const uint8_t* Payload() const { return bytes.data() + kControlPayloadOffset; }
    // Stores the payload (at most kControlPayloadSize bytes) and its length.
    void SetPayload(const uint8_t* data, std::size_t count);
    void SetPayload(const std::vector<uint8_t>& data) { SetPayload(data.data(), data.size()); }
};

class briobcontrolclass {
public:
    static constexpr int kReplyBufferSize = static_cast<int>(kControlMessageSize);
    static constexpr int kBytePacingMs = 3;
    static constexpr int kRefusalWaitMs = 500;
    static constexpr int kDisconnectWaitMs = 2;
    static constexpr int kWriteDoneWaitMs = 100;  // at most, for the previous byte's write

    // Every wait of the channel goes through here; empty: SleepMs.
    using WaitHook = std::function<void(int ms)>;

    briobcontrolclass(int cardNumber, bool logTraffic, int baud, int portIndex, WaitHook wait = {});
    ~briobcontrolclass();
    briobcontrolclass(const briobcontrolclass&) = delete;
    briobcontrolclass& operator=(const briobcontrolclass&) = delete;

    // Sends the message's payload; the reply (expectedReplyLength bytes) is collected on the
    // port's thread. False when the channel is not valid, not connected or still busy.
    bool SendMessageData(const ControlMessage& message, int expectedReplyLength);

    // Read by the card object.
    std::atomic<bool> CommValid{true};
    std::atomic<bool> Com232Connected{false};
    std::atomic<bool> OkToSendCommData{true};
    int MessagesSent = 0;
    int SendsRefused = 0;

    // The first count bytes of the reply buffer.
    std::vector<uint8_t> Reply(int count) const;
    int ExpectedReplyLength() const;
    int ReceivedCount() const;
    // The card object ends a command that awaits no reply: channel free, nothing expected,
    // nothing received (the connection state stays as the port's thread last reported it).
    void FinishExchange();
    // The card object gives up waiting for a reply: the channel is free for the next message.
    void ForceFree();
    // Waits until the channel is free and connected (a reply completed) or ms have passed,
    // whichever comes first, so that a card object's poll for its reply ends when the reply is
    // there rather than at the next poll step. With a wait hook (tests) it waits the hook's ms.
    void WaitForFree(int ms);

    // Appends arriving bytes (bounded by the reply buffer) and frees the channel once the
    // expected count is reached.
    void AppendReceived(const uint8_t* bytes, int count);
    // The port's event handler; runs on the port's I/O thread.
    static void OnPortEvent(void* owner, serialcomclass* port, int code);

    const ComPortConfig& Settings() const { return settings_; }
    bool PortOpened() const { return portOpened_; }
    serialcomclass* Port() { return port_.get(); }
    // The port's I/O thread runs (false once the device has gone).
    bool PortRunning() const { return port_ != nullptr && port_->ThreadActive(); }

private:
    void ResetChannel();
    bool ConnectPort();
    void DisconnectPort();
    void HandlePortEvent(serialcomclass* port, int code);
    void Wait(int ms);

    int cardNumber_;
    bool logTraffic_;
    int requestedBaud_;
    int requestedPortIndex_;
    WaitHook wait_;
    ComPortConfig settings_;
    std::unique_ptr<serialcomclass> port_;
    bool portOpened_ = false;

    // Shared with the port's thread.
    mutable std::mutex replyMutex_;
    std::condition_variable freed_;  // notified when a reply completes
    std::unique_ptr<ControlMessage> transmit_;
    std::unique_ptr<std::array<uint8_t, kControlMessageSize>> reply_;
    int expectedReplyLength_ = 0;
    int receivedCount_ = 0;
    int messageLength_ = 0;
    int bytesPerWrite_ = 1;
    int bytesWritten_ = 0;
};
