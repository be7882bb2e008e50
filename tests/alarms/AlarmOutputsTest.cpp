// What the alarms give out: the sound of new alarms and its silence, the journal lines of a
// known sequence (an alarm raised, acknowledged, shelved and back; a host gone stale), and the
// default limits against the demonstration's emulated cards.
#include "Common/alarms/AlarmHorn.h"
#include "Common/alarms/AlarmJournal.h"
#include "Common/emu/EmulatedBitsyncCard.h"
#include "Common/journal/JournalWriter.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/alarms/AlarmTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using alarmtest::At;
using alarmtest::GoodBox;

// Drives the alarms' outputs with hand-made times and compares what comes out. The horn test
// passes events and the unacknowledged flag straight to AlarmHorn; the journal test takes an
// AlarmSet through a raise, operator actions and a stale link, writes each returned event and
// compares the whole file. The last test runs emulated cards and the alarm set on clocks that
// advance in step, and counts raises and clears.
AlarmEvent NewAlarm() {
    AlarmEvent event;
    event.newAlarm = true;
    return event;
}

TEST(AlarmHorn, SoundsForNewAlarmsRepeatsUntilAcknowledgedOrSilenced) {
    // One horn goes through all the steps, since each answer depends on when it last sounded and
    // on whether it was silenced.
    AlarmHorn horn;
    const struct {
        int64_t ms;
        bool newAlarm;
        bool anyUnacknowledged;
        bool silence;  // the button, before the look
        bool sounds;
    } steps[] = {
        {0, false, false, false, false},
        {1000, true, true, false, true},  // a new alarm
        {5000, false, true, false, false},
        {11000, false, true, false, true},  // still unacknowledged: again after 10 s
        {12000, false, true, true, false},  // "Silence"
        {40000, false, true, false, false},
        {41000, true, true, false, true},  // the next new alarm ends the silence
        {51000, false, true, false, true},
        {61000, false, false, false, false},  // acknowledged
        {62000, false, true, false, true},    // one comes back from its shelving unacknowledged
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ms);
        if (step.silence) horn.Silence();
        std::vector<AlarmEvent> events;
        if (step.newAlarm) events.push_back(NewAlarm());
        // The sound at 1000 returns at 11000, after 10 s. Silenced at 12000, it is still quiet at
        // 40000 until a new alarm at 41000. At 61000 the 10 s are over but nothing is
        // unacknowledged, so it is quiet; at 62000 the flag alone, with no new alarm, is enough.
        EXPECT_EQ(horn.Take(events, step.anyUnacknowledged, step.ms), step.sounds);
    }
    AlarmEvent shelvedRaise;
    shelvedRaise.shelved = true;
    EXPECT_FALSE(AlarmHorn().Take({shelvedRaise}, false, 0)) << "a shelved alarm never sounds";
}

class AlarmJournalTest : public LogFolderTest {};

TEST_F(AlarmJournalTest, AnAcknowledgedAlarmAndAStaleHostGiveTheseLines) {
    JournalWriter journal(dir_ + "/Journal", "TarnRemote", "10.0.0.5");
    AlarmSet alarms;
    const auto write = [&](const std::vector<AlarmEvent>& events) {
        // A failed ASSERT leaves only this lambda, not the test, so later steps still run. Each
        // line is stamped with its event's time.
        for (const AlarmEvent& event : events) ASSERT_TRUE(journal.Write(AlarmJournalEvent(event), event.utcMs));
    };
    const auto writeOne = [&](const std::optional<AlarmEvent>& event) {
        ASSERT_TRUE(event.has_value());
        write({*event});
    };
    AlarmInputs look = GoodBox();
    look.entries[1].status.esno = 4.25;
    // This look starts the 2 s of persistence and gives no event; the one at 2 s raises. The first
    // line's time, 14:32:07, is that second look.
    write(alarms.Evaluate(7, "10.0.0.9", look, At(0)));
    write(alarms.Evaluate(7, "10.0.0.9", look, At(2)));
    const AlarmId id{7, 1, AlarmKind::EsNoLow};
    // The quotation marks in the comment check that the journal escapes them.
    writeOne(alarms.Acknowledge(id, {"ops", "console-2", "fade at low elevation, \"known\""}, At(3)));
    // One hour from 14:32:09 gives the "until" of 15:32:09. The empty comment is still written.
    writeOne(alarms.Shelve(id, ShelveFor::Hour1, {"ops", "console-2", ""}, At(4)));
    // The alarm was acknowledged before it was shelved, yet it comes back unacknowledged, as the
    // fourth line shows.
    writeOne(alarms.Unshelve(id, {"lead", "console-1", ""}, At(5)));
    look.link = LinkState::Stale;
    write(alarms.Evaluate(7, "10.0.0.9", look, At(6)));
    // Stale since 6 s, raised at 8 s. The Es/No alarm adds no line, because a stale host's
    // readouts leave it as it is; the stale alarm has no bitsync, value or limit to give.
    write(alarms.Evaluate(7, "10.0.0.9", look, At(8)));

    // The whole file is compared, so an extra event or a different key order fails too.
    EXPECT_EQ(vextest::ReadFile(journal.FilePathFor(alarmtest::kNoonMs)),
              R"({"utc":"2024-05-01T14:32:07.000Z","program":"TarnRemote","host":"10.0.0.9","bitsync":2,)"
              R"("event":"alarm.raise","alarm":"EsNoLow","severity":"medium","state":"active unacknowledged",)"
              R"("value":4.25,"limit":5})"
              "\n"
              R"({"utc":"2024-05-01T14:32:08.000Z","program":"TarnRemote","host":"10.0.0.9","bitsync":2,)"
              R"("event":"alarm.ack","alarm":"EsNoLow","severity":"medium","state":"active acknowledged",)"
              R"("comment":"fade at low elevation, \"known\"","user":"ops","pc":"console-2"})"
              "\n"
              R"({"utc":"2024-05-01T14:32:09.000Z","program":"TarnRemote","host":"10.0.0.9","bitsync":2,)"
              R"("event":"alarm.shelve","alarm":"EsNoLow","severity":"medium","state":"active acknowledged",)"
              R"("for":"1 h","until":"2024-05-01T15:32:09.000Z","comment":"","user":"ops","pc":"console-2"})"
              "\n"
              R"({"utc":"2024-05-01T14:32:10.000Z","program":"TarnRemote","host":"10.0.0.9","bitsync":2,)"
              R"("event":"alarm.unshelve","alarm":"EsNoLow","severity":"medium","state":"active unacknowledged",)"
              R"("reason":"operator","user":"lead","pc":"console-1"})"
              "\n"
              R"({"utc":"2024-05-01T14:32:13.000Z","program":"TarnRemote","host":"10.0.0.9",)"
              R"("event":"alarm.raise","alarm":"HostStale","severity":"high","state":"active unacknowledged",)"
              R"("value":null,"limit":null})"
              "\n");
}

// The demonstration box: the four emulated cards' Es/No, offset frequency and signal voltage
// as the host reads them (locked; the cards drop their quality bit under 5 dB).
TEST(AlarmDefaults, TheDemonstrationsWeakCardRaisesEsNoLowAndNothingElseRaises) {
    // The four cards share this clock, which stands still until the loop advances it.
    auto clock = std::make_shared<manualemulatedclock>();
    std::vector<emulatedbitsynccard> cards;
    for (int slot = 0; slot < 4; ++slot) cards.emplace_back(DemoCardProfile(slot), clock);

    AlarmSet alarms;
    std::map<std::pair<int, AlarmKind>, int> raises, clears;
    for (int tick = 0; tick < 4 * 600; ++tick) {  // ten minutes
        AlarmInputs look = GoodBox();
        for (int slot = 0; slot < 4; ++slot) {
            const emulatedbitsynccard& card = cards[static_cast<std::size_t>(slot)];
            bitsyncentrystruct& e = look.entries[static_cast<std::size_t>(slot)];
            e.status.esno = card.EsNoDb();
            e.status.offsetfrequency = card.OffsetFrequencyHz();
            e.status.signalvoltage = card.SignalVolts();
            // Both states count as lock, so the Es/No limit goes on being judged while the card is
            // under 5 dB.
            e.state = e.status.esno >= 5.0 ? kStateLock : kStateLockNoQuality;
            // Without BER testing and FSP mode, the error rate and frame sync kinds have nothing
            // to judge and stay out of the result.
            e.setup.BerTestingEnabled = false;
            e.setup.UsingFsp = false;
        }
        for (const AlarmEvent& event : alarms.Evaluate(kOwnBox, "127.0.0.1", look, At(tick * 0.25))) {
            // No operator acts in this test and nothing is shelved, so what is not a raise is a
            // clear.
            auto& count = event.type == AlarmEventType::Raise ? raises : clears;
            ++count[{event.id.slot, event.id.kind}];
        }
        // Moves the cards by the same 250 ms as the next look's time, keeping the two clocks
        // together.
        clock->AdvanceMs(250);
    }
    const std::pair<int, AlarmKind> weakEsNo{3, AlarmKind::EsNoLow};
    // Its Es/No swings through 5 dB every 37 s: an alarm that comes and goes with each dip.
    EXPECT_GE(raises[weakEsNo], 14);
    // The run may end in the middle of a dip, with the last alarm still active.
    EXPECT_GE(clears[weakEsNo], raises[weakEsNo] - 1);
    // The weak card's entry must go from both maps before they are checked for being empty;
    // looking it up above has created it even where the count was 0.
    raises.erase(weakEsNo);
    clears.erase(weakEsNo);
    EXPECT_TRUE(raises.empty()) << "another alarm raised on the demonstration cards";
    EXPECT_TRUE(clears.empty());
}

}  // namespace
