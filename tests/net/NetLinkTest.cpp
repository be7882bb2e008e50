// The UDP link on loopback: identity, sending, receiving, and what it drops.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "Common/net/UdpReceiver.h"
#include "Common/net/netclass.h"
#include "VexLibs/PlatformConfig.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Drives real netclass links over UDP on loopback and checks what reaches their callbacks,
// buffers, wire taps and log. A test puts an identity and a platform config in place, builds a
// link, sends through that link or through a raw socket, then runs the Qt event loop until a
// Recorder holds the expected record. To show that something was dropped, a test sends a sentinel
// record behind it and looks at what came first. Identity and config are process-wide, so both
// have to be set before a link is constructed.
struct Received {
    std::string sender;
    int kind = -1;
    NetStatusBuffer status{};
    NetCommandBuffer command{};
};

// Records every callback of a link.
struct Recorder {
    std::vector<Received> got;
    NetCallback Callback() {
        // Captures this, so the Recorder has to outlive the link and stay at the same address; the
        // tests declare it before the link for that reason. The buffers arrive by reference and
        // are copied into got, so a later datagram cannot change a record already stored.
        return [this](const std::string& sender, NetStatusBuffer& status, NetCommandBuffer& command, int kind) {
            got.push_back({sender, kind, status, command});
        };
    }
};

// Only the first apply flag is set, and fields not assigned here keep the struct's defaults. Tests
// that compare a whole decoded command set further fields themselves.
netcommandstruct CommandFor(uint32_t target, double time = 1.0) {
    netcommandstruct c;
    c.time = time;
    c.apply = {true, false, false, false};
    c.targetHost = target;
    return c;
}

NetCommandBuffer Encoded(const netcommandstruct& c) {
    NetCommandBuffer b;
    EncodeNetCommand(c, b);
    return b;
}

NetStatusBuffer Encoded(const netstatusstruct& s) {
    NetStatusBuffer b;
    EncodeNetStatus(s, b);
    return b;
}

// Puts distinct values into single elements of the arrays, such as status[1] and setup[0], so a
// comparison after decoding also notices a value that landed at the wrong index.
netstatusstruct StatusWithSequence(uint32_t sequence, double time = 1.0) {
    netstatusstruct s;
    s.hostId = 5;
    s.bitsyncCount = 2;
    s.sequenceNumber = sequence;
    s.time = time;
    s.states = {2, 1, 5, 5};
    s.status[1].clockcount = 123456;
    s.setup[0].BitRate = 2000000;
    return s;
}

// The kind chooses the decoder, because a Received carries both buffers and only one belongs to
// the datagram. A kind other than command, including the initial -1, is read as a status.
bool IsSentinel(const Received& r) {
    return r.kind == kNetKindCommand ? DecodeNetCommand(r.command).time == kSentinelTime
                                     : DecodeNetStatus(r.status).time == kSentinelTime;
}

class NetLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        config = LoopbackConfig();
        SetPlatformConfig(config);
    }
    // The identity override is static and would carry over into the next test, so it is cleared
    // even when a test set it directly and returned early on a failed ASSERT.
    void TearDown() override { netclass::OverrideIdentity(std::nullopt); }

    // Publishes config again because tests change the fixture's copy after SetUp. The identity
    // override is in force only while the constructor runs, so two links in one test can have
    // different addresses. Without a recorder the link gets an empty callback.
    std::unique_ptr<netclass> MakeLink(bool isHost, const std::string& ip, Recorder* recorder = nullptr) {
        SetPlatformConfig(config);
        netclass::OverrideIdentity(NetIdentity{true, "tarnpc", ip});
        auto link = std::make_unique<netclass>(0, isHost, recorder ? recorder->Callback() : NetCallback{});
        netclass::OverrideIdentity(std::nullopt);
        return link;
    }

    // Sends bytes to the host's command port, then a valid sentinel command for targetHost,
    // and waits for the sentinel. Returns what arrived before it.
    std::vector<Received> CommandsBeforeSentinel(Recorder& recorder, RawUdpSender& sender,
                                                 const std::vector<uint8_t>& bytes, uint32_t targetHost,
                                                 RawUdpSender* sentinelSender = nullptr) {
        // Records from an earlier call are removed first; an old sentinel at the back would end
        // the wait at once.
        recorder.got.clear();
        sender.Send(bytes, config.CommandPort);
        (sentinelSender ? *sentinelSender : sender)
            .Send(Encoded(CommandFor(targetHost, kSentinelTime)), config.CommandPort);
        // The port's socket queues datagrams in order, so once the sentinel is delivered the bytes
        // sent before it have been either handed on or dropped. This avoids waiting a fixed time
        // for something that should not arrive. EXPECT is used because ASSERT cannot return from a
        // function with a result.
        EXPECT_TRUE(PumpUntil([&] { return !recorder.got.empty() && IsSentinel(recorder.got.back()); }));
        std::vector<Received> before(recorder.got.begin(), recorder.got.end());
        // Takes the sentinel itself off. After a timeout the list can be empty, and pop_back on an
        // empty vector is undefined.
        if (!before.empty()) before.pop_back();
        return before;
    }

    // Working copy for one test. Changing it has no effect on the links until MakeLink or
    // SetPlatformConfig publishes it.
    PlatformConfig config;
};

TEST_F(NetLinkTest, IdentityDecidesHostIdAndNetworkMode) {
    struct Case {
        bool found;
        const char* ip;
        bool networkMode, networkSetUp;
        uint32_t hostId;
        const char* ipText;
    };
    const Case cases[] = {
        {false, "", false, false, 0, "0.0.0.0"},
        {true, "not an address", false, false, 0, "0.0.0.0"},
        {true, "127.0.0.1", true, false, 1, "127.0.0.1"},
        {true, "10.0.0.7", true, true, 7, "10.0.0.7"},
        {true, "192.168.1.23", true, true, 23, "192.168.1.23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        netclass::OverrideIdentity(NetIdentity{c.found, "tarnpc", c.ip});
        // Built directly rather than through MakeLink, which passes found as true and so could not
        // produce the first case. The 3 is the box index read back below.
        netclass link(3, true, {});
        EXPECT_EQ(link.NetworkMode(), c.networkMode);
        EXPECT_EQ(link.NetworkSetUp(), c.networkSetUp);
        EXPECT_EQ(link.HostId(), c.hostId);
        EXPECT_EQ(link.IpAddressText(), c.ipText);
        // The override supplies tarnpc in each case, so an empty name here shows that the link
        // discards it when there is no usable address.
        EXPECT_EQ(link.PcName(), c.networkMode ? "tarnpc" : "");
        EXPECT_EQ(link.HasBuffers(), c.networkMode);
        EXPECT_EQ(link.ReceiverOpen(), c.networkMode);
        EXPECT_EQ(link.SendSocketOpen(), c.networkMode);
        EXPECT_EQ(link.BoxIndex(), 3);
        // Buffers exist only in network mode. Callers have to check before dereferencing, since
        // both accessors return null otherwise.
        if (link.HasBuffers()) {
            EXPECT_EQ(*link.StatusBuffer(), NetStatusBuffer{});
            EXPECT_EQ(*link.CommandBuffer(), NetCommandBuffer{});
        } else {
            EXPECT_EQ(link.StatusBuffer(), nullptr);
            EXPECT_EQ(link.CommandBuffer(), nullptr);
        }
    }
}

TEST_F(NetLinkTest, IdentityLinesInTheLog) {
    {
        CapturedLog log;
        netclass::OverrideIdentity(NetIdentity{false, "", ""});
        netclass link(0, true, {});
        EXPECT_TRUE(log.HasLine("This Machine Is Not Network Capable", 0));
        // Without network mode a send returns false and logs that the socket is not open, instead
        // of touching the missing buffer. The host reports the Status socket and the remote below
        // reports the Command socket.
        EXPECT_FALSE(link.SendStatus());
        EXPECT_TRUE(log.HasLine("Status UDP Socket Not Opened", 1));
        netclass remote(0, false, {});
        EXPECT_FALSE(remote.SendCommand());
        EXPECT_TRUE(log.HasLine("Command UDP Socket Not Opened", 1));
    }
    {
        CapturedLog log;
        auto link = MakeLink(true, "127.0.0.1");
        EXPECT_TRUE(log.HasLine("Machine IP Address -> 127.0.0.1", 0));
        EXPECT_TRUE(log.HasLine("Machine PC Name -> tarnpc", 0));
        EXPECT_TRUE(log.HasLine("This Machine Has Not had its network setup..", 255));
        EXPECT_TRUE(log.HasLine("YOU WILL GET A BUNCH OF ERROR MESSAGES IN THE LOG", 255));
    }
    {
        CapturedLog log;
        auto link = MakeLink(true, "10.0.0.7");
        EXPECT_TRUE(log.HasLine("Machine IP Address -> 10.0.0.7", 0));
        EXPECT_FALSE(log.Contains("This Machine Has Not had its network setup.."));
    }
}

// Every listener on the status port gets each record (SO_REUSEPORT, same user), decoded unchanged, with
// the sender in the system's normalised form.
TEST_F(NetLinkTest, StatusReachesEveryListenerOnThePort) {
    auto host = MakeLink(true, "127.0.0.5");
    Recorder first, second;
    auto remote1 = MakeLink(false, "127.0.0.9", &first);
    auto remote2 = MakeLink(false, "127.0.0.9", &second);
    ASSERT_TRUE(remote1->ReceiverOpen());
    ASSERT_TRUE(remote2->ReceiverOpen());

    // A second round shows that delivery continues after the first record and that the remote's
    // buffer is replaced. Clearing both recorders lets the size check below expect exactly one
    // record per round.
    for (uint32_t sequence : {1u, 2u}) {
        SCOPED_TRACE(sequence);
        first.got.clear();
        second.got.clear();
        const netstatusstruct sent = StatusWithSequence(sequence);
        *host->StatusBuffer() = Encoded(sent);
        ASSERT_TRUE(host->SendStatus());
        // The two remotes have separate sockets and nothing orders their delivery, so the wait
        // needs both.
        ASSERT_TRUE(PumpUntil([&] { return !first.got.empty() && !second.got.empty(); }));
        for (const Recorder* r : {&first, &second}) {
            ASSERT_EQ(r->got.size(), 1u);
            EXPECT_EQ(r->got[0].kind, kNetKindStatus);
            EXPECT_EQ(r->got[0].sender, "127.000.000.001");
            EXPECT_EQ(DecodeNetStatus(r->got[0].status), sent);
        }
        // The remote's own buffer holds the last record received.
        EXPECT_EQ(*remote1->StatusBuffer(), Encoded(sent));
    }
}

TEST_F(NetLinkTest, CommandReachesTheHostItNames) {
    Recorder recorder;
    auto host = MakeLink(true, "10.0.0.7", &recorder);
    auto remote = MakeLink(false, "127.0.0.9");
    ASSERT_EQ(host->HostId(), 7u);

    netcommandstruct command = CommandFor(7);
    command.linkAnalysis = {false, false, true, false};
    command.setup[2].BitRate = 1234567;
    *remote->CommandBuffer() = Encoded(command);
    ASSERT_TRUE(remote->SendCommand());
    ASSERT_TRUE(PumpUntil([&] { return !recorder.got.empty(); }));
    ASSERT_EQ(recorder.got.size(), 1u);
    EXPECT_EQ(recorder.got[0].kind, kNetKindCommand);
    EXPECT_EQ(recorder.got[0].sender, "127.000.000.001");
    EXPECT_EQ(DecodeNetCommand(recorder.got[0].command), command);
}

// What a link tells its recording: each record it sent whole and each record it took and
// handed on, with the datagram's real addresses and ports and its bytes; nothing of what it
// dropped or passed over.
TEST_F(NetLinkTest, WireTapSeesWhatWentOutAndWhatWasTakenAsItWasOnTheWire) {
    struct Tapped {
        NetWireDatagram wire;
        std::vector<uint8_t> bytes;
    };
    const auto tapInto = [](std::vector<Tapped>& into) {
        // The datagram holds only a pointer to its bytes, so they are copied while the tap runs.
        // Later checks use that copy and never follow wire.data.
        return [&into](const NetWireDatagram& wire) { into.push_back({wire, {wire.data, wire.data + wire.size}}); };
    };
    const std::array<uint8_t, 4> loopback{127, 0, 0, 1};
    const std::array<uint8_t, 4> broadcast{127, 255, 255, 255};
    std::vector<Tapped> hostTap, remoteTap;
    Recorder hostGot, remoteGot;
    auto host = MakeLink(true, "10.0.0.7", &hostGot);
    auto remote = MakeLink(false, "127.0.0.9", &remoteGot);
    host->SetWireTap(tapInto(hostTap));
    remote->SetWireTap(tapInto(remoteTap));

    // A status record: the host's tap has it as sent, the remote's as taken, the same datagram.
    *host->StatusBuffer() = Encoded(StatusWithSequence(3));
    ASSERT_TRUE(host->SendStatus());
    ASSERT_TRUE(PumpUntil([&] { return !remoteGot.got.empty(); }));
    ASSERT_EQ(hostTap.size(), 1u);
    ASSERT_EQ(remoteTap.size(), 1u);
    const std::vector<uint8_t> status(host->StatusBuffer()->begin(), host->StatusBuffer()->end());
    for (const Tapped* t : {&hostTap[0], &remoteTap[0]}) {
        EXPECT_EQ(t->wire.kind, kNetKindStatus);
        EXPECT_EQ(t->bytes, status);
        EXPECT_EQ(t->wire.sourceAddress, loopback);
        EXPECT_EQ(t->wire.destinationAddress, broadcast);
        EXPECT_EQ(t->wire.destinationPort, config.StatusPort);
    }
    // The sending port is picked by the system, so the test can only require that it is not zero
    // and that both ends agree on it.
    EXPECT_NE(hostTap[0].wire.sourcePort, 0);
    EXPECT_EQ(remoteTap[0].wire.sourcePort, hostTap[0].wire.sourcePort);

    // Commands: the host's tap has the one it carries out, not the one for another host nor a
    // datagram of the wrong length; the remote's has both it sent.
    hostTap.clear();
    remoteTap.clear();
    RawUdpSender odd;
    // One byte short of a command. It goes out before the two valid commands, so it has already
    // been read when the one for host 7 arrives.
    odd.Send(std::vector<uint8_t>(kNetCommandSize - 1, 0), config.CommandPort);
    // Target 8 goes first on purpose: when the command for 7 is delivered, the one for 8 has been
    // passed over, and a tap entry for it would already be there.
    for (const uint32_t target : {8u, 7u}) {
        hostGot.got.clear();
        *remote->CommandBuffer() = Encoded(CommandFor(target, kSentinelTime));
        ASSERT_TRUE(remote->SendCommand());
    }
    ASSERT_TRUE(PumpUntil([&] { return !hostGot.got.empty(); }));
    ASSERT_EQ(remoteTap.size(), 2u);
    for (const Tapped& t : remoteTap) {
        EXPECT_EQ(t.wire.kind, kNetKindCommand);
        EXPECT_EQ(t.wire.destinationAddress, broadcast);
        EXPECT_EQ(t.wire.destinationPort, config.CommandPort);
    }
    ASSERT_EQ(hostTap.size(), 1u);
    EXPECT_EQ(hostTap[0].wire.kind, kNetKindCommand);
    // Index 1 is the second command sent, the one for host 7. A match with index 0 would mean the
    // host had tapped the command meant for host 8.
    EXPECT_EQ(hostTap[0].bytes, remoteTap[1].bytes);
    EXPECT_EQ(NetCommandTargetHost(hostGot.got[0].command), 7u);
    EXPECT_EQ(hostTap[0].wire.sourcePort, remoteTap[1].wire.sourcePort);
    EXPECT_EQ(hostTap[0].wire.destinationAddress, broadcast);
    EXPECT_EQ(hostTap[0].wire.destinationPort, config.CommandPort);
}

TEST_F(NetLinkTest, HostIgnoresCommandsForOtherHostIds) {
    Recorder recorder;
    auto host = MakeLink(true, "10.0.0.7", &recorder);
    RawUdpSender sender;
    struct Case {
        uint32_t target;
        bool shutdown;
        bool accepted;
    };
    // 0x107 is 263, whose low byte is 7; its refusal shows that the whole 32-bit id is compared.
    // Target 0 is no wildcard, and the shutdown flag does not get a command past the id check.
    const Case cases[] = {
        {7, false, true},   {8, false, false},       {8, true, false},
        {7, true, true},    {0x107, false, false},   {0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << (c.shutdown ? " shutdown" : ""));
        // The time 9.0 marks an ordinary command. It must differ from kSentinelTime, or the wait
        // would end on this record.
        netcommandstruct command = CommandFor(c.target, 9.0);
        command.SetShutdownGuards(c.shutdown);
        const auto bytes = Encoded(command);
        const auto before =
            CommandsBeforeSentinel(recorder, sender, std::vector<uint8_t>(bytes.begin(), bytes.end()), 7);
        ASSERT_EQ(before.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(IsNetShutdownCommand(before[0].command), c.shutdown);
        }
    }
}

TEST_F(NetLinkTest, DatagramsOfAnyOtherLengthAreDropped) {
    Recorder hostRecorder, remoteRecorder;
    auto host = MakeLink(true, "10.0.0.7", &hostRecorder);
    auto remote = MakeLink(false, "127.0.0.9", &remoteRecorder);
    RawUdpSender sender;

    // Padded from a record that would be accepted at its own length.
    const auto command = Encoded(CommandFor(7, 9.0));
    const auto status = Encoded(StatusWithSequence(1, 9.0));
    // The list leaves out 260, the command's own length, and includes 560, the status length, so a
    // status-sized datagram on the command port is refused as well. Length 0 is a legal UDP
    // datagram and must not stop the reading.
    for (std::size_t length : {0, 1, 259, 261, 559, 560, 561, 1540, 1541, 4000}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length, 0);
        // At 259 the copy is a valid command missing its last byte; at 4000 it is a complete
        // command followed by zeros. The long cases would be accepted if the receiver simply cut
        // datagrams to size.
        std::copy_n(command.begin(), std::min(length, command.size()), bytes.begin());
        EXPECT_TRUE(CommandsBeforeSentinel(hostRecorder, sender, bytes, 7).empty());
    }
    // The same check for the status port, where 560 is the accepted length and 260 the foreign
    // one.
    for (std::size_t length : {0, 1, 260, 559, 561, 1540, 1541, 4000}) {
        SCOPED_TRACE(length);
        remoteRecorder.got.clear();
        std::vector<uint8_t> bytes(length, 0);
        std::copy_n(status.begin(), std::min(length, status.size()), bytes.begin());
        sender.Send(bytes, config.StatusPort);
        sender.Send(Encoded(StatusWithSequence(2, kSentinelTime)), config.StatusPort);
        ASSERT_TRUE(PumpUntil([&] { return !remoteRecorder.got.empty(); }));
        // Looks at the first record delivered: had the odd-length datagram got through, it would
        // be in front of the sentinel.
        EXPECT_TRUE(IsSentinel(remoteRecorder.got.front()));
    }
}

// Commands from senders outside AllowedRemotes never reach the host; statuses are not filtered.
TEST_F(NetLinkTest, AllowedRemotesRestrictCommandSenders) {
    struct Case {
        std::vector<std::string> allowed;
        bool accepted;  // a command from 127.0.0.1
    };
    const Case cases[] = {
        {{}, true},
        {{"127.0.0.2"}, false},
        {{"127.0.0.2", "127.000.000.001"}, true},
        {{"127.0.0.2", "127.0.0.10"}, false},
        {{"127.0.0.2", "not-an-address"}, false},
    };
    RawUdpSender outsider("127.0.0.1");
    RawUdpSender trusted("127.0.0.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.allowed));
        // Set before MakeLink, which publishes the config ahead of constructing the host.
        config.AllowedRemotes = c.allowed;
        Recorder recorder;
        auto host = MakeLink(true, "10.0.0.7", &recorder);
        const auto command = Encoded(CommandFor(7, 9.0));
        const auto before = CommandsBeforeSentinel(recorder, outsider, std::vector<uint8_t>(command.begin(), command.end()),
                                                   7, &trusted);
        EXPECT_EQ(before.size(), c.accepted ? 1u : 0u);
        // A dropped command leaves the host's command buffer as it was.
        if (!c.accepted) {
            EXPECT_EQ(DecodeNetCommand(*host->CommandBuffer()).time, kSentinelTime);
        }
    }

    config.AllowedRemotes = {"127.0.0.2"};
    Recorder remoteRecorder;
    auto remote = MakeLink(false, "127.0.0.9", &remoteRecorder);
    outsider.Send(Encoded(StatusWithSequence(1)), config.StatusPort);
    EXPECT_TRUE(PumpUntil([&] { return !remoteRecorder.got.empty(); }));
}

TEST_F(NetLinkTest, RandomRecordsOfTheRightLengthAreHandled) {
    Recorder hostRecorder, remoteRecorder;
    auto host = MakeLink(true, "10.0.0.7", &hostRecorder);
    auto remote = MakeLink(false, "127.0.0.9", &remoteRecorder);
    // Decode everything delivered, as the windows do.
    int decoded = 0;
    // Runs both decoders on each record, including the buffer that does not belong to its kind.
    // Adding up decoded fields makes use of the results.
    auto decodeAll = [&decoded](Recorder& r) {
        for (const auto& got : r.got) {
            const auto c = DecodeNetCommand(got.command);
            const auto s = DecodeNetStatus(got.status);
            decoded += static_cast<int>(c.apply[0]) + static_cast<int>(s.bitsyncCount != 0);
        }
    };
    RawUdpSender sender;
    // A fixed seed, so a failing round can be run again with the same bytes.
    const uint32_t rngStart = 7001u;
    std::mt19937 rng(rngStart);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 10; ++round) {
        // Counts the commands that should be delivered: the ten even ones, plus an odd one if its
        // random target happens to be 7.
        std::size_t forced = 0;
        hostRecorder.got.clear();
        for (int i = 0; i < 20; ++i) {
            NetCommandBuffer b;
            for (auto& x : b) x = static_cast<uint8_t>(byte(rng));
            if (i % 2 == 0) {  // half of them address this host, so they reach the callback
                // The target host id sits in bytes 248 to 251, lowest byte first, so 7, 0, 0, 0
                // reads as 7.
                b[248] = 7;
                b[249] = b[250] = b[251] = 0;
                ++forced;
            } else if (NetCommandTargetHost(b) == 7) {
                ++forced;
            }
            sender.Send(b, config.CommandPort);
        }
        sender.Send(Encoded(CommandFor(7, kSentinelTime)), config.CommandPort);
        ASSERT_TRUE(PumpUntil([&] { return !hostRecorder.got.empty() && IsSentinel(hostRecorder.got.back()); }));
        // The extra one is the sentinel. With no chance match that makes 10 + 1 = 11 records.
        EXPECT_EQ(hostRecorder.got.size(), forced + 1);
        decodeAll(hostRecorder);

        remoteRecorder.got.clear();
        for (int i = 0; i < 20; ++i) {
            NetStatusBuffer b;
            for (auto& x : b) x = static_cast<uint8_t>(byte(rng));
            sender.Send(b, config.StatusPort);
        }
        // Statuses carry no target check, so all 20 must arrive and no sentinel is needed.
        ASSERT_TRUE(PumpUntil([&] { return remoteRecorder.got.size() == 20; }));
        decodeAll(remoteRecorder);
    }
    EXPECT_GT(decoded, 0);
}

// Send failures are logged with errno; a loopback host does not log its status failures.
TEST_F(NetLinkTest, SendFailuresAreLoggedWithErrno) {
    struct Case {
        bool isHost;
        const char* ip;
        const char* line;  // null: no line expected
    };
    // 111 is ECONNREFUSED on Linux. In the middle case the send still fails and returns false;
    // only the log line is left out.
    const Case cases[] = {
        {true, "10.0.0.7", "sending the Status udp buffer failed, error result is 111"},
        {true, "127.0.0.3", nullptr},
        {false, "127.0.0.3", "sending the Command udp buffer failed, error result is 111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        CapturedLog log;
        // A unicast destination with nobody listening: the port-unreachable answer makes a
        // later send on the connected socket fail with ECONNREFUSED.
        config.BroadcastAddress = "127.0.0.1";
        auto link = MakeLink(c.isHost, c.ip);
        bool failed = false;
        // The first send normally succeeds, because the refusal comes back afterwards and is
        // reported by a later call on the same socket. Hence the repeated sending until one fails.
        ASSERT_TRUE(PumpUntil([&] {
            failed = c.isHost ? !link->SendStatus() : !link->SendCommand();
            return failed;
        }));
        if (c.line) {
            EXPECT_TRUE(log.HasLine(c.line, 111)) << log.Text();
        } else {
            EXPECT_FALSE(log.Contains("udp buffer failed")) << log.Text();
        }
    }
}

TEST_F(NetLinkTest, SocketSetupFailuresAreLoggedAndTheLinkCarriesOn) {
    {
        CapturedLog log;
        config.BroadcastAddress = "broadcast.example";
        auto link = MakeLink(true, "10.0.0.7");
        EXPECT_TRUE(log.HasLine("BroadcastAddress is not an IPv4 address: broadcast.example", 1));
        // 22 is EINVAL. A bad broadcast address disables sending only; the receiver is still open,
        // as checked below.
        EXPECT_TRUE(log.HasLine("connecting the Status udp socket failed, error result is 22", 22));
        EXPECT_FALSE(link->SendStatus());
        EXPECT_TRUE(link->ReceiverOpen());
    }
    {
        CapturedLog log;
        // Undoes the broadcast address set in the first block, so that the bind is the only step
        // that fails here.
        config = LoopbackConfig();
        // A socket without SO_REUSEPORT holds the command port, so the host's bind fails.
        const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(config.CommandPort);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The port has to be held while the link is constructed, since that is when it binds.
        // SO_REUSEPORT shares a port only if each socket on it has set the option, so the holder
        // makes the bind fail with 98, EADDRINUSE.
        auto link = MakeLink(true, "10.0.0.7");
        ::close(holder);
        EXPECT_FALSE(link->ReceiverOpen());
        EXPECT_TRUE(log.HasLine("UDP Receive status change to bind to port " + std::to_string(config.CommandPort) +
                                    " failed, error result is 98",
                                98))
            << log.Text();
        // The sending side does not depend on the receiver, so a host that cannot take commands
        // can still send its status.
        EXPECT_TRUE(link->SendSocketOpen());
    }
}

// A burst is read a bounded number of datagrams per wake-up, and none is lost.
TEST_F(NetLinkTest, BurstIsReadInBoundedSlices) {
    Recorder recorder;
    auto remote = MakeLink(false, "127.0.0.9", &recorder);
    RawUdpSender sender;
    // Has to stay above kMaxDatagramsPerActivation; otherwise one wake-up could read the whole
    // burst and the upper bound below would show nothing.
    const std::size_t burst = 150;
    for (std::size_t i = 0; i < burst; ++i) {
        ASSERT_TRUE(sender.Send(Encoded(StatusWithSequence(static_cast<uint32_t>(i + 1))), config.StatusPort));
    }
    // One pass of the event loop, with the whole burst already queued. Some records must have
    // arrived, but no more than one slice.
    QCoreApplication::processEvents();
    EXPECT_GT(recorder.got.size(), 0u);
    EXPECT_LE(recorder.got.size(), static_cast<std::size_t>(UdpReceiver::kMaxDatagramsPerActivation));
    ASSERT_TRUE(PumpUntil([&] { return recorder.got.size() == burst; }));
    for (std::size_t i = 0; i < burst; ++i) {
        // Slices must join without gaps, repeats or reordering: record 0 carries sequence 1 and
        // record 149 carries 150.
        EXPECT_EQ(DecodeNetStatus(recorder.got[i].status).sequenceNumber, i + 1);
    }
}

// A handler that lets the event loop run (as the drivers do while they wait for a card) is not
// re-entered, and the record it is working on is not overwritten meanwhile.
TEST_F(NetLinkTest, HandlerThatPumpsEventsIsNotReentered) {
    int depth = 0;
    int maxDepth = 0;
    std::vector<uint32_t> seen;
    bool unchanged = true;
    auto callback = [&](const std::string&, NetStatusBuffer& status, NetCommandBuffer&, int) {
        // Depth is raised before it is compared, so a nested call would record 2.
        maxDepth = std::max(maxDepth, ++depth);
        const NetStatusBuffer copy = status;
        // The second datagram is waiting while these passes run, which gives the link a chance to
        // call back again or to overwrite status.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        unchanged = unchanged && copy == status;
        seen.push_back(DecodeNetStatus(status).sequenceNumber);
        --depth;
    };
    SetPlatformConfig(config);
    netclass::OverrideIdentity(NetIdentity{true, "tarnpc", "127.0.0.9"});
    // Declared after the variables the callback captures by reference, so the link is destroyed
    // before they are.
    netclass remote(0, false, callback);
    RawUdpSender sender;
    sender.Send(Encoded(StatusWithSequence(1)), config.StatusPort);
    sender.Send(Encoded(StatusWithSequence(2)), config.StatusPort);
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_TRUE(unchanged);
    // A sequence is stored after the pumping, so a nested call would have finished first and given
    // 2, 1.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
}

// The owner may destroy the link from its handler (a remote dropping a host).
TEST_F(NetLinkTest, HandlerMayDestroyTheLink) {
    // Declared empty before the link is built, because the handler captures this pointer and
    // resets it.
    std::unique_ptr<netclass> remote;
    int calls = 0;
    SetPlatformConfig(config);
    netclass::OverrideIdentity(NetIdentity{true, "tarnpc", "127.0.0.9"});
    remote = std::make_unique<netclass>(0, false, [&](const std::string&, NetStatusBuffer&, NetCommandBuffer&, int) {
        ++calls;
        // Destroys the link while its own receive code is still on the stack. That code therefore
        // must not touch the link once the callback returns.
        remote.reset();
    });
    RawUdpSender sender;
    for (uint32_t i = 1; i <= 3; ++i) sender.Send(Encoded(StatusWithSequence(i)), config.StatusPort);
    ASSERT_TRUE(PumpUntil([&] { return remote == nullptr; }));
    // Give the loop a few more turns: the remaining datagrams must not reach a dead link.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Three datagrams were sent and the first one ended the link. A later delivery would raise the
    // count, since resetting an empty pointer does nothing.
    EXPECT_EQ(calls, 1);
}

}  // namespace
