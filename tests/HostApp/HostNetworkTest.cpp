// The host on the network: the host window runs its 250 ms loop on four emulated cards and a
// test on loopback plays the remote, receiving status records and sending command records. A
// second group runs the TarnHost program itself against a peer program, on loopback and, when
// the test runs as root, between two network namespaces that it creates.
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/emu/EmulatedLptPort.h"
#include "Common/recording/RecordingFiles.h"
#include "Common/recording/RecordingReader.h"
#include "Common/model/NetRecords.h"
#include "HostApp/TarnHostMainUnit.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"
#include "tests/support/TestNamespaces.h"

#include <QCheckBox>
#include <QFrame>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace tarntest;

namespace {

using Clock = std::chrono::steady_clock;

// Status records as a remote receives them, read through the event loop as they arrive. Every
// record is kept, so a test can look at what came after a given moment.
class StatusListener : public LoopbackListener<netstatusstruct> {
public:
    struct Received {
        netstatusstruct record;
        Clock::time_point at;
    };

    explicit StatusListener(uint16_t port) : LoopbackListener(port, Bind::AnyShared) {
        if (!Open()) return;
        notifier_ = std::make_unique<QSocketNotifier>(Socket(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }
    ~StatusListener() { notifier_.reset(); }

    std::vector<Received> records;

    // The first record after index `from` that `accept` takes, waiting for it up to the deadline.
    std::optional<netstatusstruct> WaitFor(size_t from, const std::function<bool(const netstatusstruct&)>& accept,
                                           int timeoutMs = 5000) {
        std::optional<netstatusstruct> found;
        PumpUntil(
            [&] {
                for (size_t i = from; i < records.size(); ++i) {
                    if (accept(records[i].record)) {
                        found = records[i].record;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

private:
    void Drain() {
        for (const netstatusstruct& record : Take()) records.push_back({record, Clock::now()});
    }

    std::unique_ptr<QSocketNotifier> notifier_;
};

// ---------------------------------------------------------------------------------------------
// One host window on four emulated cards, started once for the whole group (the start-up probe
// of four cards takes several seconds) and left running its own 250 ms timer.

constexpr uint32_t kOwnHostId = 1;  // the host takes the identity 127.0.0.1

class HostOnNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TestFolder("/bin/true");
        dialogs_ = new ScriptedDialogs;
        SetDialogSeam(dialogs_);
        netclass::OverrideIdentity(NetIdentity{true, "testpc", "127.0.0.1"});
        WriteText(folder_->Config("HostConfig.cfg"), "[Common Area]\r\nNum Bitsyncs=4\r\n");
        status_ = new StatusListener(folder_->statusPort);  // before the first record goes out
        window_ = new TBrioHostMainForm;
        if (window_->FormCreate()) window_->FormShow();
    }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
        delete status_;
        status_ = nullptr;
        SetDialogSeam(nullptr);
        delete dialogs_;
        dialogs_ = nullptr;
        netclass::OverrideIdentity(std::nullopt);
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(status_->Open());
        ASSERT_NE(window_->Box(), nullptr) << "the host did not start";
        ASSERT_FALSE(window_->Closed());
        ASSERT_TRUE(window_->TimerData->isActive());
        ASSERT_NE(Brio(), nullptr);
        ASSERT_NE(Brio()->EmulatedPort(), nullptr);
        for (int slot = 0; slot < 4; ++slot) ASSERT_NE(Card(slot), nullptr) << slot;
        // "View Extended Functions" on, as the first link-analysis command leaves it: from then
        // on the host takes every command's link-analysis flags exactly as they come.
        if (!window_->View().CheckBoxViewExtFunctions->isChecked()) {
            window_->View().CheckBoxViewExtFunctions->setChecked(true);
            window_->CheckBoxViewExtFunctionsClick();
        }
    }

    static boxclass& Box() { return *window_->Box(); }
    static qbsbriobitsyncclass* Brio() { return dynamic_cast<qbsbriobitsyncclass*>(window_->Box()->Driver()); }
    static emulatedbitsynccard* Card(int slot) { return Brio()->EmulatedPort()->Card(slot); }
    static std::array<int, 4> SetupsTaken() {
        std::array<int, 4> taken{};
        for (int slot = 0; slot < 4; ++slot) {
            taken[static_cast<size_t>(slot)] = Card(slot)->SetupsTaken() + Card(slot)->SetupsRefused();
        }
        return taken;
    }
    static std::array<bitsyncsetupstruct, 4> Setups() {
        std::array<bitsyncsetupstruct, 4> setups;
        for (int slot = 0; slot < 4; ++slot) setups[static_cast<size_t>(slot)] = Box().Entry(slot).setup;
        return setups;
    }
    static std::array<bool, 4> LinkAnalysisWanted() {
        std::array<bool, 4> wanted{};
        for (int slot = 0; slot < 4; ++slot) wanted[static_cast<size_t>(slot)] = Box().Entry(slot).linkAnalysisWanted;
        return wanted;
    }
    // A command for this host as a remote builds it: its view of all four setups, no flags.
    static netcommandstruct CommandForThisHost() {
        netcommandstruct command;
        command.time = SecondsIntoYear();
        command.targetHost = kOwnHostId;
        command.setup = Setups();
        return command;
    }
    // Sends a link-analysis view command and waits until the host has carried it out; as the
    // link reads datagrams in order, everything sent before it has been handled by then. When
    // the host holds these flags already, other flags go first, so that the wait sees the change.
    static bool SendLinkAnalysisView(const std::array<bool, 4>& flags) {
        if (window_->RemoteLinkAnalysis() == flags) {
            std::array<bool, 4> other = flags;
            other[3] = !other[3];
            if (!SendLinkAnalysisView(other)) return false;
        }
        netcommandstruct view = CommandForThisHost();
        view.linkAnalysis = flags;
        if (!sender_.Send(view, folder_->commandPort)) return false;
        return PumpUntil([&] { return window_->RemoteLinkAnalysis() == flags && !SetupInProgress; });
    }
    // The next status record filled after the host's current one.
    static std::optional<netstatusstruct> NextStatus() {
        const uint32_t current = Box().StatusSequence();
        return status_->WaitFor(0, [current](const netstatusstruct& r) { return r.sequenceNumber > current; });
    }

    static TestFolder* folder_;
    static ScriptedDialogs* dialogs_;
    static TBrioHostMainForm* window_;
    static StatusListener* status_;
    static LoopbackSender sender_;
};

TestFolder* HostOnNetwork::folder_ = nullptr;
ScriptedDialogs* HostOnNetwork::dialogs_ = nullptr;
TBrioHostMainForm* HostOnNetwork::window_ = nullptr;
StatusListener* HostOnNetwork::status_ = nullptr;
LoopbackSender HostOnNetwork::sender_;

TEST_F(HostOnNetwork, StatusRecordCarriesTheBoxStateOfAllFourSlots) {
    // Let every slot be polled at least once, so the records hold what the cards reported.
    ASSERT_TRUE(status_->WaitFor(0, [](const netstatusstruct& r) { return r.sequenceNumber >= 5; }));
    // The latest record is compared with the box between two ticks, when nothing changes it.
    ASSERT_TRUE(PumpUntil([] {
        return !status_->records.empty() && status_->records.back().record.sequenceNumber == Box().StatusSequence();
    }));
    const netstatusstruct& record = status_->records.back().record;

    netstatusstruct expected;
    expected.hostId = kOwnHostId;
    expected.bitsyncCount = 4;
    expected.sequenceNumber = Box().StatusSequence();
    expected.time = record.time;
    for (int slot = 0; slot < 4; ++slot) {
        const size_t i = static_cast<size_t>(slot);
        expected.states[i] = Box().Entry(slot).state;
        expected.status[i] = Box().Entry(slot).status;
        expected.setup[i] = Box().Entry(slot).setup;
        EXPECT_EQ(record.states[i], expected.states[i]) << "slot " << slot;
        EXPECT_TRUE(record.status[i] == expected.status[i]) << "status record of slot " << slot;
        EXPECT_TRUE(record.setup[i] == expected.setup[i]) << "setup record of slot " << slot;
    }
    EXPECT_TRUE(record == expected);
    EXPECT_LT(std::fabs(record.time - SecondsIntoYear()), 5.0);
    // The demonstration box differs from slot to slot (FSP option on bitsyncs 1 and 3 only), so
    // four copies of one slot would not pass.
    EXPECT_TRUE(record.setup[0].FspOptionInstalled);
    EXPECT_FALSE(record.setup[1].FspOptionInstalled);
    EXPECT_EQ(status_->wrongLength, 0);
}

TEST_F(HostOnNetwork, SequenceNumbersStartAtOneAndRiseByOneEveryTick) {
    const size_t from = status_->records.size();
    ASSERT_TRUE(PumpUntil([&] { return status_->records.size() >= from + 6; }, 5000));
    ASSERT_FALSE(status_->records.empty());
    EXPECT_EQ(status_->records.front().record.sequenceNumber, 1u);
    for (size_t i = 1; i < status_->records.size(); ++i) {
        EXPECT_EQ(status_->records[i].record.sequenceNumber, status_->records[i - 1].record.sequenceNumber + 1)
            << "record " << i;
    }
}

struct ApplyCase {
    const char* name;
    int slot;
    std::function<void(bitsyncsetupstruct&)> change;
};

TEST_F(HostOnNetwork, CommandWithOneApplyFlagReachesThatCardAndTheNextStatus) {
    const ApplyCase cases[] = {
        {"bit rate and loop bandwidth, bitsync 2", 1,
         [](bitsyncsetupstruct& s) {
             s.BitRate = 2'000'000;
             s.LoopBandwidth = 5;
         }},
        {"codes and detector, bitsync 4", 3,
         [](bitsyncsetupstruct& s) {
             s.BitRate = 1'234'567;
             s.InputCode = 5;
             s.OutputCode = 7;
             s.BitDecisionDetector = !s.BitDecisionDetector;
             s.Do90DegClkOut = !s.Do90DegClkOut;
         }},
        {"BER functions, bitsync 1 (FSP option)", 0,
         [](bitsyncsetupstruct& s) {
             s.BitRate = 500'000;
             s.BerTestingEnabled = true;
             s.KnownErrorMode = true;
             s.Pattern15Bit = !s.Pattern15Bit;
         }},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t slot = static_cast<size_t>(c.slot);
        const std::array<int, 4> takenBefore = SetupsTaken();
        const std::array<bitsyncsetupstruct, 4> before = Setups();

        netcommandstruct command = CommandForThisHost();
        c.change(command.setup[slot]);
        // The other slots' records in the command differ from the host's, and must stay unused.
        for (size_t other = 0; other < 4; ++other) {
            if (other != slot) command.setup[other].BitRate = 4321;
        }
        command.apply[slot] = true;
        const bitsyncsetupstruct wanted = command.setup[slot];
        ASSERT_TRUE(sender_.Send(command, folder_->commandPort));

        ASSERT_TRUE(PumpUntil([&] { return SetupsTaken()[slot] == takenBefore[slot] + 1 && !SetupInProgress; }))
            << "the card never took a setup";
        const emulatedcardsetup& parsed = Card(c.slot)->ParsedSetup();
        EXPECT_EQ(Card(c.slot)->SetupsRefused(), 0);
        EXPECT_EQ(parsed.setup.BitRate, wanted.BitRate);
        EXPECT_EQ(parsed.setup.LoopBandwidth, wanted.LoopBandwidth);
        EXPECT_EQ(parsed.setup.InputCode, wanted.InputCode);
        EXPECT_EQ(parsed.setup.OutputCode, wanted.OutputCode);
        EXPECT_EQ(parsed.setup.BitDecisionDetector, wanted.BitDecisionDetector);
        EXPECT_EQ(parsed.setup.Do90DegClkOut, wanted.Do90DegClkOut);
        if (parsed.optionGroup) {
            EXPECT_EQ(parsed.setup.BerTestingEnabled, wanted.BerTestingEnabled);
            EXPECT_EQ(parsed.setup.KnownErrorMode, wanted.KnownErrorMode);
            EXPECT_EQ(parsed.setup.Pattern15Bit, wanted.Pattern15Bit);
        }
        EXPECT_EQ(parsed.quickReact, Box().Entry(c.slot).QuickReactMode);

        for (size_t other = 0; other < 4; ++other) {
            if (other == slot) continue;
            EXPECT_EQ(SetupsTaken()[other], takenBefore[other]) << "slot " << other;
            EXPECT_TRUE(Box().Entry(static_cast<int>(other)).setup == before[other]) << "slot " << other;
        }
        EXPECT_FALSE(window_->Edited());  // a remote's change is not the operator's edit

        const std::optional<netstatusstruct> next = NextStatus();
        ASSERT_TRUE(next) << "no status record after the command";
        EXPECT_EQ(next->setup[slot].BitRate, wanted.BitRate);
        EXPECT_EQ(next->setup[slot].LoopBandwidth, wanted.LoopBandwidth);
        EXPECT_EQ(next->setup[slot].InputCode, wanted.InputCode);
        EXPECT_EQ(next->setup[slot].OutputCode, wanted.OutputCode);
        EXPECT_EQ(next->setup[slot].BerTestingEnabled, wanted.BerTestingEnabled);
        EXPECT_EQ(next->setup[slot].FspOptionInstalled, before[slot].FspOptionInstalled);
        for (size_t other = 0; other < 4; ++other) {
            if (other != slot) {
                EXPECT_EQ(next->setup[other].BitRate, before[other].BitRate) << "slot " << other;
            }
        }
    }
}

TEST_F(HostOnNetwork, ARemotesSetupChangeIsJournaledWithItsSenderAndTheFieldsItChanged) {
    const std::array<int, 4> takenBefore = SetupsTaken();
    const bitsyncsetupstruct before = Box().Entry(2).setup;
    netcommandstruct command = CommandForThisHost();
    command.setup[2].BitRate = before.BitRate == 3'100'000 ? 3'200'000 : 3'100'000;
    command.setup[2].InputCode = before.InputCode == 2 ? 3 : 2;
    command.apply[2] = true;
    ASSERT_TRUE(sender_.Send(command, folder_->commandPort));
    ASSERT_TRUE(PumpUntil([&] { return SetupsTaken()[2] == takenBefore[2] + 1 && !SetupInProgress; }));

    const std::string journal = ReadText(folder_->path + "/Journal/" + UtcDateText(UtcNowMs()) + ".jsonl");
    const std::string line = "\"bitsync\":3,\"event\":\"setup.change\",\"source\":\"command\",\"sender\":\"127.0.0.1\","
                             "\"changes\":[{\"field\":\"InputCode\",\"old\":" + std::to_string(before.InputCode) +
                             ",\"new\":" + std::to_string(command.setup[2].InputCode) +
                             "},{\"field\":\"BitRate\",\"old\":" + std::to_string(before.BitRate) +
                             ",\"new\":" + std::to_string(command.setup[2].BitRate) + "}]}";
    EXPECT_NE(journal.find(line), std::string::npos) << journal;
    // The start's setups were journaled before, as the start's, by this host.
    EXPECT_NE(journal.find("\"host\":\"127.0.0.1\",\"bitsync\":1,\"event\":\"setup.change\",\"source\":\"startup\""),
              std::string::npos);
}

TEST_F(HostOnNetwork, LinkAnalysisFlagsAloneSendNothingToTheCards) {
    const std::array<int, 4> takenBefore = SetupsTaken();
    const std::array<bitsyncsetupstruct, 4> before = Setups();
    std::array<bool, 4> fspModeBefore{};
    for (int slot = 0; slot < 4; ++slot) fspModeBefore[static_cast<size_t>(slot)] = Card(slot)->FspModeOn();
    auto nothingSent = [&] {
        // A full tick later still nothing has gone to any card.
        ASSERT_TRUE(NextStatus());
        EXPECT_EQ(SetupsTaken(), takenBefore);
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(Card(slot)->FspModeOn(), fspModeBefore[static_cast<size_t>(slot)]) << "slot " << slot;
            EXPECT_TRUE(Box().Entry(slot).setup == before[static_cast<size_t>(slot)]) << "slot " << slot;
        }
    };
    auto command = [](const std::array<bool, 4>& flags) {
        netcommandstruct c = CommandForThisHost();
        c.linkAnalysis = flags;
        for (bitsyncsetupstruct& setup : c.setup) setup.BitRate = 777'777;  // never applied
        return c;
    };

    // With "View Extended Functions" off, a set flag turns it on (which also asks for the link
    // analysis of the slots with the FSP option) and sets the flag of its slot.
    window_->View().CheckBoxViewExtFunctions->setChecked(false);
    window_->CheckBoxViewExtFunctionsClick();
    ASSERT_FALSE(window_->View().CheckBoxViewExtFunctions->isChecked());
    ASSERT_TRUE(sender_.Send(command({false, false, false, true}), folder_->commandPort));
    ASSERT_TRUE(PumpUntil([] { return window_->View().CheckBoxViewExtFunctions->isChecked() && !SetupInProgress; }));
    EXPECT_TRUE(Box().Entry(3).linkAnalysisWanted);
    EXPECT_FALSE(window_->View().PanelExtFunc->isHidden());
    nothingSent();

    // With the view on, a remote's flags add to the host's own reasons to read a slot (here
    // bitsync 2 on view, bitsyncs 1 and 3 with the FSP option), and its clear takes away only its
    // own: the host's panel never shows frozen readouts because a remote stopped viewing.
    window_->View().TabControlExtFuncions->setCurrentIndex(1);
    struct Case {
        std::array<bool, 4> remote;
        std::array<bool, 4> wanted;
    };
    const Case cases[] = {
        {{false, true, true, true}, {true, true, true, true}},
        {{true, false, false, false}, {true, true, true, false}},
        {{false, false, false, false}, {true, true, true, false}},
        {{false, false, false, true}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.remote));
        ASSERT_TRUE(sender_.Send(command(c.remote), folder_->commandPort));
        ASSERT_TRUE(PumpUntil([&] { return window_->RemoteLinkAnalysis() == c.remote && !SetupInProgress; }))
            << "the command was not carried out";
        EXPECT_EQ(LinkAnalysisWanted(), c.wanted);
        nothingSent();
    }

    // The host's operator switching the view off leaves what the remote asks for.
    window_->View().CheckBoxViewExtFunctions->setChecked(false);
    window_->CheckBoxViewExtFunctionsClick();
    EXPECT_EQ(LinkAnalysisWanted(), (std::array<bool, 4>{true, false, true, true}));
    ASSERT_TRUE(SendLinkAnalysisView({}));
    EXPECT_EQ(LinkAnalysisWanted(), (std::array<bool, 4>{true, false, true, false}));
    window_->View().TabControlExtFuncions->setCurrentIndex(0);
}

struct ForeignCase {
    const char* name;
    uint32_t targetHost;
    bool guards;
    bool apply;
};

TEST_F(HostOnNetwork, CommandsForAnotherHostIdChangeNothing) {
    const ForeignCase cases[] = {
        {"setup for host 2", 2, false, true},
        {"shutdown for host 2", 2, true, false},
        {"shutdown for host 0", 0, true, false},
        // Same last byte as this host's id, but another number.
        {"setup and shutdown for host 257", 257, true, true},
        {"link analysis for host 0xFFFFFFFF", 0xFFFFFFFFu, false, false},
    };
    std::array<bool, 4> marker{false, true, false, false};
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<int, 4> takenBefore = SetupsTaken();
        const std::array<bitsyncsetupstruct, 4> before = Setups();
        const std::array<bool, 4> remoteBefore = window_->RemoteLinkAnalysis();

        netcommandstruct foreign = CommandForThisHost();
        foreign.targetHost = c.targetHost;
        foreign.SetShutdownGuards(c.guards);
        foreign.linkAnalysis = {true, true, true, true};
        for (size_t slot = 0; slot < 4; ++slot) {
            foreign.apply[slot] = c.apply;
            foreign.setup[slot].BitRate = 654'321;
        }
        ASSERT_TRUE(sender_.Send(foreign, folder_->commandPort));

        // A command for this host sent afterwards shows when the foreign one has been handled.
        marker = {marker[3], marker[0], marker[1], marker[2]};
        ASSERT_TRUE(SendLinkAnalysisView(marker));
        EXPECT_NE(marker, remoteBefore);
        EXPECT_EQ(SetupsTaken(), takenBefore);
        EXPECT_EQ(Setups(), before);
        EXPECT_FALSE(ProgramClosing);
        EXPECT_FALSE(window_->Closed());
        EXPECT_TRUE(window_->TimerData->isActive());
    }
    ASSERT_TRUE(SendLinkAnalysisView({}));
}

TEST_F(HostOnNetwork, BurstOfForeignDatagramsDoesNotStallTheLoop) {
    ASSERT_TRUE(SendLinkAnalysisView({}));
    // The loop on its own: no link analysis is read during the burst. The host keeps its own
    // reasons to read some slots whatever a remote sends, and a read holds its tick for the
    // cards' answers, which is not what this measures.
    for (bitsyncentrystruct& entry : Box().Entries()) entry.linkAnalysisWanted = false;
    const std::array<int, 4> takenBefore = SetupsTaken();
    const std::array<bitsyncsetupstruct, 4> before = Setups();
    const size_t logLinesBefore = ReadLogLines(folder_->path + "/ErrorLogs/TarnHostApp.Log.Log").size();

    std::vector<Clock::time_point> ticks;
    QMetaObject::Connection watch =
        QObject::connect(window_->TimerData, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });

    // 10,000 datagrams: every wrong length around the two record sizes and beyond the largest
    // datagram the link reads, and command-sized random records for other host ids (some with
    // the shutdown guard words). Sent in slices of 50 so the host's socket buffer takes most.
    std::atomic<bool> burstDone{false};
    std::thread burst([&] {
        LoopbackSender raw;
        std::mt19937 rng(0x7A2Bu);  // rngStart: the same burst every run
        const size_t lengths[] = {0, 1, 259, 261, 559, 560, 1540, 1541, 4000};
        std::vector<uint8_t> bytes(4000);
        for (int n = 0; n < 10'000; ++n) {
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            size_t length = kNetCommandSize;
            if (n % 2 == 0) {
                length = lengths[static_cast<size_t>(n / 2) % std::size(lengths)];
            } else {
                uint32_t target = static_cast<uint32_t>(rng());
                if (target == kOwnHostId) target = 2;
                std::memcpy(bytes.data() + kNetCommandTargetOffset, &target, 4);  // little-endian host
                if (n % 3 == 0) {
                    std::memcpy(bytes.data() + kNetCommandGuard1Offset, &kShutdownGuardWord1, 4);
                    std::memcpy(bytes.data() + kNetCommandGuard2Offset, &kShutdownGuardWord2, 4);
                }
            }
            raw.SendRaw(bytes.data(), length, folder_->commandPort);
            if (n % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        burstDone = true;
    });
    const size_t ticksAtStart = ticks.size();
    const bool finished = PumpUntil([&] { return burstDone.load(); }, 30000);
    burst.join();
    ASSERT_TRUE(finished);
    const size_t ticksAtBurstEnd = ticks.size();
    // Four more ticks after the last datagram was sent: the receiver has caught up by then.
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= ticksAtBurstEnd + 4; }, 5000)) << "the timer stopped";
    QObject::disconnect(watch);

    EXPECT_GE(ticks.size(), ticksAtStart + 4);
    Clock::duration longest{};
    for (size_t i = 1; i < ticks.size(); ++i) longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 500)
        << "a tick was held off by more than one period";

    // The host still answers its own commands and took nothing from the burst.
    ASSERT_TRUE(SendLinkAnalysisView({false, false, true, false}));
    ASSERT_TRUE(SendLinkAnalysisView({}));
    EXPECT_EQ(SetupsTaken(), takenBefore);
    EXPECT_EQ(Setups(), before);
    EXPECT_FALSE(ProgramClosing);
    EXPECT_FALSE(window_->Closed());
    // Dropped datagrams leave no line in the log.
    EXPECT_EQ(ReadLogLines(folder_->path + "/ErrorLogs/TarnHostApp.Log.Log").size(), logLinesBefore);
}

// ---------------------------------------------------------------------------------------------
// The TarnHost program itself, against a peer program that plays the remote: it waits for a
// status record, changes the setup of bitsync 3 by a command, waits until the status records
// show it and then sends the shutdown command. The host must close, write its files and run the
// (harmless) power-off command.

constexpr int kPeerSlot = 2;
constexpr uint32_t kPeerBitRate = 3'000'000;

// A program with its arguments, started directly or through "ip netns exec NAME".
struct Launch {
    QString program;
    QStringList args;
};
Launch Direct(const QString& program, const QStringList& args) { return {program, args}; }
Launch InNamespace(const QString& ip, const QString& ns, const QString& program, const QStringList& args) {
    return {ip, QStringList{"netns", "exec", ns, program} + args};
}

class HostProgramExchange : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TestFolder>("/usr/bin/touch " + Marker());
        WriteText(folder->Config("HostConfig.cfg"), "[Common Area]\r\nNum Bitsyncs=4\r\n");
    }
    void TearDown() override { folder.reset(); }

    std::string Marker() const { return "/tmp/tarn-net2-poweroff-" + std::to_string(::getpid()); }
    QStringList HostArgs() const { return {"--dir", QString::fromStdString(folder->path)}; }
    static QStringList PeerArgs(const QString& address, uint16_t statusPort, uint16_t commandPort,
                                const QString& outer) {
        return {address,
                QString::number(statusPort),
                QString::number(commandPort),
                QString::number(kPeerSlot),
                QString::number(kPeerBitRate),
                "40",
                outer};
    }

    // Starts the host, then the peer; waits for both to end and checks what the exchange left.
    void Exchange(const Launch& hostLaunch, const Launch& peerLaunch) {
        std::remove(Marker().c_str());
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(hostLaunch.program, hostLaunch.args);
        ASSERT_TRUE(host.waitForStarted(5000));

        QProcess peer;
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(peerLaunch.program, peerLaunch.args);
        ASSERT_TRUE(peer.waitForStarted(5000));
        const bool peerDone = peer.waitForFinished(50000);
        if (!peerDone) peer.kill();
        const bool hostDone = host.waitForFinished(20000);
        if (!hostDone) host.kill();
        peer.waitForFinished(3000);
        host.waitForFinished(3000);

        const std::string peerOutput = peer.readAll().toStdString();
        const std::string hostOutput = host.readAll().toStdString();
        ASSERT_TRUE(peerDone) << peerOutput;
        EXPECT_EQ(peer.exitCode(), 0) << peerOutput;
        EXPECT_NE(peerOutput.find(" 4\n"), std::string::npos) << "status of four bitsyncs: " << peerOutput;
        EXPECT_NE(peerOutput.find("APPLIED"), std::string::npos) << peerOutput;
        EXPECT_NE(peerOutput.find("SHUTDOWN"), std::string::npos) << peerOutput;
        ASSERT_TRUE(hostDone) << "the host did not close on the shutdown command\n" << hostOutput;
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << hostOutput;
        EXPECT_EQ(host.exitCode(), 0) << hostOutput;

        // The power-off command is started, not waited for.
        EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(Marker()); }, 5000))
            << "the power-off command did not run";
        std::remove(Marker().c_str());

        // Closing wrote the files; the remote's setup is the one kept for the next start, and as
        // a remote's change is no edit of the operator's no default setup file appears.
        uint32_t rate = 0;
        EXPECT_TRUE(ReadProfileUnsigned(folder->Config("LastSetup.last"),
                                        "VOR Box 0Bitsync Number " + std::to_string(kPeerSlot + 1), "BitRate", 10,
                                        rate));
        EXPECT_EQ(rate, kPeerBitRate);
        EXPECT_FALSE(std::filesystem::exists(folder->path + "/DefaultSetup.TARNB"));
        EXPECT_EQ(ReadText(folder->Config("HostConfig.cfg")), "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=NO\r\n");
        EXPECT_TRUE(std::filesystem::exists(folder->Config("UserOptions.opt")));
        const std::vector<LogLine> lines = ReadLogLines(folder->path + "/ErrorLogs/TarnHostApp.Log.Log");
        const int commanded = FindLine(lines, "Remote Shutdown Commanded");
        ASSERT_GE(commanded, 0);
        EXPECT_GT(FindLine(lines, "-----END CloseProgram-----", commanded), commanded);
        EXPECT_GE(FindLine(lines, "------------------PROGRAM END--------------------", commanded), 0);
    }

    std::unique_ptr<TestFolder> folder;
};

TEST_F(HostProgramExchange, OnLoopbackARemoteChangesASetupAndShutsTheHostDown) {
    Exchange(Direct(TARN_HOST_PROGRAM, HostArgs()),
             Direct(TARN_HOST_NET_PEER, PeerArgs("127.0.0.1", folder->statusPort, folder->commandPort, "-")));
}

TEST_F(HostProgramExchange, BetweenTwoNamespacesOnTheDefaultBroadcastAddress) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QString ip = tarntest::IpTool();
    if (ip.isEmpty()) GTEST_SKIP() << "the ip tool is not installed";
    tarntest::NamespacePair pair(ip, "H", 214);
    const QString failure = pair.Create();
    if (failure.startsWith("cannot")) GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The installation's own network settings: 255.255.255.255 and the standard ports, which
    // only exist inside the two namespaces.
    WriteText(folder->Config("Platform.cfg"), "[Devices]\r\nLptPort=emulated\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated\r\n[System]\r\nBeep=NO\r\nLockDir=" +
                                                  folder->path + "\r\nPowerOffCommand=/usr/bin/touch " + Marker() +
                                                  "\r\n");
    struct stat own {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
    const QString outer = QString::number(static_cast<qulonglong>(own.st_ino));
    Exchange(InNamespace(ip, pair.A(), TARN_HOST_PROGRAM, HostArgs()),
             InNamespace(ip, pair.B(), TARN_HOST_NET_PEER, PeerArgs("255.255.255.255", 35328, 35072, outer)));
}

// Anyone on the segment can send a datagram with any source address. A TarnHost in one network
// namespace gets commands forged from the other end of its veth: from an off-link address it
// refuses them, with one log line for the three it gets, and carries nothing out; from an
// address of its own network it carries them out, the shutdown included.
TEST_F(HostProgramExchange, ForgedOffLinkSourceIsRefusedOnLinkOneIsTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QString ip = tarntest::IpTool();
    if (ip.isEmpty()) GTEST_SKIP() << "the ip tool is not installed";
    tarntest::NamespacePair pair(ip, "F", 215);
    const QString failure = pair.Create();
    if (failure.startsWith("cannot")) GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    WriteText(folder->Config("Platform.cfg"), "[Devices]\r\nLptPort=emulated\r\n[System]\r\nBeep=NO\r\nLockDir=" +
                                                  folder->path + "\r\nPowerOffCommand=/usr/bin/touch " + Marker() +
                                                  "\r\n");
    struct stat own {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
    const QString outer = QString::number(static_cast<qulonglong>(own.st_ino));
    std::remove(Marker().c_str());

    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(ip, {"netns", "exec", pair.A(), TARN_HOST_PROGRAM, "--headless", "--dir",
                    QString::fromStdString(folder->path)});
    ASSERT_TRUE(host.waitForStarted(5000));
    const std::string log = folder->path + "/ErrorLogs/TarnHostApp.Log.Log";
    // Up once it has sent the four cards their setups.
    auto setupLines = [&](int slot) {
        return CountLines(ReadLogLines(log), "........setting up bitsync number " + std::to_string(slot));
    };
    ASSERT_TRUE(PumpUntil([&] { return setupLines(3) >= 1; }, 30000)) << host.readAll().toStdString();
    PumpUntil([] { return false; }, 500);
    const int slot0Before = setupLines(0);
    const int slot1Before = setupLines(1);

    auto forge = [&](const QString& source, const QString& what) {
        QString output;
        const int code = tarntest::RunTool(ip, {"netns", "exec", pair.B(), TARN_FORGED_COMMAND, source, pair.AddressA(),
                                                "35072", "1", what, outer},
                                           &output);
        EXPECT_EQ(code, 0) << output.toStdString();
    };
    for (int i = 0; i < 3; ++i) forge("192.0.2.7", "0");
    forge("192.0.2.7", "shutdown");
    forge("10.215.0.77", "1");
    ASSERT_TRUE(PumpUntil([&] { return setupLines(1) > slot1Before; }, 10000))
        << "the on-link command was not carried out";
    EXPECT_EQ(host.state(), QProcess::Running) << "the off-link shutdown was carried out";
    EXPECT_EQ(setupLines(0), slot0Before) << "an off-link setup was carried out";

    forge("10.215.0.77", "shutdown");
    const bool closed = host.waitForFinished(20000);
    if (!closed) host.kill();
    ASSERT_TRUE(closed) << host.readAll().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(Marker()); }, 5000));
    std::remove(Marker().c_str());

    const std::vector<LogLine> lines = ReadLogLines(log);
    EXPECT_EQ(CountLines(lines, "Command from 192.0.2.7 refused: not on a network of this host (AllowedRemotes can name it)"),
              1);
    EXPECT_GE(FindLine(lines, "Remote Shutdown Commanded by 010.215.000.077"), 0);
    EXPECT_EQ(FindLine(lines, "Remote Shutdown Commanded by 192.000.002.007"), -1);
}

// TarnHost --headless: no display and no window; it broadcasts its status records as usual,
// answers its start-up message with the safe default and a log line, and closes normally on
// SIGTERM with its files written, its recording among them: every status record it sent, byte for
// byte.
TEST_F(HostProgramExchange, HeadlessHostSendsStatusAndClosesOnSigterm) {
    WriteText(folder->Config("HostConfig.cfg"), "[Common Area]\r\nNum Bitsyncs=0\r\n");
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(folder->statusPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{15, 0};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(TARN_HOST_PROGRAM, {"--headless", "--dir", QString::fromStdString(folder->path)});
    ASSERT_TRUE(host.waitForStarted(5000));

    NetStatusBuffer buffer{};
    std::vector<std::vector<uint8_t>> received;
    while (received.size() < 3 &&
           ::recv(receiver, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(kNetStatusSize)) {
        received.emplace_back(buffer.begin(), buffer.end());
    }
    ::close(receiver);
    EXPECT_EQ(received.size(), 3u) << "status records from the headless host";

    host.terminate();  // SIGTERM
    const bool ended = host.waitForFinished(15000);
    if (!ended) host.kill();
    const std::string output = host.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(host.exitCode(), 0) << output;

    const std::vector<LogLine> lines = ReadLogLines(folder->path + "/ErrorLogs/TarnHostApp.Log.Log");
    EXPECT_GE(FindLine(lines, "Headless: \"TarnHost\" No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on "
                              "main menu answered OK"),
              0);
    EXPECT_GE(FindLine(lines, "-----END CloseProgram-----"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder->Config("LastSetup.last")));
    EXPECT_EQ(ReadText(folder->Config("HostConfig.cfg")), "[Common Area]\r\nNum Bitsyncs=0\r\ngComVia232=NO\r\n");

    std::vector<std::vector<uint8_t>> recorded;
    for (const std::string& file : RecordingFileNames(folder->path + "/Recordings")) {
        const RecordingContents contents = ReadRecordingFile(folder->path + "/Recordings/" + file);
        EXPECT_EQ(contents.end, RecordingReader::Result::End) << file << ": " << contents.problem;
        for (const RecordedDatagram& d : contents.datagrams) {
            EXPECT_EQ(d.datagram.destination.port, folder->statusPort);
            recorded.push_back(d.datagram.payload);
        }
    }
    ASSERT_GE(recorded.size(), received.size());
    for (const auto& record : received) {
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), record), recorded.end()) << "a record sent is recorded";
    }
    // In the order they were sent (a record sent again while the host was held repeats its number).
    for (size_t n = 1; n < recorded.size(); ++n) {
        NetStatusBuffer before{}, after{};
        std::copy_n(recorded[n - 1].begin(), kNetStatusSize, before.begin());
        std::copy_n(recorded[n].begin(), kNetStatusSize, after.begin());
        EXPECT_GE(DecodeNetStatus(after).sequenceNumber, DecodeNetStatus(before).sequenceNumber) << n;
    }
}

}  // namespace
