// The host fleet on loopback: every host sends its status records from its own address, a
// setup command reaches the emulated card of the host it names, and a shutdown silences only
// that host.
#include "tests/RemoteApp/RemoteTestSupport.h"
#include "tests/support/TarnTestFolder.h"
#include "tools/fleet/FleetCardDriver.h"
#include "tools/fleet/HostFleet.h"

#include "Common/net/RecordTrailer.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <map>

using namespace tarntest;

namespace {

// Status records by sender address, as they arrive.
class SenderLog : public LoopbackListener<netstatusstruct> {
public:
    // If the port cannot be opened there is no notifier and records stays empty, so a test that
    // waits on the log fails at its wait and not here.
    explicit SenderLog(uint16_t port) : LoopbackListener(port) {
        if (!Open()) return;
        notifier_ = std::make_unique<QSocketNotifier>(Socket(), QSocketNotifier::Read);
        // The slot captures this and runs from the Qt event loop, so records fills only while a
        // test pumps events.
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }
    // The notifier goes first, so that nothing watches the descriptor once the base class is torn
    // down.
    ~SenderLog() { notifier_.reset(); }
    std::map<std::string, std::vector<netstatusstruct>> records;

private:
    void Drain() {
        // Records are appended in the order they are taken, which the sequence check between
        // neighbours relies on.
        for (From& from : TakeFrom()) records[from.address].push_back(from.record);
    }
    std::unique_ptr<QSocketNotifier> notifier_;
};

TEST(HostFleet, OptionsKeepTheFleetOnLoopback) {
    const std::pair<std::function<void(FleetOptions&)>, bool> cases[] = {
        {[](FleetOptions&) {}, true},
        {[](FleetOptions& o) { o.hosts = 32; }, true},
        {[](FleetOptions& o) { o.hosts = 33; }, false},
        {[](FleetOptions& o) { o.hosts = 0; }, false},
        {[](FleetOptions& o) { o.destination = "127.255.255.255"; }, true},
        {[](FleetOptions& o) { o.destination = "255.255.255.255"; }, false},
        {[](FleetOptions& o) { o.destination = "192.168.1.255"; }, false},
        {[](FleetOptions& o) {
             o.firstAddress = {10, 0, 0, 2};
         },
         false},
        {[](FleetOptions& o) {
             o.firstAddress = {127, 0, 0, 252};
         },
         false},
        {[](FleetOptions& o) { o.bitsyncs = 5; }, false},
    };
    int n = 0;
    for (const auto& [change, usable] : cases) {
        FleetOptions options;
        change(options);
        EXPECT_EQ(CheckFleetOptions(options).empty(), usable) << "case " << n++;
    }
}

// The fleet's hosts probe their cards as TarnHost does over the parallel port: each card's
// product configuration, the EEPROM of a card of the new layout, FSP mode off where the card
// has the option.
TEST(HostFleet, CardsAreProbedAsTheHostProbesThem) {
    FleetCardDriver driver(MakeDemoLptPort(std::make_shared<manualemulatedclock>()));
    std::array<bitsyncentrystruct, 4> entries{};
    ASSERT_TRUE(driver.ProbeCards(entries));
    using Messages = std::vector<std::vector<uint8_t>>;
    // The three probe messages in the order a card must get them. The first goes to every card,
    // the second to cards of the new layout, the third to cards whose FSP option was found. A card
    // of the old layout must therefore have seen the first message alone.
    const Messages probe{{0xED, 0x0A}, {0xEF, 0x01, 0xFF, 0x0A}, {0x06, 0x0A}};
    for (int slot = 0; slot < 4; ++slot) {
        const emulatedcardprofile& profile = driver.Card(slot)->Profile();
        const bitsyncentrystruct& entry = entries[static_cast<size_t>(slot)];
        // The option counts only together with the new layout: a card of the old layout is
        // reported without it, whatever its profile says.
        EXPECT_EQ(entry.setup.FspOptionInstalled, profile.fspOption && profile.NewLayout()) << slot;
        EXPECT_EQ(entry.status.option20mbit, profile.Has20MbitOption() ? 1 : 0) << slot;
        EXPECT_EQ(entry.setup.FspMsw, 0xFE6B2840u) << slot;
        Messages expected{probe[0]};
        if (profile.NewLayout()) expected.push_back(probe[1]);
        if (entry.setup.FspOptionInstalled) expected.push_back(probe[2]);
        // The whole message list is compared, so an extra, missing or reordered message fails as
        // well.
        EXPECT_EQ(driver.Card(slot)->Messages(), expected) << slot;
    }
}

TEST(HostFleet, HostsSendFromTheirOwnAddressesAndObeyTheirCommands) {
    FleetOptions options;
    options.hosts = 3;
    options.bitsyncs = 2;
    options.statusPort = FreeUdpPort();
    options.commandPort = FreeUdpPort();
    // The log listens before the fleet starts, so the first records already find an open socket.
    SenderLog log(options.statusPort);
    HostFleet fleet(options);
    std::string error;
    ASSERT_TRUE(fleet.Start(error)) << error;

    const std::vector<std::string> addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& address : addresses) {
            // Looking up an address not heard yet adds an empty list, which counts as fewer than
            // three records and keeps the wait going.
            if (log.records[address].size() < 3) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::vector<netstatusstruct>& records = log.records[addresses[i]];
        EXPECT_EQ(records.back().hostId, i + 2);
        EXPECT_EQ(records.back().bitsyncCount, 2);
        for (size_t r = 1; r < records.size(); ++r) {
            // Only neighbours are compared, so the test does not depend on the number a host
            // starts with; a lost, doubled or reordered record breaks the chain.
            EXPECT_EQ(records[r].sequenceNumber, records[r - 1].sequenceNumber + 1);
        }
    }

    // A setup command for host 3, bitsync 2.
    netcommandstruct change;
    change.targetHost = 3;
    // Starting from the setup the host last reported leaves the bit rate as the only difference.
    // Index 1 stands for bitsync 2 in both setup and apply.
    change.setup = log.records["127.0.0.3"].back().setup;
    change.setup[1].BitRate = 4'321'000;
    change.apply[1] = true;
    StatusSender remote("127.0.0.1");
    NetCommandBuffer buffer{};
    EncodeNetCommand(change, buffer);
    ASSERT_TRUE(remote.SendRaw(buffer.data(), buffer.size(), options.commandPort));
    // Host id 3 is Host(1). The other hosts' counts are read only after this one has applied the
    // setup.
    ASSERT_TRUE(PumpUntil([&] { return fleet.Host(1).SetupsApplied() == 1; }));
    EXPECT_EQ(fleet.Host(1).Driver().Card(1)->ParsedSetup().setup.BitRate, 4'321'000u);
    EXPECT_EQ(fleet.Host(0).SetupsApplied(), 0);
    EXPECT_EQ(fleet.Host(2).SetupsApplied(), 0);
    // The card already has the new rate; this waits until the host's own status records report it
    // too.
    ASSERT_TRUE(PumpUntil([&] { return log.records["127.0.0.3"].back().setup[1].BitRate == 4'321'000u; }));

    // The shutdown of host 2 silences it alone.
    netcommandstruct shutdown;
    shutdown.targetHost = 2;
    shutdown.SetShutdownGuards(true);
    EncodeNetCommand(shutdown, buffer);
    ASSERT_TRUE(remote.SendRaw(buffer.data(), buffer.size(), options.commandPort));
    ASSERT_TRUE(PumpUntil([&] { return fleet.Host(0).ShutDown(); }));
    EXPECT_EQ(fleet.RunningHosts(), 2);
    // Both counts are taken after the shutdown took effect. Host 4 then serves as the clock: while
    // it sends four more records, host 2 must not add one.
    const size_t silenced = log.records["127.0.0.2"].size();
    const size_t running = log.records["127.0.0.4"].size();
    ASSERT_TRUE(PumpUntil([&] { return log.records["127.0.0.4"].size() >= running + 4; }));
    EXPECT_EQ(log.records["127.0.0.2"].size(), silenced);
}

// With --key the fleet speaks the keyed records: its status records carry the trailer, and it
// carries out only commands sealed with the key, each once.
TEST(HostFleet, WithAKeyRecordsAreSealedAndOnlySealedCommandsTaken) {
    // The process id keeps test runs at the same time from sharing a key file.
    const std::string keyPath = std::filesystem::temp_directory_path() / ("tarn_fleet_key_" + std::to_string(::getpid()));
    const SiteKeyBytes key(48, 0x3C);
    // The temporary stream closes at the end of this statement, so the key is complete on disk
    // before the fleet reads it.
    std::ofstream(keyPath, std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 48);
    ::chmod(keyPath.c_str(), 0600);

    FleetOptions options;
    options.hosts = 1;
    options.bitsyncs = 2;
    options.statusPort = FreeUdpPort();
    options.commandPort = FreeUdpPort();
    options.keyFile = keyPath;
    // A plain socket instead of SenderLog, because the test needs the datagram's raw bytes and
    // length, trailer included.
    const int listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.statusPort);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    // With a receive limit of 5 s a missing record makes recv return -1, which fails the size
    // check instead of hanging the test.
    timeval wait{5, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    HostFleet fleet(options);
    std::vector<std::string> refused;
    fleet.onRefused = [&](const std::array<uint8_t, 4>& sender, const std::string& reason) {
        refused.push_back(DottedIpText(sender) + " " + reason);
    };
    std::string error;
    ASSERT_TRUE(fleet.Start(error)) << error;
    // The condition never holds, so this just runs the event loop for a while. The recv below
    // blocks this thread, so the fleet must have had its turn to send before it.
    PumpUntil([] { return false; }, 300);
    // The buffer is larger than a sealed record, so a datagram that is too long shows in n instead
    // of being cut to the expected size.
    std::vector<uint8_t> datagram(2048);
    const ssize_t n = ::recv(listener, datagram.data(), datagram.size(), 0);
    ::close(listener);
    ASSERT_EQ(n, static_cast<ssize_t>(kNetStatusSize + kRecordTrailerSize));
    EXPECT_EQ(OpenRecord(datagram.data(), static_cast<size_t>(n), kNetStatusSize, RecordKind::Status, key).verdict,
              TrailerVerdict::Valid);

    netcommandstruct change;
    change.targetHost = 2;
    change.apply[0] = true;
    change.setup[0].BitRate = 1'500'000;
    NetCommandBuffer buffer{};
    EncodeNetCommand(change, buffer);
    // The time in microseconds is the record's counter. The sealed bytes are kept because sending
    // them again repeats that counter.
    const auto sealed = SealRecord(buffer.data(), buffer.size(), RecordKind::Command, MicrosSinceEpoch(), key);
    StatusSender remote("127.0.0.1");
    // A second sender address tells the two refusals apart in the refused list.
    StatusSender plainRemote("127.0.0.5");
    ASSERT_TRUE(plainRemote.SendRaw(buffer.data(), buffer.size(), options.commandPort));
    ASSERT_TRUE(remote.SendRaw(sealed.data(), sealed.size(), options.commandPort));
    ASSERT_TRUE(PumpUntil([&] { return fleet.Host(0).SetupsApplied() == 1; }));
    ASSERT_TRUE(remote.SendRaw(sealed.data(), sealed.size(), options.commandPort));
    // One refusal is for the command without a trailer, the other for the repeated one. Waiting
    // for both ensures the repeat was handled before the count of applied setups is checked.
    ASSERT_TRUE(PumpUntil([&] { return refused.size() == 2; }));
    EXPECT_EQ(fleet.Host(0).SetupsApplied(), 1);
    EXPECT_EQ(fleet.Host(0).Driver().Card(0)->ParsedSetup().setup.BitRate, 1'500'000u);
    EXPECT_EQ(refused[0], "127.0.0.5 no key trailer (sent without the site key)");
    // Only the start of the text is compared, since the rest of the reason may vary.
    EXPECT_EQ(refused[1].rfind("127.0.0.1 replayed counter", 0), 0u) << refused[1];

    // A key file others may read is refused and the fleet does not start.
    ::chmod(keyPath.c_str(), 0644);
    // The first fleet is still alive with the same options, so the error text is checked too: the
    // start must fail because of the key file and not for another reason.
    HostFleet open(options);
    EXPECT_FALSE(open.Start(error));
    EXPECT_NE(error.find("refused: group or others have access"), std::string::npos) << error;
    std::filesystem::remove(keyPath);
}

}  // namespace
