// The RS-232 control channel's reply assembly: any expected reply length, then any bytes in any
// chunking as the port's thread hands them over (AppendReceived). The channel stays busy until
// the expected count has arrived and is free from exactly that chunk on; the reply holds the
// bytes in the order they came; bytes past the reply buffer are dropped, never written; and
// bytes arriving after a completed reply (or with nothing awaited) leave that reply alone.
#include "Common/rs232/SerialDevice.h"
#include "Common/rs232/TarnHostCmn232_ControlUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// A line on which the card never answers: every byte the channel sees comes from the target.
class silentdevice : public serialdevice {
public:
    silentdevice() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~silentdevice() override
    {
        if (wake_ >= 0) ::close(wake_);
    }
    silentdevice(const silentdevice&) = delete;
    silentdevice& operator=(const silentdevice&) = delete;

    std::string Path() const override { return "silent"; }
    bool Open(int& errorCode) override { return Ready(errorCode); }
    bool ReadLine(int& errorCode) override { return Ready(errorCode); }
    bool SetNonBlocking(int& errorCode) override { return Ready(errorCode); }
    bool ApplyLine(const serialline&, int& errorCode) override { return Ready(errorCode); }
    int WaitDescriptor() const override { return wake_; }
    long Read(uint8_t*, std::size_t, int& errorCode) override
    {
        errorCode = EAGAIN;
        return -1;
    }
    long Write(const uint8_t*, std::size_t count, int&) override { return static_cast<long>(count); }
    void Close() override {}

private:
    bool Ready(int& errorCode) const
    {
        errorCode = wake_ >= 0 ? 0 : EMFILE;
        return wake_ >= 0;
    }
    int wake_;
};

// One channel for the whole run: its port's thread starts once, and every input begins with
// the exchange the card object starts a command with.
briobcontrolclass& Channel()
{
    static briobcontrolclass* channel = [] {
        FuzzProgramFolder();
        ResetFuzzProgramState();
        SetSerialDeviceFactory([](int) { return std::make_unique<silentdevice>(); });
        auto* made = new briobcontrolclass(0, false, 57600, 0, [](int) {});
        SetSerialDeviceFactory(nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!made->Com232Connected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FUZZ_CHECK(made->CommValid && made->Com232Connected);
        return made;
    }();
    return *channel;
}

constexpr int kMostChunks = 64;
constexpr size_t kLongestChunk = 20000;  // longer than the reply buffer

}  // namespace

int FuzzControlReply(const uint8_t* data, size_t size)
{
    constexpr int kBuffer = briobcontrolclass::kReplyBufferSize;
    briobcontrolclass& channel = Channel();
    FuzzInput in(data, size);

    const int asked = static_cast<int32_t>(in.U32());
    channel.FinishExchange();
    channel.MessagesSent = 0;
    FUZZ_CHECK(channel.SendMessageData(ControlMessage{}, asked));
    const int expected = std::clamp(asked, 0, kBuffer);
    FUZZ_CHECK(channel.ExpectedReplyLength() == expected);
    FUZZ_CHECK(!channel.OkToSendCommData);

    std::vector<uint8_t> arrived;  // what the reply must hold, at most the buffer
    bool complete = false;
    std::vector<uint8_t> chunk;
    for (int n = 0; n < kMostChunks && in.Left() > 0; ++n) {
        const uint8_t how = in.Byte();
        const size_t length = (in.Byte() | (static_cast<size_t>(in.Byte()) << 8)) % (kLongestChunk + 1);
        chunk.assign(length, 0);
        if ((how & 1) != 0) {
            in.Bytes(chunk.data(), length);
        } else {
            std::fill(chunk.begin(), chunk.end(), in.Byte());  // a long run from a short input
        }
        const int way = (how >> 1) & 3;
        if (way == 1) {
            channel.AppendReceived(nullptr, static_cast<int>(length));
        } else if (way == 2) {
            channel.AppendReceived(chunk.data(), -static_cast<int>(length));
        } else {
            channel.AppendReceived(chunk.data(), static_cast<int>(length));
            if (length > 0 && !complete && expected == 0) {
                complete = true;  // nothing awaited: any byte frees the channel
            } else if (length > 0 && !complete) {
                const size_t room = static_cast<size_t>(kBuffer) - arrived.size();
                arrived.insert(arrived.end(), chunk.begin(), chunk.begin() + static_cast<long>(std::min(room, length)));
                complete = arrived.size() >= static_cast<size_t>(expected);
            }
        }
        FUZZ_CHECK(channel.OkToSendCommData == complete);
        if (complete) {
            FUZZ_CHECK(channel.ExpectedReplyLength() == 0);
            FUZZ_CHECK(channel.ReceivedCount() == 0);
        } else {
            FUZZ_CHECK(channel.ExpectedReplyLength() == expected);
            FUZZ_CHECK(channel.ReceivedCount() == static_cast<int>(arrived.size()));
            FUZZ_CHECK(channel.Reply(static_cast<int>(arrived.size())) == arrived);
        }
    }
    FUZZ_CHECK(channel.OkToSendCommData == complete);
    const std::vector<uint8_t> reply = channel.Reply(kBuffer);
    FUZZ_CHECK(std::equal(arrived.begin(), arrived.end(), reply.begin()));
    // The buffer is cleared when the message goes out: nothing but the reply is in it.
    FUZZ_CHECK(std::all_of(reply.begin() + static_cast<long>(arrived.size()), reply.end(), [](uint8_t b) { return b == 0; }));
    return 0;
}
