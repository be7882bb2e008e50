/*
 * Carries one request and its reply at a time over a COM port. SendMessageData notes how many
 * reply bytes to expect and queues the payload from the caller's thread; port events then reach
 * HandlePortEvent, which passes arriving bytes to AppendReceived until the count is met and
 * OkToSendCommData turns true again. Buffers and counters are shared between the two threads under
 * replyMutex_, while the flags are atomic and also read without it. A caller waits for the free
 * flag before sending, and takes the reply before the next send, which zeroes the buffer.
 */
#include "Common/rs232/TarnHostCmn232_ControlUnit.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kSendMethod = "briobcontrolclass::SendMessageData";

}  // namespace

uint16_t ControlMessage::LengthField() const
{
    // Low byte first: 0x2C followed by 0x01 gives 0x012C, a length of 300.
    return static_cast<uint16_t>(bytes[kControlLengthOffset] | (bytes[kControlLengthOffset + 1] << 8));
}

std::size_t ControlMessage::PayloadLength() const
{
    // The field can hold up to 65535 but the payload area is 16384 bytes, so the cut keeps the
    // send loop inside the record.
    return std::min<std::size_t>(LengthField(), kControlPayloadSize);
}

void ControlMessage::SetPayload(const uint8_t* data, std::size_t count)
{
    // Clipped before the length is stored, so the field and the copied bytes agree. Bytes after
    // the new payload keep their old content.
    count = std::min(count, kControlPayloadSize);
    bytes[kControlLengthOffset] = static_cast<uint8_t>(count);
    bytes[kControlLengthOffset + 1] = static_cast<uint8_t>(count >> 8);
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count > 0) std::memcpy(bytes.data() + kControlPayloadOffset, data, count);
}

briobcontrolclass::briobcontrolclass(int cardNumber, bool logTraffic, int baud, int portIndex, WaitHook wait)
    : cardNumber_(cardNumber),
      logTraffic_(logTraffic),
      requestedBaud_(baud),
      requestedPortIndex_(portIndex),
      wait_(std::move(wait)),
      transmit_(std::make_unique<ControlMessage>()),
      reply_(std::make_unique<std::array<uint8_t, kControlMessageSize>>())
{
    // Must come before ConnectPort, which opens the port from the settings filled here. A failed
    // open does not throw: the object stays alive with CommValid false and refuses each send.
    ResetChannel();
    OkToSendCommData = true;
    if (!ConnectPort()) {
        CommValid = false;
        port_.reset();
        LogInfo("Could Not Start Serial Communications, Shut Down Comm", 0);
    }
}

briobcontrolclass::~briobcontrolclass()
{
    // The port is declared before the mutex and buffers, so by default it would be destroyed after
    // them. Stopping it here ends it while everything its handler uses still exists.
    DisconnectPort();
}

void briobcontrolclass::Wait(int ms)
{
    if (wait_) {
        wait_(ms);
    } else {
        SleepMs(ms);
    }
}

void briobcontrolclass::ResetChannel()
{
    settings_ = ComPortConfig{};
    settings_.PortIndex = requestedPortIndex_;
    settings_.SetDeviceName(PortNameText(requestedPortIndex_));
    // The user-defined index goes with UserBaud, which carries the baud given to the constructor.
    settings_.BaudIndex = kUserDefinedBaudIndex;
    settings_.UserBaud = requestedBaud_;
    settings_.FlowControl = 0;
    settings_.Parity = 0;
    settings_.DataBits = 3;
    settings_.StopBits = 0;
    settings_.ModemEvents = false;
    settings_.ReadSize = 1;
    settings_.WriteCount = 1;
    {
        std::lock_guard<std::mutex> lock(replyMutex_);
        transmit_->bytes.fill(0);
        reply_->fill(0);
        expectedReplyLength_ = 0;
        receivedCount_ = 0;
        messageLength_ = 0;
        bytesWritten_ = 0;
    }
    CommValid = true;
    MessagesSent = 0;
    SendsRefused = 0;
    OkToSendCommData = true;
}

bool briobcontrolclass::ConnectPort()
{
    DisconnectPort();
    port_ = std::make_unique<serialcomclass>();
    // Registered before the port is opened, so that a kThreadStarted event raised during opening
    // can set Com232Connected.
    port_->SetEventHandler(&briobcontrolclass::OnPortEvent, this);
    // The index counts from zero and the text from one: index 2 is reported as serial port 3.
    const std::string text = "Failed to connect serial port " + std::to_string(requestedPortIndex_ + 1);
    int result = serialcomclass::kOpenOk;
    bool caught = false;
    try {
        result = port_->OpenPort(settings_.PortIndex, settings_.BaudIndex, settings_.FlowControl, settings_.Parity,
                                 settings_.DataBits, settings_.StopBits, settings_.UserBaud);
    } catch (const std::exception&) {
        caught = true;
    }
    if (caught || result != serialcomclass::kOpenOk) {
        BeepError();
        // After an exception result still holds kOpenOk, so the CATCH prefix is what marks the
        // failure in the log.
        LogInfo(caught ? "CATCH " + text : text, result);
        // The device path and error code are read here because DisconnectPort below destroys the
        // port.
        if (!caught && port_->OpenErrorCode() != 0) {
            LogInfo(DeviceFaultText(port_->DevicePath(), port_->OpenErrorCode()), port_->OpenErrorCode());
        }
        DisconnectPort();
        CommValid = false;
        ShowOperatorNotice("", text);
        return false;
    }
    port_->SetReadSize(1);
    portOpened_ = true;
    // Replacing an earlier port leaves this flag false through DisconnectPort, so it is raised
    // again for the new one.
    OkToSendCommData = true;
    return port_ != nullptr && portOpened_;
}

// With no port present, OkToSendCommData is left as it was; only dropping a real port closes the
// channel for sending.
void briobcontrolclass::DisconnectPort()
{
    if (port_) {
        port_->StopPort();
        Wait(kDisconnectWaitMs);
        port_.reset();
        Com232Connected = false;
        portOpened_ = false;
        OkToSendCommData = false;
    } else {
        Com232Connected = false;
        portOpened_ = false;
    }
}

// True means the bytes were handed to the port, not that a reply has come.
bool briobcontrolclass::SendMessageData(const ControlMessage& message, int expectedReplyLength)
{
    if (!CommValid) {
        LogInfoAt(__FILE__, __LINE__, kSendMethod, "CommValid is FALSE", 1);
        return false;
    }
    if (!Com232Connected) {
        LogInfoAt(__FILE__, __LINE__, kSendMethod, "Com232Connected is FALSE", 1);
        return false;
    }
    // A busy channel costs this message: after 500 ms the old exchange is abandoned and the
    // channel freed, but the call still returns false, so the caller has to send again.
    if (!OkToSendCommData) {
        LogInfoAt(__FILE__, __LINE__, kSendMethod, "OkToSendCommData is FALSE", 1);
        ++SendsRefused;
        Wait(kRefusalWaitMs);
        std::lock_guard<std::mutex> lock(replyMutex_);
        OkToSendCommData = true;
        expectedReplyLength_ = 0;
        receivedCount_ = 0;
        return false;
    }
    int length = 0;
    {
        std::lock_guard<std::mutex> lock(replyMutex_);
        // The exchange is set up before the first byte is queued, so a quick reply finds its
        // expected length in place. With an expected length of 0 the channel stays busy until
        // FinishExchange, ForceFree or a stray byte frees it.
        OkToSendCommData = false;
        expectedReplyLength_ = std::clamp(expectedReplyLength, 0, kReplyBufferSize);
        receivedCount_ = 0;
        reply_->fill(0);
        *transmit_ = message;
        length = static_cast<int>(message.PayloadLength());
        messageLength_ = length;
        bytesPerWrite_ = 1;
        bytesWritten_ = 0;
    }
    // Runs without the lock, so the port's thread can handle write-done events meanwhile. Pacing
    // alone makes a 10-byte message take about 30 ms.
    for (int i = 0; i < length; ++i) {
        if (port_) {
            // The port drops a byte queued while the previous one is still being written; on a
            // busy machine 3 ms are not always enough, so wait (bounded) for it to finish.
            for (int waited = 0; port_->WritePending() && waited < kWriteDoneWaitMs; ++waited) SleepMs(1);
            port_->QueueWrite(message.Payload() + i, 1);
        }
        Wait(kBytePacingMs);
    }
    ++MessagesSent;
    return true;
}

std::vector<uint8_t> briobcontrolclass::Reply(int count) const
{
    // Copies under the lock without checking how many bytes arrived; places not yet filled since
    // the last send read as zero.
    std::lock_guard<std::mutex> lock(replyMutex_);
    count = std::clamp(count, 0, kReplyBufferSize);
    return std::vector<uint8_t>(reply_->begin(), reply_->begin() + count);
}

int briobcontrolclass::ExpectedReplyLength() const
{
    std::lock_guard<std::mutex> lock(replyMutex_);
    return expectedReplyLength_;
}

int briobcontrolclass::ReceivedCount() const
{
    std::lock_guard<std::mutex> lock(replyMutex_);
    // Back at 0 once a reply completes, so completion shows in OkToSendCommData and not in this
    // count.
    return receivedCount_;
}

void briobcontrolclass::FinishExchange()
{
    std::lock_guard<std::mutex> lock(replyMutex_);
    // Only the port's thread says whether the line is up: a port that has died stays
    // disconnected, so the next poll gives up at once instead of waiting out its tries.
    OkToSendCommData = true;
    expectedReplyLength_ = 0;
    receivedCount_ = 0;
}

void briobcontrolclass::ForceFree()
{
    // Unlike FinishExchange, this keeps the expected length and count, so late bytes are still
    // collected until the next send resets them.
    OkToSendCommData = true;
}

void briobcontrolclass::AppendReceived(const uint8_t* bytes, int count)
{
    if (bytes == nullptr || count <= 0) return;
    std::lock_guard<std::mutex> lock(replyMutex_);
    if (expectedReplyLength_ == 0) {
        // Nothing awaited: the byte frees the channel but does not overwrite the reply that the
        // card object may not have taken yet (a card that sends one byte more than asked).
        receivedCount_ = 0;
        OkToSendCommData = true;
        freed_.notify_all();
        return;
    }
    // Bytes beyond the buffer (a reply far longer than asked, a stream of stray bytes) are dropped.
    const int room = kReplyBufferSize - receivedCount_;
    // The expected length is clamped to the same buffer size, so a full buffer still satisfies the
    // completion test below.
    const int copied = std::clamp(count, 0, room);
    if (copied > 0) std::memcpy(reply_->data() + receivedCount_, bytes, static_cast<std::size_t>(copied));
    receivedCount_ += copied;
    // With 5 bytes expected, chunks of 2, 2 and 1 bring the count to 2, 4 and 5, and the last one
    // frees the channel. A final chunk of 3 gives 7 and completes it too.
    if (receivedCount_ >= expectedReplyLength_) {
        expectedReplyLength_ = 0;
        receivedCount_ = 0;
        // Raised under the mutex that WaitForFree holds while testing it, so the wake-up cannot
        // slip between its test and its sleep.
        OkToSendCommData = true;
        freed_.notify_all();
    }
}

void briobcontrolclass::WaitForFree(int ms)
{
    if (wait_) {
        Wait(ms);
        return;
    }
    RunWaitPulse();
    std::unique_lock<std::mutex> lock(replyMutex_);
    // The outcome is not returned, so the caller reads the flags again. A negative time counts as
    // zero.
    freed_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                    [this] { return OkToSendCommData.load() && Com232Connected.load(); });
}

void briobcontrolclass::OnPortEvent(void* owner, serialcomclass* port, int code)
{
    if (owner != nullptr) static_cast<briobcontrolclass*>(owner)->HandlePortEvent(port, code);
}

void briobcontrolclass::HandlePortEvent(serialcomclass* port, int code)
{
    if (port == nullptr || ProgramClosing) return;
    switch (code) {
    case serialcomclass::kThreadStarted:
    case serialcomclass::kThreadEnded: {
        // The thread's present state decides, not the event code: a start event handled after the
        // thread has ended reports a disconnect.
        const bool active = port->ThreadActive();
        Com232Connected = active;
        LogInfo(std::string(active ? "Connected " : "Disconnected ") + "RS-232 ", 0);
        break;
    }
    case serialcomclass::kWriteDone: {
        std::string bytes;
        int position = 0;
        {
            std::lock_guard<std::mutex> lock(replyMutex_);
            // The bound on messageLength_ keeps a surplus write-done event from reading past the
            // payload.
            for (int i = 0; i < bytesPerWrite_ && bytesWritten_ + i < messageLength_; ++i) {
                bytes += HexText(transmit_->Payload()[bytesWritten_ + i], 2, false) + " ";
            }
            // One-based place of the byte just written: with 2 already counted, the log shows 3.
            position = bytesWritten_ + 1;
            bytesWritten_ += bytesPerWrite_;
            // Bytes that arrived while the message was still being written are not its reply.
            if (bytesWritten_ >= messageLength_) receivedCount_ = 0;
        }
        // Logged after the lock is released, so a slow log does not hold up threads that need the
        // reply state.
        if (logTraffic_) {
            LogInfo("Windows Says Data has been sent out, numbytes of " + std::to_string(bytesPerWrite_) + "\r\n" +
                        bytes + "\r\n",
                    position);
        }
        break;
    }
    case serialcomclass::kBytesRead: {
        const int n = port->BytesRead();
        if (n <= 0) break;
        uint8_t* buffer = port->ReadBuffer();
        // The zero lands one past the data, so the read buffer needs room for n + 1 bytes;
        // AppendReceived is given only n.
        buffer[n] = 0;
        port->ReadDone();
        AppendReceived(buffer, n);
        break;
    }
    // These line events are only logged and leave the flags and the running exchange alone.
    case 4:
        LogInfo("Comm DRING ", code);
        break;
    case 5:
        LogInfo("Comm Carrier Detected ", code);
        break;
    case 6:
        LogInfo("Comm No more carrier ", code);
        break;
    default:
        break;
    }
}
