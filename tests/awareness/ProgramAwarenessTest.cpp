// A program's awareness on a fake clock: hosts going stale and live again, the alarms they raise
// with their horn, operator actions, a host list that changes, the host's own silent cards, and
// the journal lines all of it leaves.
#include "Common/alarms/AlarmLimitsFile.h"
#include "Common/awareness/ProgramAwareness.h"
#include "Common/journal/JournalIdentity.h"
#include "VexLibs/VexTimeUnit.h"
#include "tests/support/JournalLines.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarntest;

namespace {

constexpr int64_t kUtcStart = 1'765'000'000'000;  // 2025-12-06T05:46:40Z

class ProgramAwarenessTest : public ::testing::Test {
protected:
    void SetUp() override { folder = std::make_unique<TestFolder>(); }
    void TearDown() override {
        awareness.reset();
        folder.reset();
    }

    void Make(bool remote, bool alarmsOn = true, bool journalOn = true) {
        AwarenessSetup setup;
        setup.remote = remote;
        setup.program = remote ? "TarnRemote" : "TarnHost";
        setup.ownAddress = "127.0.0.1";
        setup.limitsPath = AlarmLimitsPath();
        setup.journalFolder = folder->path + "/Journal";
        setup.alarmsOn = alarmsOn;
        setup.journalOn = journalOn;
        awareness = std::make_unique<ProgramAwareness>(
            setup, [this] { ++sounds; },
            AwarenessClocks{[this] { return steadyMs; }, [this] { return kUtcStart + steadyMs; }});
        awareness->Start();
    }
    void Advance(int64_t ms) { steadyMs += ms; }
    // Every tick of the remote for ms, every 250 ms.
    void RemoteTicks(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 250) {
            Advance(250);
            awareness->CheckHosts([](int) { return AlarmInputs{}; });
        }
    }
    // The events of the journal, in order, each as "event host".
    std::vector<std::string> JournalEvents() const { return JournalEventsIn(JournalText()); }
    std::string JournalText() const { return ReadText(folder->path + "/Journal/2025-12-06.jsonl"); }

    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<ProgramAwareness> awareness;
    int64_t steadyMs = 10'000;
    int sounds = 0;
};

TEST_F(ProgramAwarenessTest, ASilentHostGoesStaleRaisesItsAlarmAndComesBack) {
    Make(true);
    awareness->SetHosts({"127.0.0.2", "127.0.0.3"});
    awareness->RecordReceived(0, 1);
    EXPECT_EQ(awareness->HostState(0), LinkState::Live);
    EXPECT_EQ(awareness->HostState(1), LinkState::NeverHeard);
    EXPECT_EQ(awareness->NoDataText(0), "");
    EXPECT_EQ(awareness->NoDataText(1), "NO DATA");

    // Four records missed: stale at the tick past 1 s; the alarm after its 2 s persistence.
    RemoteTicks(1000);
    EXPECT_EQ(awareness->HostState(0), LinkState::Live);
    RemoteTicks(250);
    EXPECT_EQ(awareness->HostState(0), LinkState::Stale);
    EXPECT_EQ(awareness->NoDataText(0), "NO DATA 1 s");
    EXPECT_EQ(sounds, 0);
    RemoteTicks(2000);
    ASSERT_EQ(awareness->Listed().size(), 1u) << "a host never heard raises nothing";
    const AlarmView stale = awareness->Listed()[0];
    EXPECT_EQ(stale.id, (AlarmId{0, -1, AlarmKind::HostStale}));
    EXPECT_EQ(stale.state, AlarmState::ActiveUnacknowledged);
    EXPECT_EQ(awareness->PositionName(0), "Host 1  127.0.0.2");
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(awareness->ActiveCount(), 1);

    // The first record back ends the stale state at once; the alarm clears after its
    // persistence and latches until acknowledged.
    awareness->RecordReceived(0, 14);
    EXPECT_EQ(awareness->HostState(0), LinkState::Live);
    EXPECT_EQ(awareness->NoDataText(0), "");
    for (int n = 0; n < 12; ++n) {
        Advance(250);
        awareness->RecordReceived(0, 15 + static_cast<uint32_t>(n));
        awareness->CheckHosts([](int) { return AlarmInputs{}; });
    }
    ASSERT_EQ(awareness->Listed().size(), 1u);
    EXPECT_EQ(awareness->Listed()[0].state, AlarmState::ClearedUnacknowledged);
    awareness->Acknowledge({stale.id}, "antenna moved");
    EXPECT_TRUE(awareness->Listed().empty());

    EXPECT_EQ(JournalEvents(), (std::vector<std::string>{"host.live 127.0.0.2", "host.stale 127.0.0.2",
                                                         "alarm.raise 127.0.0.2", "host.live 127.0.0.2",
                                                         "alarm.clear 127.0.0.2", "alarm.ack 127.0.0.2"}));
    const std::string journal = JournalText();
    EXPECT_NE(journal.find("\"comment\":\"antenna moved\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"user\":\"" + CurrentLoginName() + "\""), std::string::npos) << journal;
}

TEST_F(ProgramAwarenessTest, AHostThatLeavesTheListTakesItsAlarmsAndItsLinkAlong) {
    Make(true);
    awareness->SetHosts({"127.0.0.2"});
    awareness->RecordReceived(0, 1);
    RemoteTicks(3500);
    ASSERT_EQ(awareness->Listed().size(), 1u);

    // Another host in the same position starts never heard, and the former host's alarm goes.
    awareness->SetHosts({"127.0.0.9"});
    EXPECT_TRUE(awareness->Listed().empty());
    EXPECT_EQ(awareness->HostState(0), LinkState::NeverHeard);
    RemoteTicks(3500);
    EXPECT_TRUE(awareness->Listed().empty());
    // The same list again changes nothing; a record of position 1 (not listed) is not taken.
    awareness->SetHosts({"127.0.0.9"});
    awareness->RecordReceived(1, 1);
    EXPECT_EQ(awareness->HostState(1), LinkState::NeverHeard);
    const std::vector<std::string> events = JournalEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], "alarm.clear 127.0.0.2");
    EXPECT_NE(JournalText().find("\"replaced\":true"), std::string::npos);
}

TEST_F(ProgramAwarenessTest, TheHostsSilentCardRaisesCardErrorAndSaysSinceWhen) {
    Make(false);
    AlarmInputs inputs;
    inputs.bitsyncCount = 2;
    for (auto& entry : inputs.entries) entry.state = kStateLock;
    const auto tick = [&](int slot, bool answered) {
        Advance(250);
        awareness->PollResult(slot, answered);
        awareness->LookAtOwnBox(inputs);
    };
    tick(0, true);
    tick(1, false);
    const int64_t silentSinceUtc = kUtcStart + steadyMs;
    EXPECT_TRUE(awareness->Cards().Silent(1));
    EXPECT_EQ(awareness->SilentCardsText(),
              "Bitsync 2 NOT ANSWERING since " + UtcStampText(silentSinceUtc).substr(11, 8) + " UTC");
    for (int n = 0; n < 12; ++n) tick(n % 2, n % 2 == 0);
    ASSERT_EQ(awareness->Listed().size(), 1u);
    EXPECT_EQ(awareness->Listed()[0].id, (AlarmId{kOwnBox, 1, AlarmKind::CardError}));
    EXPECT_EQ(awareness->PositionName(kOwnBox), "");
    EXPECT_EQ(sounds, 1);
    // Silence holds until the next new alarm.
    awareness->Silence();
    EXPECT_TRUE(awareness->Silenced());

    // Answering again ends the silence; a slot no longer polled is forgotten.
    tick(1, true);
    EXPECT_EQ(awareness->SilentCardsText(), "");
    tick(0, false);
    awareness->ForgetCard(0);
    EXPECT_FALSE(awareness->Cards().Silent(0));
}

TEST_F(ProgramAwarenessTest, SwitchedOffAlarmsRaiseNothingAndASwitchedOffJournalWritesNothing) {
    Make(true, false, false);
    awareness->SetHosts({"127.0.0.2"});
    awareness->RecordReceived(0, 1);
    RemoteTicks(5000);
    EXPECT_EQ(awareness->HostState(0), LinkState::Stale) << "the link is followed all the same";
    EXPECT_TRUE(awareness->Listed().empty());
    EXPECT_EQ(sounds, 0);
    EXPECT_FALSE(std::filesystem::exists(folder->path + "/Journal"));
}

TEST_F(ProgramAwarenessTest, SavedLimitsHoldAtOnceAndAtTheNextStart) {
    Make(true);
    AlarmLimits limits = awareness->Limits();
    limits.At(4, -1, AlarmKind::HostStale).persistenceS = 0;
    limits.At(2, 3, AlarmKind::EsNoLow).limit = 7.5;
    ASSERT_TRUE(awareness->SaveLimits(limits));
    EXPECT_EQ(awareness->Limits(), limits);
    Make(true);
    EXPECT_EQ(awareness->Limits().Get(4, -1, AlarmKind::HostStale).persistenceS, 0);
    EXPECT_EQ(awareness->Limits().Get(2, 3, AlarmKind::EsNoLow).limit, 7.5);
}

}  // namespace
