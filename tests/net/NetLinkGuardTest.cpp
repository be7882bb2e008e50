// Who a link hears, on loopback: the on-link rule and AllowedRemotes for a host's commands, the
// site key for commands and status records, and the command port that another user's socket
// cannot share.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/net/RecordTrailer.h"
#include "Common/net/SiteKey.h"
#include "Common/net/netclass.h"
#include "VexLibs/PlatformConfig.h"
#include "tests/net/NetTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ip = std::array<uint8_t, 4>;

constexpr uint32_t kHostId = 7;

struct Got {
    std::string sender;
    double time = 0;  // the record's time field tells the records of a test apart
};

Bytes CommandRecord(double time, uint32_t target = kHostId) {
    netcommandstruct c;
    c.time = time;
    c.apply = {true, false, false, false};
    c.targetHost = target;
    NetCommandBuffer b;
    EncodeNetCommand(c, b);
    return {b.begin(), b.end()};
}

Bytes StatusRecord(double time) {
    netstatusstruct s;
    s.hostId = 5;
    s.bitsyncCount = 2;
    s.time = time;
    NetStatusBuffer b;
    EncodeNetStatus(s, b);
    return {b.begin(), b.end()};
}

Ipv4Interface Network(Ip address, Ip mask) {
    Ipv4Interface entry;
    entry.name = "test";
    entry.address = address;
    entry.netmask = mask;
    entry.up = true;
    return entry;
}

class NetLinkGuard : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        config = LoopbackConfig();
        char pattern[] = "/tmp/tarn_guard_XXXXXX";
        dir = ::mkdtemp(pattern);
        keyPath = WriteKey("site.key", SiteKeyBytes(40, 0x5A), 0600);
    }
    void TearDown() override {
        netclass::OverrideIdentity(std::nullopt);
        netclass::OverrideNetworks(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string WriteKey(const std::string& name, const SiteKeyBytes& key, mode_t mode) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(key.data()),
                                                    static_cast<std::streamsize>(key.size()));
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::unique_ptr<netclass> MakeLink(bool isHost, const std::string& ip, std::vector<Got>* got = nullptr) {
        SetPlatformConfig(config);
        netclass::OverrideIdentity(NetIdentity{true, "tarnpc", ip});
        NetCallback callback;
        if (got) {
            callback = [got](const std::string& sender, NetStatusBuffer& status, NetCommandBuffer& command, int kind) {
                got->push_back({sender, kind == kNetKindCommand ? DecodeNetCommand(command).time
                                                                : DecodeNetStatus(status).time});
            };
        }
        auto link = std::make_unique<netclass>(0, isHost, callback);
        netclass::OverrideIdentity(std::nullopt);
        return link;
    }

    // Sends the datagram from `from`, then a sentinel record from `sentinelFrom`, and tells
    // whether the datagram reached the callback before the sentinel did.
    bool Delivered(std::vector<Got>& got, const Bytes& datagram, const char* from, uint16_t port,
                   const std::function<Bytes(double)>& sentinel, const char* sentinelFrom = "127.0.0.2") {
        got.clear();
        RawUdpSender sender(from);
        RawUdpSender control(sentinelFrom);
        EXPECT_TRUE(sender.Send(datagram, port));
        EXPECT_TRUE(control.Send(sentinel(kSentinelTime), port));
        EXPECT_TRUE(PumpUntil([&] { return !got.empty() && got.back().time == kSentinelTime; }));
        return got.size() == 2;
    }

    PlatformConfig config;
    std::string dir;
    std::string keyPath;
};

// Commands from senders outside the host's own networks are refused unless AllowedRemotes names
// them, with one line per sender and minute, and only for commands addressed to this host.
TEST_F(NetLinkGuard, OnLinkRuleOnTheReceivingPath) {
    // The host's networks: 10.0.0.0/24 and 127.0.0.2 alone (the sentinel's address).
    const std::vector<Ipv4Interface> networks = {Network({10, 0, 0, 7}, {255, 255, 255, 0}),
                                                 Network({127, 0, 0, 2}, {255, 255, 255, 255})};
    struct Case {
        const char* what;
        std::vector<std::string> allowed;
        const char* from;
        uint32_t target;
        bool delivered;
        const char* line;  // expected log line, or null for none
    };
    const Case cases[] = {
        {"off-link", {}, "127.0.0.1", kHostId, false,
         "Command from 127.0.0.1 refused: not on a network of this host (AllowedRemotes can name it)"},
        {"off-link, for another host: no line", {}, "127.0.0.3", kHostId + 1, false, nullptr},
        {"off-link but listed", {"127.0.0.1", "127.0.0.2"}, "127.0.0.1", kHostId, true, nullptr},
        {"on-link but not listed", {"127.0.0.1"}, "127.0.0.2", kHostId, false,
         "Command from 127.0.0.2 refused: not in AllowedRemotes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        config.AllowedRemotes = c.allowed;
        netclass::OverrideNetworks(networks);
        std::vector<Got> got;
        auto host = MakeLink(true, "10.0.0.7", &got);
        // Sentinels come from an accepted sender: 127.0.0.2 on-link, or the listed 127.0.0.1.
        const char* sentinelFrom = c.allowed.empty() || c.allowed.size() == 2 ? "127.0.0.2" : "127.0.0.1";
        const auto sentinel = [](double time) { return CommandRecord(time); };
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(Delivered(got, CommandRecord(1.0, c.target), c.from, config.CommandPort, sentinel, sentinelFrom),
                      c.delivered);
        }
        const std::string text = log.Text();
        if (c.line) {
            // Three refusals within the minute: one line.
            const auto first = text.find(c.line);
            EXPECT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.find(c.line, first + 1), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        }
    }
    // The PC's own interfaces: loopback is a network of every PC.
    netclass::OverrideNetworks(std::nullopt);
    config.AllowedRemotes.clear();
    std::vector<Got> got;
    auto host = MakeLink(true, "10.0.0.7", &got);
    EXPECT_TRUE(Delivered(got, CommandRecord(1.0), "127.0.0.1", config.CommandPort,
                          [](double time) { return CommandRecord(time); }));
}

// The same cases for a host's commands and a remote's status records: what a link with the site
// key takes, and the reason it logs for what it refuses.
TEST_F(NetLinkGuard, SiteKeyDecidesWhatIsTaken) {
    enum class Key { Same, Other, None };
    enum class Flip { None, Record, Trailer };
    struct Case {
        const char* what;
        const char* from;
        Key key;
        int64_t counterMs;  // from now
        Flip flip;
        bool taken;
        const char* reason;  // the logged reason, null: no line
    };
    const Case cases[] = {
        {"valid", "127.0.0.11", Key::Same, 10, Flip::None, true, nullptr},
        {"replayed counter", "127.0.0.11", Key::Same, 10, Flip::None, false, "replayed counter"},
        {"valid, later", "127.0.0.12", Key::Same, 30, Flip::None, true, nullptr},
        {"reordered within the window", "127.0.0.12", Key::Same, 20, Flip::None, true, nullptr},
        {"wrong key", "127.0.0.13", Key::Other, 40, Flip::None, false, "wrong key or altered record"},
        {"wrong key again: no second line", "127.0.0.13", Key::Other, 41, Flip::None, false, nullptr},
        {"flipped bit in the record", "127.0.0.14", Key::Same, 42, Flip::Record, false, "wrong key or altered record"},
        {"flipped bit in the trailer", "127.0.0.15", Key::Same, 43, Flip::Trailer, false,
         "wrong key or altered record"},
        {"missing trailer", "127.0.0.16", Key::None, 0, Flip::None, false, "no key trailer"},
        {"counter from before the start", "127.0.0.17", Key::Same, -60'000, Flip::None, false,
         "counter from before this program started"},
        {"a forged counter far ahead", "127.0.0.18", Key::Other, 3'600'000, Flip::None, false,
         "wrong key or altered record"},
        {"does not move the sender's window", "127.0.0.18", Key::Same, 50, Flip::None, true, nullptr},
    };
    const SiteKeyBytes key(40, 0x5A);
    const SiteKeyBytes otherKey(40, 0x5B);
    config.KeyFile = keyPath;
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "commands to a host" : "status records to a remote");
        CapturedLog log;
        std::vector<Got> got;
        auto link = MakeLink(host, host ? "10.0.0.7" : "127.0.0.9", &got);
        ASSERT_TRUE(link->Keyed());
        const RecordKind kind = host ? RecordKind::Command : RecordKind::Status;
        const uint16_t port = host ? config.CommandPort : config.StatusPort;
        const std::string what = host ? "Command" : "Status record";
        auto record = [host](double time) { return host ? CommandRecord(time) : StatusRecord(time); };
        const uint64_t now = MicrosSinceEpoch();
        uint64_t sentinelCounter = now;
        const auto sentinel = [&](double time) {
            const Bytes plain = record(time);
            return SealRecord(plain.data(), plain.size(), kind, ++sentinelCounter, key);
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Bytes plain = record(1.0);
            Bytes datagram = plain;
            if (c.key != Key::None) {
                const uint64_t counter = static_cast<uint64_t>(static_cast<int64_t>(now) + c.counterMs * 1000);
                datagram = SealRecord(plain.data(), plain.size(), kind, counter, c.key == Key::Same ? key : otherKey);
            }
            if (c.flip == Flip::Record) datagram[30] ^= 0x01;
            if (c.flip == Flip::Trailer) datagram[plain.size() + kTrailerCounterOffset] ^= 0x01;
            EXPECT_EQ(Delivered(got, datagram, c.from, port, sentinel), c.taken);
            if (c.taken) {
                EXPECT_EQ(got.front().sender, NormalizeIpText(c.from));
            }
        }
        const std::string text = log.Text();
        for (const Case& c : cases) {
            if (!c.reason) continue;
            const std::string line = what + " from " + c.from + " refused: " + c.reason;
            const auto first = text.find(line);
            EXPECT_NE(first, std::string::npos) << line << "\n" << text;
            EXPECT_EQ(text.find(std::string(what) + " from " + c.from + " refused", first + 1), std::string::npos)
                << "more than one line for " << c.from << "\n" << text;
        }
    }
}

// What goes on the wire: without a key exactly the record, byte for byte; with one the record
// and its trailer, which the other side's key opens.
TEST_F(NetLinkGuard, SentDatagramsArePlainOrSealed) {
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "plain");
        config.KeyFile = keyed ? keyPath : "";
        // A listener of this user beside the links, on both ports.
        const auto listen = [](uint16_t port) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(port);
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
            return fd;
        };
        const int statusListener = listen(config.StatusPort);
        const int commandListener = listen(config.CommandPort);
        auto host = MakeLink(true, "127.0.0.5");
        auto remote = MakeLink(false, "127.0.0.9");
        EXPECT_EQ(host->Keyed(), keyed);
        *host->StatusBuffer() = NetStatusBuffer{};
        std::copy_n(StatusRecord(3.5).begin(), kNetStatusSize, host->StatusBuffer()->begin());
        std::copy_n(CommandRecord(2.5).begin(), kNetCommandSize, remote->CommandBuffer()->begin());
        ASSERT_TRUE(host->SendStatus());
        ASSERT_TRUE(remote->SendCommand());
        for (const auto& [fd, record, kind] :
             {std::tuple{statusListener, StatusRecord(3.5), RecordKind::Status},
              std::tuple{commandListener, CommandRecord(2.5), RecordKind::Command}}) {
            Bytes got(2048);
            ssize_t n = -1;
            const int listener = fd;  // clang 14 cannot capture a structured binding in a lambda
            PumpUntil([&] { return (n = ::recv(listener, got.data(), got.size(), 0)) >= 0; });
            ASSERT_GE(n, 0);
            got.resize(static_cast<std::size_t>(n));
            if (!keyed) {
                EXPECT_EQ(got, record);
            } else {
                ASSERT_EQ(got.size(), record.size() + kRecordTrailerSize);
                EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(record.size())), record);
                EXPECT_EQ(OpenRecord(got.data(), got.size(), record.size(), kind, SiteKeyBytes(40, 0x5A)).verdict,
                          TrailerVerdict::Valid);
            }
            ::close(fd);
        }
    }
}

// A key file that may not be used (others can read it, or it is a link) is refused with a line,
// and the link neither sends nor takes records: going on without the key would open the station.
TEST_F(NetLinkGuard, RefusedKeyFileStopsTheLink) {
    const std::string linkPath = dir + "/link.key";
    ASSERT_EQ(::symlink(keyPath.c_str(), linkPath.c_str()), 0);
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {WriteKey("group.key", SiteKeyBytes(40, 0x5A), 0640), "group or others have access to it"},
        {linkPath, "it is a symbolic link"},
        {WriteKey("short.key", SiteKeyBytes(16, 0x5A), 0600), "it holds 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CapturedLog log;
        config.KeyFile = c.path;
        std::vector<Got> got;
        auto host = MakeLink(true, "10.0.0.7", &got);
        EXPECT_TRUE(host->KeyRefused());
        EXPECT_FALSE(host->Keyed());
        EXPECT_TRUE(log.HasLine("KeyFile " + c.path + " refused: " + c.problem, 1)) << log.Text();
        EXPECT_FALSE(host->SendStatus());
        RawUdpSender sender;
        const Bytes plain = CommandRecord(1.0);
        const Bytes sealed = SealRecord(plain.data(), plain.size(), RecordKind::Command, MicrosSinceEpoch(),
                                        SiteKeyBytes(40, 0x5A));
        sender.Send(plain, config.CommandPort);
        sender.Send(sealed, config.CommandPort);
        PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(got.empty());
    }
}

// The command port belongs to the host's user: a socket of another user can bind it neither
// beside the host (either reuse option) nor on one address, so it gets none of its commands.
TEST_F(NetLinkGuard, AnotherUsersSocketCannotTakeTheCommandPort) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    std::vector<Got> got;
    auto host = MakeLink(true, "10.0.0.7", &got);
    ASSERT_TRUE(host->ReceiverOpen());

    struct Case {
        const char* what;
        int option;  // 0: none
        const char* address;
    };
    const Case cases[] = {
        {"SO_REUSEADDR on every address", SO_REUSEADDR, "0.0.0.0"},
        {"SO_REUSEPORT on every address", SO_REUSEPORT, "0.0.0.0"},
        {"SO_REUSEPORT on 127.0.0.1", SO_REUSEPORT, "127.0.0.1"},
        {"SO_REUSEADDR on 127.0.0.1", SO_REUSEADDR, "127.0.0.1"},
        {"no option on 127.0.0.1", 0, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        int go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As user nobody: bind, say whether it worked, then count what arrives meanwhile.
            ::close(ready[0]);
            ::close(go[1]);
            char result = 'n';
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
                const int one = 1;
                if (c.option != 0) ::setsockopt(fd, SOL_SOCKET, c.option, &one, sizeof one);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_port = htons(config.CommandPort);
                ::inet_pton(AF_INET, c.address, &local.sin_addr);
                result = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? 'b' : 'r';
                if (::write(ready[1], &result, 1) != 1) ::_exit(3);
                char wait = 0;
                if (::read(go[0], &wait, 1) != 1) ::_exit(3);
                uint8_t buffer[2048];
                const bool stole = result == 'b' && ::recv(fd, buffer, sizeof buffer, 0) > 0;
                ::_exit(stole ? 1 : 0);
            }
            if (::write(ready[1], &result, 1) != 1) ::_exit(3);
            ::_exit(2);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char result = 0;
        ASSERT_EQ(::read(ready[0], &result, 1), 1);
        EXPECT_EQ(result, 'r') << "the other user's socket bound the command port";
        // A unicast command meant for the host reaches the host.
        RawUdpSender sender;
        got.clear();
        ASSERT_TRUE(sender.Send(CommandRecord(5.0), config.CommandPort));
        EXPECT_TRUE(PumpUntil([&] { return !got.empty(); }));
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's socket received the command";
        ::close(ready[0]);
        ::close(go[1]);
    }
}

// Programs of one user share the port: each gets every broadcast, a unicast reaches one of them.
TEST_F(NetLinkGuard, ProgramsOfOneUserShareThePort) {
    std::vector<Got> first;
    std::vector<Got> second;
    auto host1 = MakeLink(true, "10.0.0.7", &first);
    auto host2 = MakeLink(true, "10.0.0.7", &second);
    ASSERT_TRUE(host1->ReceiverOpen());
    ASSERT_TRUE(host2->ReceiverOpen());
    RawUdpSender sender;
    ASSERT_TRUE(sender.Send(CommandRecord(1.0), config.CommandPort, "127.255.255.255"));
    EXPECT_TRUE(PumpUntil([&] { return !first.empty() && !second.empty(); }));
    first.clear();
    second.clear();
    ASSERT_TRUE(sender.Send(CommandRecord(2.0), config.CommandPort, "127.0.0.1"));
    PumpUntil([&] { return first.size() + second.size() >= 1; });
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(first.size() + second.size(), 1u);
}

}  // namespace
