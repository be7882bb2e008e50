// The control channel on a recording device: the bytes of a message one by one with the 3 ms
// pacing, reply collection by length, each refusal and its text, the traffic lines of debug
// mode, the connect failure, and replies that do not fit.
#include "Common/rs232/TarnHostCmn232_ControlUnit.h"
#include "VexLibs/VexNotice.h"
#include "tests/rs232/Rs232TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

ControlMessage Message(const Bytes& payload)
{
    ControlMessage m;
    m.SetPayload(payload);
    return m;
}

// Runs the channel against a recording device that the test shares, so a test can inject received
// bytes and inspect what was written without a serial port.
class ControlChannel : public Rs232Test {
protected:
    std::shared_ptr<recorderstate> device = std::make_shared<recorderstate>();
    std::unique_ptr<scopedfactory> factory;
    void SetUp() override
    {
        Rs232Test::SetUp();
        factory = std::make_unique<scopedfactory>(device);
    }
    std::vector<int> waits;
    // Guards waits, which the channel's wait callback fills and the tests read through Waits().
    std::mutex waitMutex;

    // The channel's waits are recorded instead of slept; a pacing wait lasts until the port has
    // written the byte just queued, which is what the real 3 ms guarantee.
    std::unique_ptr<briobcontrolclass> Make(bool logTraffic = false, int portIndex = 0)
    {
        auto channel = std::make_unique<briobcontrolclass>(0, logTraffic, 57600, portIndex, [this](int ms) {
            // Counts the pacing waits so far, this one included, which equals the bytes queued so
            // far: the third pacing wait returns once three writes are recorded. Other waits, such
            // as the 500 ms one, are not counted.
            std::size_t queued = 0;
            {
                std::lock_guard<std::mutex> lock(waitMutex);
                waits.push_back(ms);
                for (int w : waits) queued += w == briobcontrolclass::kBytePacingMs ? 1 : 0;
            }
            // The lock is already released here, so the list of waits stays available while this
            // call blocks.
            if (ms == briobcontrolclass::kBytePacingMs) device->WaitForWrites(queued);
        });
        // The connected flag may be set after the constructor returns, and a send before that
        // would be refused, so the tests get the channel only after this wait.
        WaitUntil([&] { return channel->Com232Connected.load(); });
        return channel;
    }
    std::vector<int> Waits()
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        return waits;
    }
};

TEST_F(ControlChannel, ALineOfEightBitsNoParityAtTheCardsBaud)
{
    auto channel = Make(false, 3);
    ASSERT_TRUE(channel->CommValid);
    EXPECT_TRUE(channel->Com232Connected);
    EXPECT_TRUE(channel->OkToSendCommData);
    ASSERT_EQ(device->lines.size(), 1u);
    // The settings show how this line is reached: the channel selects index 19, the user-defined
    // rate, and carries 57600 as the user rate. Port index 3 gives the name COM4.
    EXPECT_EQ(device->lines[0], (serialline{57600, 0, 8, 0, 0}));
    EXPECT_EQ(device->portIndices, std::vector<int>{3});
    EXPECT_EQ(channel->Settings().BaudIndex, 19);
    EXPECT_EQ(channel->Settings().DeviceNameText(), "COM4");
}

TEST_F(ControlChannel, RequestBytesGoOneByOneThreeMillisecondsApart)
{
    auto channel = Make();
    // The second argument is the length of the reply to wait for, not of the request.
    ASSERT_TRUE(channel->SendMessageData(Message({0xEF, 0x01, 0x3E, 0x0A}), 6));
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // Four separate writes of one byte are required; a single write of four bytes would not
        // match.
        EXPECT_EQ(device->writes, (std::vector<Bytes>{{0xEF}, {0x01}, {0x3E}, {0x0A}}));
    }
    // The last byte is followed by a wait too, so four bytes give four waits.
    EXPECT_EQ(Waits(), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_FALSE(channel->OkToSendCommData) << "a reply is awaited";
    EXPECT_EQ(channel->MessagesSent, 1);
}

TEST_F(ControlChannel, TheReplyCompletesWithItsLastByte)
{
    auto channel = Make();
    ASSERT_TRUE(channel->SendMessageData(Message({0xED, 0x0A}), 6));
    // Five of six bytes arrive first, so the channel must stay busy and hold them until the rest
    // comes.
    device->Inject({0xED, 0x5A, 0x42, 0x07, 0x07});
    ASSERT_TRUE(WaitUntil([&] { return channel->ReceivedCount() == 5; }));
    EXPECT_FALSE(channel->OkToSendCommData);
    device->Inject({0x0E});
    ASSERT_TRUE(WaitUntil([&] { return channel->OkToSendCommData.load(); }));
    // Completion sets the received count and the expected length back to 0, but the reply bytes
    // stay readable afterwards.
    EXPECT_EQ(channel->Reply(6), (Bytes{0xED, 0x5A, 0x42, 0x07, 0x07, 0x0E}));
    EXPECT_EQ(channel->ReceivedCount(), 0);
    EXPECT_EQ(channel->ExpectedReplyLength(), 0);
}

TEST_F(ControlChannel, EachRefusalHasItsText)
{
    auto channel = Make();
    const struct {
        const char* text;
        std::function<void(briobcontrolclass&)> arrange;
    } cases[] = {
        {"CommValid is FALSE", [](briobcontrolclass& c) { c.CommValid = false; }},
        {"Com232Connected is FALSE", [](briobcontrolclass& c) { c.Com232Connected = false; }},
        {"OkToSendCommData is FALSE", [](briobcontrolclass& c) { c.OkToSendCommData = false; }},
    };
    for (const auto& c : cases) {
        c.arrange(*channel);
        const size_t mark = Mark();
        // Emptied for each case, so the check after the loop sees the waits of the last refusal
        // only.
        waits.clear();
        EXPECT_FALSE(channel->SendMessageData(Message({0xE0, 0x0A}), 3)) << c.text;
        const auto lines = LogSince(mark);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].code, 1);
        EXPECT_NE(lines[0].text.find("briobcontrolclass::SendMessageData()] "), std::string::npos);
        // The reason must be the very end of the line, after the method's name.
        EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - std::string(c.text).size()), c.text);
        // Only these two flags need restoring, since each would refuse the next case for the wrong
        // reason. OkToSendCommData is set again by the busy refusal itself.
        channel->CommValid = true;
        channel->Com232Connected = true;
    }
    EXPECT_EQ(Waits(), std::vector<int>{500}) << "the busy refusal waits, then frees the channel";
    EXPECT_TRUE(channel->OkToSendCommData);
    // Three sends were refused but the counter stands at 1, so it does not count every kind of
    // refusal.
    EXPECT_EQ(channel->SendsRefused, 1);
    EXPECT_TRUE(device->Written().empty());
    EXPECT_TRUE(channel->SendMessageData(Message({0xE0, 0x0A}), 3)) << "the next attempt goes through";
}

TEST_F(ControlChannel, AnEmptyMessageSendsNothingAndKeepsTheChannelBusy)
{
    auto channel = Make();
    // With no bytes to write the send still succeeds and is counted, and the channel goes busy.
    // The expected length is 0, so the first byte received is already enough to end the wait.
    EXPECT_TRUE(channel->SendMessageData(Message({}), 0));
    EXPECT_EQ(channel->MessagesSent, 1);
    EXPECT_FALSE(channel->OkToSendCommData);
    EXPECT_TRUE(device->Written().empty());
    device->Inject({0x33});
    EXPECT_TRUE(WaitUntil([&] { return channel->OkToSendCommData.load(); })) << "any byte frees it";
}

TEST_F(ControlChannel, DebugModeLogsEveryWrittenByte)
{
    auto channel = Make(true);
    const size_t mark = Mark();
    ASSERT_TRUE(channel->SendMessageData(Message({0xE0, 0x0A}), 3));
    // The log lines are polled for, since they need not all be there when the send returns.
    ASSERT_TRUE(WaitUntil([&] { return Lines(mark, "Windows Says").size() == 2; }));
    const auto lines = Lines(mark, "Windows Says");
    // Each byte is its own write, so the length is 1 both times while the codes 1 and 2 follow the
    // order of the bytes.
    EXPECT_EQ(lines[0].text, "Windows Says Data has been sent out, numbytes of 1");
    EXPECT_EQ(lines[0].code, 1);
    EXPECT_EQ(lines[1].code, 2);
    // The bytes follow on the next physical lines of the same log entry.
    const std::string log = tarntest::ReadText(TheErrorLog->Path());
    EXPECT_NE(log.find("numbytes of 1\r\nE0 \r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("numbytes of 1\r\n0A \r\n\r\n"), std::string::npos);
}

TEST_F(ControlChannel, BytesArrivingWhileTheMessageIsWrittenAreNotItsReply)
{
    // A stray byte arrives after the first request byte is out and before the second is.
    bool injected = false;
    // The callback needs the channel it is itself passed to. The pointer stays null until the
    // channel is connected, and waits before that are ignored.
    briobcontrolclass* current = nullptr;
    briobcontrolclass channel(0, false, 57600, 0, [&](int ms) {
        if (ms != briobcontrolclass::kBytePacingMs || current == nullptr) return;
        device->WaitForWrites(injected ? 2 : 1);
        if (!injected) {
            injected = true;
            device->Inject({0x99});
            // Holds back the second request byte until the stray one has been stored, which fixes
            // the order the test depends on.
            WaitUntil([&] { return current->ReceivedCount() == 1; });
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return channel.Com232Connected.load(); }));
    current = &channel;
    ASSERT_TRUE(channel.SendMessageData(Message({0xE0, 0x0A}), 3));
    // This must be seen before the reply is injected. If the stray byte were kept, the three-byte
    // reply would complete too early as 99 E0 5A.
    EXPECT_TRUE(WaitUntil([&] { return channel.ReceivedCount() == 0; })) << "discarded when the last byte was written";
    device->Inject({0xE0, 0x5A, 0x07});
    ASSERT_TRUE(WaitUntil([&] { return channel.OkToSendCommData.load(); }));
    EXPECT_EQ(channel.Reply(3), (Bytes{0xE0, 0x5A, 0x07}));
}

TEST_F(ControlChannel, NothingOverrunsTheReplyBuffer)
{
    auto channel = Make();
    // Far more than the buffer holds, while a long reply is awaited, and again unsolicited.
    ASSERT_TRUE(channel->SendMessageData(Message({0xEF, 0x01, 0xFF, 0x0A}), 20000));
    // The awaited length is capped at the buffer size; a reply of 20000 bytes could never be
    // collected in full and the channel would stay busy.
    EXPECT_EQ(channel->ExpectedReplyLength(), briobcontrolclass::kReplyBufferSize);
    Bytes flood(20000, 0x55);
    // The bytes are handed straight to the channel, in one block larger than the buffer. The reply
    // completes at the capped length and the surplus is dropped.
    channel->AppendReceived(flood.data(), static_cast<int>(flood.size()));
    EXPECT_TRUE(channel->OkToSendCommData);
    EXPECT_EQ(channel->ReceivedCount(), 0);
    Bytes stray(20000, 0x66);
    channel->AppendReceived(stray.data(), static_cast<int>(stray.size()));
    EXPECT_EQ(channel->Reply(2), (Bytes{0x55, 0x55})) << "unasked bytes leave the last reply alone";
    // A null pointer and a negative length have to be tolerated; the calls need only return.
    channel->AppendReceived(nullptr, 5);
    channel->AppendReceived(flood.data(), -1);
}

TEST_F(ControlChannel, AMissingPortFailsTheConnectionWithItsLines)
{
    // Without the recording device the channel opens the path set in the platform configuration,
    // which names a device that is not there.
    factory.reset();
    PlatformConfig config = ThePlatformConfig();
    config.ComDevice[4] = dir_ + "/ttyUSB9";
    SetPlatformConfig(config);
    // Being static, the list can be used by a lambda that captures nothing. It also outlives the
    // test, so it is cleared before use.
    static std::vector<std::string> notices;
    notices.clear();
    SetOperatorNotice([](const std::string&, const std::string& text) { notices.push_back(text); });
    const size_t mark = Mark();
    briobcontrolclass channel(1, false, 57600, 4);
    EXPECT_FALSE(channel.CommValid);
    EXPECT_FALSE(channel.Com232Connected);
    EXPECT_EQ(channel.Port(), nullptr);
    const auto lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 3u);
    // Port index 4 is reported as port 5, counted from one, in the log and in the operator notice
    // alike.
    EXPECT_EQ(lines[0].text, "Failed to connect serial port 5");
    EXPECT_EQ(lines[0].code, 8);
    // A result of 0 from rfind means the line starts with this text; whatever follows it is left
    // open.
    EXPECT_EQ(lines[1].text.rfind(dir_ + "/ttyUSB9: No such file or directory - the device is missing", 0), 0u);
    EXPECT_EQ(lines[1].code, ENOENT);
    EXPECT_EQ(lines[2].text, "Could Not Start Serial Communications, Shut Down Comm");
    EXPECT_EQ(lines[2].code, 0);
    EXPECT_EQ(notices, std::vector<std::string>{"Failed to connect serial port 5"});
}

TEST_F(ControlChannel, APulledLineShowsAsDisconnected)
{
    auto channel = Make();
    const size_t mark = Mark();
    device->HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !channel->Com232Connected.load(); }));
    // The flag and the log line are waited for separately, because seeing the flag drop does not
    // prove that the line has been written yet.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(mark, "Disconnected RS-232 ", 0); }));
    EXPECT_TRUE(HasLine(mark, "SIG_READER  Input/output error", EIO));
    EXPECT_FALSE(channel->SendMessageData(Message({0xE0, 0x0A}), 3));
}

}  // namespace
