// The alarm state machine as scripts of looks and operator actions against a hand-driven clock
// (persistence, hysteresis, latching, acknowledge, shelving and its ends, clear while shelved,
// values not measured), the reading of every kind's condition, and what a flood of bad or noisy
// records can and cannot do.
#include "Common/alarms/AlarmSet.h"
#include "tests/alarms/AlarmTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using alarmtest::At;
using alarmtest::GoodBox;
using alarmtest::Of;

// Feeds an AlarmSet looks built from GoodBox, each with a time chosen by the test, and compares
// the returned events and the viewed state with what is expected. Scripts run many steps against
// one set to check timing and operator actions; the reading table uses persistence 0, so a single
// look shows how each kind judges its input. The remaining tests send noise, full floods, changed
// hosts and invalid identifiers through the same calls. Times go forward within each set, since
// persistence and shelving count from earlier looks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kHost = "192.168.1.20";
// The alarm that the scripts view and act on. Its slot 0 must match the entries[0] that RunScript
// changes.
const AlarmId kEsNo{kOwnBox, 0, AlarmKind::EsNoLow};
const AlarmOperator kOps{"ops", "console-2", "seen"};

// ---------------------------------------------------------------------------------------------
// Scripts: the Es/No low alarm of bitsync 1 (limit 5 dB, dead band 1 dB, persistence 2 s, the
// end of a pass after 120 s without lock).

enum class Do { Look, NoLock, NotCurrent, Ack, Shelve, Unshelve };

// One action and what must hold right after it. The state is checked even on steps that expect no
// event, so a silent change is caught as well.
struct Step {
    double t;
    Do what;
    // Used by looks; operator steps leave it 0, which has no effect because they do not evaluate.
    double esno;
    // Used by shelving steps alone; the others carry Minutes15 as a filler.
    ShelveFor how;
    const char* state;   // "normal", "active", "acked", "cleared", with " shelved"
    const char* events;  // the alarm's events: raise, clear, ack, shelve, unshelve(reason); "!" = sounds
};

// Leaving out the events means that the look must give none. Persistence needs 2 s of looks in a
// row on the same side: 4.0 dB at 3 s and 4.9 s is not yet enough, at 5 s it raises. A look in the
// dead band, such as 5.5 dB at 2.5 s, makes the count start over.
Step Look(double t, double esno, const char* state, const char* events = "") {
    return {t, Do::Look, esno, ShelveFor::Minutes15, state, events};
}
// Es/No is 12 here, so no raise can come from the value itself. The end of a pass is counted from
// the first look without lock, not from the last with it: lock at 50 s, none from 60 s, so the
// shelving ends at 180 s and not at 170 s.
Step NoLock(double t, const char* state, const char* events = "") {
    return {t, Do::NoLock, 12, ShelveFor::Minutes15, state, events};
}
// Such a look must neither change the alarm nor count as time towards a change. With 7.0 dB not
// current from 3 s to 30 s the alarm stays active, and the clear takes 2 s of current looks, from
// 32 s to 34 s.
Step NotCurrent(double t, double esno, const char* state, const char* events = "") {
    return {t, Do::NotCurrent, esno, ShelveFor::Minutes15, state, events};
}
// The events have no default, because an acknowledgement can come to nothing: a second one, or one
// on a normal alarm, must return no event.
Step Ack(double t, const char* state, const char* events) {
    return {t, Do::Ack, 0, ShelveFor::Minutes15, state, events};
}
// Shelved at 3 s, 15 minutes end at 903 s, one hour at 3603 s, and a pass that does not end is cut
// off after 12 hours, at 43203 s. An alarm still active then comes back unacknowledged and sounds,
// even if it had been acknowledged; one that cleared in the meantime goes straight to normal
// without a sound.
Step Shelve(double t, ShelveFor how, const char* state) { return {t, Do::Shelve, 0, how, state, "shelve"}; }
// Unshelving by hand an alarm that is not shelved gives no event. An alarm raised in silence while
// shelved sounds at this point.
Step Unshelve(double t, const char* state, const char* events) {
    return {t, Do::Unshelve, 0, ShelveFor::Minutes15, state, events};
}

// Joins the events with spaces in the order they came, so a script can check type, order and sound
// in one comparison. No events give the empty text that quiet steps expect.
std::string Describe(const std::vector<AlarmEvent>& events) {
    std::string text;
    for (const AlarmEvent& event : events) {
        if (!text.empty()) text += ' ';
        switch (event.type) {
        case AlarmEventType::Raise: text += "raise"; break;
        case AlarmEventType::Clear: text += "clear"; break;
        case AlarmEventType::Acknowledge: text += "ack"; break;
        case AlarmEventType::Shelve: text += "shelve"; break;
        case AlarmEventType::Unshelve: text += std::string("unshelve(") + UnshelveReasonText(event.reason) + ")"; break;
        }
        // The mark depends on the flag and not on the type: a raise while shelved lacks it, and an
        // unshelving that brings back an active alarm has it.
        if (event.newAlarm) text += '!';
    }
    return text;
}

// The shelving is separate from the four states, so each of them can carry the suffix. An alarm
// the set does not know reads "none", which no script expects.
std::string StateOf(const std::optional<AlarmView>& view) {
    if (!view) return "none";
    static const std::map<AlarmState, std::string> names = {{AlarmState::Normal, "normal"},
                                                            {AlarmState::ActiveUnacknowledged, "active"},
                                                            {AlarmState::ActiveAcknowledged, "acked"},
                                                            {AlarmState::ClearedUnacknowledged, "cleared"}};
    // at() throws on a state that is not in the map, so a new state would fail here instead of
    // passing under a wrong name.
    return names.at(view->state) + (view->shelved ? " shelved" : "");
}

void RunScript(const std::vector<Step>& script) {
    // One set lives through the whole script with its default limits; each step depends on those
    // before it.
    AlarmSet alarms;
    for (const Step& step : script) {
        SCOPED_TRACE("at " + std::to_string(step.t) + " s");
        std::vector<AlarmEvent> events;
        // Built afresh for each step, so a lost lock or stale readout does not carry over into the
        // next look.
        AlarmInputs inputs = GoodBox();
        inputs.entries[0].status.esno = step.esno;
        const auto add = [&events](const std::optional<AlarmEvent>& event) {
            if (event) events.push_back(*event);
        };
        switch (step.what) {
        // The cases fall through on purpose. NoLock sets the search state, then passes the next
        // line, where its condition is true and the readouts stay current, and is evaluated like a
        // Look. NotCurrent enters one line lower and sets the flag to false.
        case Do::NoLock: inputs.entries[0].state = kStateSearch; [[fallthrough]];
        case Do::NotCurrent: inputs.readoutsCurrent[0] = step.what != Do::NotCurrent; [[fallthrough]];
        case Do::Look: events = alarms.Evaluate(kOwnBox, kHost, inputs, At(step.t)); break;
        case Do::Ack: add(alarms.Acknowledge(kEsNo, kOps, At(step.t))); break;
        case Do::Shelve: add(alarms.Shelve(kEsNo, step.how, kOps, At(step.t))); break;
        case Do::Unshelve: add(alarms.Unshelve(kEsNo, kOps, At(step.t))); break;
        }
        // Filtered to the one kind, since looks without lock can also raise the lock-lost alarm,
        // which the scripts do not follow.
        EXPECT_EQ(Describe(Of(events, AlarmKind::EsNoLow)), step.events);
        EXPECT_EQ(StateOf(alarms.View(kEsNo)), step.state);
    }
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this through the parameter's own namespace and prints the script's name in
// place of its raw bytes.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

class AlarmScripts : public ::testing::TestWithParam<Script> {};

// Each script runs as a test of its own, so one that fails does not keep the others from running.
TEST_P(AlarmScripts, Run) { RunScript(GetParam().steps); }

// With a limit of 5 and a dead band of 1, the alarm clears from 6.0 dB up. In the second script
// 5.99 dB does nothing, 6.0 dB at 31 s starts the count, 5.5 dB at 32 s stops it, and 6.5 dB from
// 33 s clears at 35 s. The 120 s that end a pass count only after lock has been seen: a shelving
// made between passes lasts through 300 s without lock and ends at 530 s, 120 s after the next
// pass lost lock at 410 s.
const Script kScripts[] = {
    {"a dip shorter than the persistence does not raise",
     {Look(0, 4.0, "normal"), Look(1.9, 4.0, "normal"), Look(2.5, 5.5, "normal"),  // in the dead band: starts anew
      Look(3, 4.0, "normal"), Look(4.9, 4.0, "normal"), Look(5, 4.0, "active", "raise!"), Look(6, 3.0, "active"),
      Look(60, 1.0, "active")}},  // raised once, then waits for its clear
    {"it clears only past the dead band, and only after the persistence",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Look(3, 5.9, "active"), Look(30, 5.99, "active"),
      Look(31, 6.0, "active"), Look(32, 5.5, "active"), Look(33, 6.5, "active"), Look(34.9, 6.5, "active"),
      Look(35, 6.5, "cleared", "clear")}},
    {"a cleared alarm stays until acknowledged",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Look(3, 7.0, "active"),
      Look(5, 7.0, "cleared", "clear"), Look(600, 7.0, "cleared"), Ack(601, "normal", "ack"), Ack(602, "normal", "")}},
    {"acknowledged while active, it goes to normal when it clears",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Ack(3, "acked", "ack"), Ack(4, "acked", ""),
      Look(5, 7.0, "acked"), Look(7, 7.0, "normal", "clear")}},
    {"a cleared alarm that returns is unacknowledged and sounds again",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Look(3, 7.0, "active"),
      Look(5, 7.0, "cleared", "clear"), Look(6, 4.0, "cleared"), Look(8, 4.0, "active", "raise!")}},
    {"shelved for 15 minutes, it comes back active when the time is up",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Shelve(3, ShelveFor::Minutes15, "active shelved"),
      Look(600, 4.0, "active shelved"), Look(902.9, 4.0, "active shelved"),
      Look(903, 4.0, "active", "unshelve(expired)!")}},
    {"acknowledged, shelved and back: it must be acknowledged again",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Ack(2.5, "acked", "ack"),
      Shelve(3, ShelveFor::Hour1, "acked shelved"), Look(3603, 4.0, "active", "unshelve(expired)!")}},
    {"cleared while shelved, it comes back to normal without a sound",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Shelve(3, ShelveFor::Hour1, "active shelved"),
      Look(10, 6.5, "active shelved"), Look(12, 6.5, "cleared shelved", "clear"), Look(3602.9, 6.5, "cleared shelved"),
      Look(3603, 6.5, "normal", "unshelve(expired)")}},
    {"raised while shelved, it sounds only when the operator unshelves it",
     {Look(0, 7.0, "normal"), Shelve(0.5, ShelveFor::Hour1, "normal shelved"), Look(1, 4.0, "normal shelved"),
      Look(3, 4.0, "active shelved", "raise"), Unshelve(10, "active", "unshelve(operator)!"),
      Unshelve(11, "active", "")}},
    {"until the end of the pass: 120 s without lock end it",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Shelve(3, ShelveFor::EndOfPass, "active shelved"),
      Look(4, 4.0, "active shelved"), NoLock(10, "active shelved"),
      NoLock(12, "cleared shelved", "clear"),  // Es/No means nothing without lock
      Look(50, 7.0, "cleared shelved"),        // lock again: the pass goes on
      NoLock(60, "cleared shelved"), NoLock(179.9, "cleared shelved"), NoLock(180, "normal", "unshelve(end of pass)")}},
    {"shelved between passes, it lasts through the next pass",
     {NoLock(0, "normal"), Shelve(1, ShelveFor::EndOfPass, "normal shelved"), NoLock(300, "normal shelved"),
      Look(400, 4.0, "normal shelved"), Look(402, 4.0, "active shelved", "raise"), NoLock(410, "active shelved"),
      NoLock(412, "cleared shelved", "clear"), NoLock(529.9, "cleared shelved"),
      NoLock(530, "normal", "unshelve(end of pass)")}},
    {"until the end of a pass that never ends: 12 hours at most",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), Shelve(3, ShelveFor::EndOfPass, "active shelved"),
      Look(43202.9, 4.0, "active shelved"), Look(43203, 4.0, "active", "unshelve(expired)!")}},
    {"a value not measured neither raises nor clears, and starts the persistence anew",
     {Look(0, 4.0, "normal"), Look(1, kNaN, "normal"), Look(2, 4.0, "normal"), Look(3, kInf, "normal"),
      Look(4, 4.0, "normal"), Look(5, -kInf, "normal"), Look(6, 4.0, "normal"), Look(8, 4.0, "active", "raise!"),
      Look(9, kNaN, "active"), Look(60, kNaN, "active"), Look(61, 7.0, "active"), Look(63, 7.0, "cleared", "clear")}},
    {"readouts that are not current hold the alarm as it is",
     {Look(0, 4.0, "normal"), Look(2, 4.0, "active", "raise!"), NotCurrent(3, 7.0, "active"),
      NotCurrent(30, 7.0, "active"), NotCurrent(31, 1.0, "active"), Look(32, 7.0, "active"),
      Look(34, 7.0, "cleared", "clear"), NotCurrent(35, 1.0, "cleared"), NotCurrent(40, 1.0, "cleared")}},
};

INSTANTIATE_TEST_SUITE_P(EsNoLow, AlarmScripts, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             // GoogleTest takes letters, digits and underscores in a test name,
                             // and the names must differ after this reduction too. "until the end
                             // of the pass: 120 s ..." becomes
                             // "until_the_end_of_the_pass_120_s_...".
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // Other characters are dropped without leaving a gap, so a comma
                                 // or colon before a space does not give two underscores.
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
                                     name += *c;
                                 } else if (*c == ' ' && !name.empty() && name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// What each kind reads from a look (persistence 0, so one look decides)

using Change = std::function<void(AlarmInputs&)>;

// The look that raises the kind on bitsync 1 of a good box.
void Raise(AlarmKind kind, AlarmInputs& in) {
    // Slot 0, the bitsync whose alarm the reading test views.
    bitsyncentrystruct& e = in.entries[0];
    switch (kind) {
    case AlarmKind::EsNoLow: e.status.esno = 1; break;
    // The good box has counted a million clocks, so this is an error rate of 1e-3 against a limit
    // of 1e-5.
    case AlarmKind::BerHigh: e.status.errorcount = 1000; break;
    case AlarmKind::OffsetFrequency: e.status.offsetfrequency = -5000; break;
    case AlarmKind::SignalVoltageLow: e.status.signalvoltage = 0.01; break;
    case AlarmKind::BitsyncLockLost: e.state = kStateSearch; break;
    // This raises because the good box is in lock with FSP mode on; with either missing, the same
    // value clears.
    case AlarmKind::FrameSyncLockLost: e.status.framesynclocked = 0; break;
    case AlarmKind::CardError: e.state = kStateError; break;
    // The one kind that is judged by the link and not by the bitsync's entry.
    case AlarmKind::HostStale: in.link = LinkState::Stale; break;
    }
}

struct ReadingCase {
    AlarmKind kind;
    const char* name;
    // Applied to a new good look, not on top of the one that raised the alarm.
    Change change;
    char reading;  // 'R' raises, 'C' clears, '-' leaves the alarm as it is
};

// e: bitsync 1's entry; in: the whole look.
#define ENTRY(body)                            \
    [](AlarmInputs& in) {                      \
        bitsyncentrystruct& e = in.entries[0]; \
        (void)e;                               \
        body;                                  \
    }

// Where a value cannot be known (not finite, not current, a silent or failed card, a stale host)
// the alarm is held; where it has no meaning (no lock, the mode off, not installed) it clears.
// Signal voltage is judged without lock too. Error rates come from a million clocks: 100 errors
// are 1e-4 and raise, 10 are exactly the limit and hold, 3 are more than half a decade under it
// and clear. For the offset band of -1000 to 1000 with a dead band of 50, -960 holds and -950
// clears.
const ReadingCase kReadings[] = {
    {AlarmKind::EsNoLow, "just below", ENTRY(e.status.esno = 4.99), 'R'},
    {AlarmKind::EsNoLow, "at the limit", ENTRY(e.status.esno = 5.0), '-'},
    {AlarmKind::EsNoLow, "limit and dead band", ENTRY(e.status.esno = 6.0), 'C'},
    {AlarmKind::EsNoLow, "lock without quality", ENTRY(e.state = kStateLockNoQuality; e.status.esno = 1), 'R'},
    {AlarmKind::EsNoLow, "no lock", ENTRY(e.state = kStateSearch; e.status.esno = 1), 'C'},
    {AlarmKind::EsNoLow, "NaN", ENTRY(e.status.esno = kNaN), '-'},
    {AlarmKind::EsNoLow, "minus infinity", ENTRY(e.status.esno = -kInf), '-'},
    {AlarmKind::EsNoLow, "not current", ENTRY(e.status.esno = 1; in.readoutsCurrent[0] = false), '-'},
    {AlarmKind::EsNoLow, "card ERROR", ENTRY(e.state = kStateError; e.status.esno = 1), '-'},
    {AlarmKind::EsNoLow, "card not answering", ENTRY(e.status.esno = 1; in.cardSilent[0] = true), '-'},
    {AlarmKind::EsNoLow, "host stale", ENTRY(e.status.esno = 1; in.link = LinkState::Stale), '-'},
    {AlarmKind::EsNoLow, "host never heard", ENTRY(e.status.esno = 1; in.link = LinkState::NeverHeard), '-'},
    {AlarmKind::EsNoLow, "bitsync not installed", ENTRY(e.status.esno = 1; in.bitsyncCount = 0), 'C'},
    {AlarmKind::EsNoLow, "a count past four", ENTRY(e.status.esno = 1; in.bitsyncCount = 1000), 'R'},
    {AlarmKind::EsNoLow, "a negative count", ENTRY(e.status.esno = 1; in.bitsyncCount = -3), 'C'},
    {AlarmKind::BerHigh, "1e-4", ENTRY(e.status.errorcount = 100), 'R'},
    {AlarmKind::BerHigh, "at the limit", ENTRY(e.status.errorcount = 10), '-'},
    {AlarmKind::BerHigh, "half a decade under", ENTRY(e.status.errorcount = 3), 'C'},
    {AlarmKind::BerHigh, "more errors than clocks", ENTRY(e.status.errorcount = 5; e.status.clockcount = 1), 'R'},
    {AlarmKind::BerHigh, "no clocks counted", ENTRY(e.status.errorcount = 5; e.status.clockcount = 0), '-'},
    {AlarmKind::BerHigh, "BER testing off", ENTRY(e.status.errorcount = 100; e.setup.BerTestingEnabled = false), 'C'},
    {AlarmKind::BerHigh, "PRN not locked", ENTRY(e.status.errorcount = 100; e.status.prnlocked = 1), 'C'},
    {AlarmKind::BerHigh, "no lock", ENTRY(e.status.errorcount = 100; e.state = kStateNoClkNoSig), 'C'},
    {AlarmKind::OffsetFrequency, "under the band", ENTRY(e.status.offsetfrequency = -1000.5), 'R'},
    {AlarmKind::OffsetFrequency, "over the band", ENTRY(e.status.offsetfrequency = 1000.5), 'R'},
    {AlarmKind::OffsetFrequency, "low dead band", ENTRY(e.status.offsetfrequency = -960), '-'},
    {AlarmKind::OffsetFrequency, "high dead band", ENTRY(e.status.offsetfrequency = 955), '-'},
    {AlarmKind::OffsetFrequency, "past the low dead band", ENTRY(e.status.offsetfrequency = -950), 'C'},
    {AlarmKind::OffsetFrequency, "no lock", ENTRY(e.status.offsetfrequency = 1e9; e.state = kStateSearch), 'C'},
    {AlarmKind::OffsetFrequency, "absurd", ENTRY(e.status.offsetfrequency = 1e300), 'R'},
    {AlarmKind::SignalVoltageLow, "below", ENTRY(e.status.signalvoltage = 0.19), 'R'},
    {AlarmKind::SignalVoltageLow, "in the dead band", ENTRY(e.status.signalvoltage = 0.24), '-'},
    {AlarmKind::SignalVoltageLow, "past it", ENTRY(e.status.signalvoltage = 0.25), 'C'},
    {AlarmKind::SignalVoltageLow, "without lock too", ENTRY(e.status.signalvoltage = 0.1; e.state = kStateSearch), 'R'},
    {AlarmKind::BitsyncLockLost, "NOCLK_NOSIG", ENTRY(e.state = kStateNoClkNoSig), 'R'},
    {AlarmKind::BitsyncLockLost, "SEARCH", ENTRY(e.state = kStateSearch), 'R'},
    {AlarmKind::BitsyncLockLost, "LOCK", ENTRY(e.state = kStateLock), 'C'},
    {AlarmKind::BitsyncLockLost, "LOCK (3)", ENTRY(e.state = 3), 'C'},
    {AlarmKind::BitsyncLockLost, "LOCK without quality", ENTRY(e.state = kStateLockNoQuality), 'C'},
    {AlarmKind::BitsyncLockLost, "ERROR", ENTRY(e.state = kStateError), '-'},
    {AlarmKind::BitsyncLockLost, "DOES NOT EXIST", ENTRY(e.state = kStateDoesNotExist), '-'},
    {AlarmKind::BitsyncLockLost, "a state outside the table", ENTRY(e.state = -7), '-'},
    {AlarmKind::BitsyncLockLost, "card not answering", ENTRY(e.state = kStateSearch; in.cardSilent[0] = true), '-'},
    {AlarmKind::FrameSyncLockLost, "frame sync searching", ENTRY(e.status.framesynclocked = 0), 'R'},
    {AlarmKind::FrameSyncLockLost, "frame sync locked", ENTRY(e.status.framesynclocked = 1), 'C'},
    {AlarmKind::FrameSyncLockLost, "FSP mode off", ENTRY(e.status.framesynclocked = 0; e.setup.UsingFsp = false), 'C'},
    {AlarmKind::FrameSyncLockLost, "no bitsync lock", ENTRY(e.status.framesynclocked = 0; e.state = kStateSearch), 'C'},
    {AlarmKind::FrameSyncLockLost, "card ERROR", ENTRY(e.status.framesynclocked = 0; e.state = kStateError), '-'},
    {AlarmKind::CardError, "ERROR", ENTRY(e.state = kStateError), 'R'},
    {AlarmKind::CardError, "DOES NOT EXIST on an installed slot", ENTRY(e.state = kStateDoesNotExist), 'R'},
    {AlarmKind::CardError, "a state outside the table", ENTRY(e.state = 99), 'R'},
    {AlarmKind::CardError, "LOCK shown but the polls fail", ENTRY(in.cardSilent[0] = true), 'R'},
    {AlarmKind::CardError, "SEARCH", ENTRY(e.state = kStateSearch), 'C'},
    {AlarmKind::CardError, "LOCK", ENTRY(e.state = kStateLock), 'C'},
    {AlarmKind::CardError, "host stale", ENTRY(e.state = kStateLock; in.link = LinkState::Stale), '-'},
    {AlarmKind::HostStale, "stale", ENTRY(in.link = LinkState::Stale), 'R'},
    {AlarmKind::HostStale, "live", ENTRY(in.link = LinkState::Live), 'C'},
    {AlarmKind::HostStale, "never heard", ENTRY(in.link = LinkState::NeverHeard), 'C'},
};

TEST(AlarmReadings, EachKindReadsItsCondition) {
    for (const ReadingCase& c : kReadings) {
        SCOPED_TRACE(std::string(AlarmKindInfoOf(c.kind).key) + ": " + c.name);
        // Bitsync alarms on the host's own box; "host stale" on a remote's host position.
        const int position = c.kind == AlarmKind::HostStale ? 3 : kOwnBox;
        // A host's stale alarm has no bitsync, which slot -1 stands for.
        const AlarmId id{position, c.kind == AlarmKind::HostStale ? -1 : 0, c.kind};
        // Both starting points are needed: from normal alone, "clears" and "leaves as it is" would
        // look the same, and from active alone, "raises" and "leaves as it is" would.
        for (const bool activeBefore : {false, true}) {
            AlarmSet alarms(alarmtest::WithPersistence(0));
            AlarmInputs look = GoodBox();
            // A first good look makes the alarm known to the set, so that View returns a value in
            // the checks below.
            alarms.Evaluate(position, kHost, look, At(0));
            if (activeBefore) {
                Raise(c.kind, look);
                alarms.Evaluate(position, kHost, look, At(1));
                // Without this check, a raising look that failed to raise would make the run from
                // active a second run from normal.
                ASSERT_TRUE(AlarmActive(alarms.View(id)->state)) << "the kind's raising look";
            }
            // Starts again from a good box, so the value that raised the alarm does not mix with
            // the row's own change.
            look = GoodBox();
            c.change(look);
            alarms.Evaluate(position, kHost, look, At(2));
            const bool activeAfter = AlarmActive(alarms.View(id)->state);
            // '-' expects the state from before: active stays active and normal stays normal. 'C'
            // makes both parts false.
            const bool expected = c.reading == 'R' || (c.reading == '-' && activeBefore);
            EXPECT_EQ(activeAfter, expected) << (activeBefore ? "from active" : "from normal");
        }
    }
}

TEST(AlarmReadings, ASwitchedOffKindClears) {
    AlarmLimits limits = alarmtest::WithPersistence(0);
    AlarmSet alarms(limits);
    AlarmInputs look = GoodBox();
    look.entries[0].status.esno = 1;
    alarms.Evaluate(kOwnBox, kHost, look, At(0));
    ASSERT_TRUE(AlarmActive(alarms.View(kEsNo)->state));
    // Changes the test's own limits; the set is told through SetLimits, and the alarm stays active
    // until the next look.
    limits.At(kOwnBox, 0, AlarmKind::EsNoLow).enabled = false;
    alarms.SetLimits(limits);
    // The look still has 1 dB, under the limit, so the clear can come only from the kind being
    // off. With persistence 0 it comes at once.
    const std::vector<AlarmEvent> events = alarms.Evaluate(kOwnBox, kHost, look, At(1));
    EXPECT_EQ(Describe(Of(events, AlarmKind::EsNoLow)), "clear");
}

TEST(AlarmReadings, TheOwnBoxHasNoStaleAlarm) {
    AlarmSet alarms(alarmtest::WithPersistence(0));
    AlarmInputs look = GoodBox();
    look.link = LinkState::Stale;
    EXPECT_TRUE(Of(alarms.Evaluate(kOwnBox, kHost, look, At(0)), AlarmKind::HostStale).empty());
    // Not merely inactive: on the own box the alarm does not exist, so there is nothing to view,
    // acknowledge or shelve.
    EXPECT_FALSE(alarms.View({kOwnBox, -1, AlarmKind::HostStale}).has_value());
}

// ---------------------------------------------------------------------------------------------
// Floods and noise

TEST(AlarmNoise, AnEsNoHoveringAtItsLimitRaisesOnceAndDoesNotFlap) {
    AlarmSet alarms;
    int raises = 0, clears = 0;
    for (int tick = 0; tick < 4 * 600; ++tick) {  // ten minutes of 250 ms ticks
        AlarmInputs look = GoodBox();
        const double t = tick * 0.25;
        // 5 dB, a slow swing of 0.6 dB and a jitter of 0.3 dB from tick to tick.
        look.entries[0].status.esno = 5.0 + 0.6 * std::sin(t / 7.0) + ((tick % 2) != 0 ? 0.3 : -0.3);
        // The value lies between 4.1 and 5.9 dB, so it never reaches the 6 dB that would clear.
        // Near the middle of the swing the jitter crosses 5 dB on each tick and restarts the
        // persistence; once the swing is below -0.3 dB, for about 14 s in each cycle of 44 s, both
        // jitter values are under the limit and the alarm raises.
        for (const AlarmEvent& event : Of(alarms.Evaluate(kOwnBox, kHost, look, At(t)), AlarmKind::EsNoLow)) {
            raises += event.type == AlarmEventType::Raise;
            clears += event.type == AlarmEventType::Clear;
        }
    }
    // Each later dip finds the alarm still active, so it adds no raise.
    EXPECT_EQ(raises, 1);
    EXPECT_EQ(clears, 0);
}

TEST(AlarmNoise, RecordsThatChangeEverythingEveryTimeRaiseNothing) {
    // Count, states and values flip on every record: no condition holds for the persistence.
    AlarmSet alarms;
    // Collects the events of all kinds, so that one unexpected raise anywhere fails the test and
    // is named in its message.
    std::vector<AlarmEvent> all;
    for (int tick = 0; tick < 400; ++tick) {
        AlarmInputs look = GoodBox();
        // Even ticks keep the good box, so a bad condition is seen for one look at a time and the
        // good look 250 ms later starts the 2 s over.
        if (tick % 2 != 0) {
            // Runs through 4, 3, 2, 1 and 0, so bitsyncs also come and go.
            look.bitsyncCount = 4 - tick % 5;
            for (bitsyncentrystruct& e : look.entries) {
                e.state = tick % 7;
                e.status.esno = tick % 3 == 0 ? kNaN : -1e308;
                e.status.offsetfrequency = 1e308;
                e.status.signalvoltage = -kInf;
                e.status.errorcount = 4000000000u;
                e.status.framesynclocked = 0;
            }
        }
        const std::vector<AlarmEvent> events = alarms.Evaluate(2, "10.0.0.9", look, At(tick * 0.25));
        all.insert(all.end(), events.begin(), events.end());
    }
    EXPECT_TRUE(all.empty()) << Describe(all);
    // Also shows that no alarm was entered in the list without an event.
    EXPECT_TRUE(alarms.Listed().empty());
}

TEST(AlarmNoise, EveryAlarmOfEveryHostAtOnceIsTheWholeListAndNoMore) {
    AlarmSet alarms(alarmtest::WithPersistence(0));
    AlarmInputs bad = GoodBox();
    // Lock without quality still counts as lock. A state without lock would clear the Es/No, error
    // rate, offset and frame sync alarms that this test needs.
    for (bitsyncentrystruct& e : bad.entries) e.state = kStateLockNoQuality;
    for (bitsyncentrystruct& e : bad.entries) {
        e.status.esno = 1;
        e.status.errorcount = 1000;
        e.status.offsetfrequency = 5000;
        e.status.signalvoltage = 0;
        e.status.framesynclocked = 0;
    }
    // The fourth card has the same bad values, but its silence keeps them from being judged and
    // raises the card error alarm alone.
    bad.cardSilent = {false, false, false, true};
    // The second round repeats the first, to show that an alarm already raised is not listed
    // twice. The third makes the hosts stale, which adds one alarm each and holds the others where
    // they are.
    for (int round = 0; round < 3; ++round) {
        for (int position = 0; position < 32; ++position) {
            AlarmInputs look = bad;
            look.link = round == 2 ? LinkState::Stale : LinkState::Live;
            // Each position keeps its own address in all rounds; a changed address would count as
            // another host and drop the alarms of the former one.
            alarms.Evaluate(position, "10.0.1." + std::to_string(position), look, At(round));
        }
    }
    // Per host: bitsyncs 1..3 with five alarms each (all but lock lost and card ERROR),
    // bitsync 4 card ERROR only (what a silent card would tell is not known), and host stale;
    // the third round changes nothing but the stale alarms.
    EXPECT_EQ(alarms.Listed().size(), 32u * (3 * 5 + 1 + 1));
}

// ---------------------------------------------------------------------------------------------
// The list

TEST(AlarmList, NewestRaiseFirstAndAPositionTakenByAnotherHostDropsTheFormersAlarms) {
    AlarmSet alarms(alarmtest::WithPersistence(0));
    AlarmInputs lockLost = GoodBox();
    lockLost.entries[1].state = kStateSearch;
    // With persistence 0 this raises at 0 s, before the other host's alarm at 5 s, so the list
    // must not follow the positions.
    alarms.Evaluate(0, "10.0.0.1", lockLost, At(0));
    AlarmInputs lowEsNo = GoodBox();
    lowEsNo.entries[2].status.esno = 2;
    alarms.Evaluate(1, "10.0.0.2", lowEsNo, At(5));
    std::vector<AlarmView> list = alarms.Listed();
    // Fatal, since the checks below index both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, (AlarmId{1, 2, AlarmKind::EsNoLow}));
    EXPECT_EQ(list[0].host, "10.0.0.2");
    // The raise carries the time of the look that raised it.
    EXPECT_EQ(list[0].raisedUtcMs, At(5).utcMs);
    EXPECT_EQ(list[0].value, 2);
    EXPECT_EQ(list[0].limit, 5);
    EXPECT_EQ(list[1].id, (AlarmId{0, 1, AlarmKind::BitsyncLockLost}));

    // The host list changed: position 0 now shows another host.
    const std::vector<AlarmEvent> events = alarms.Evaluate(0, "10.0.0.7", GoodBox(), At(6));
    // The new host's look is a good one, so the one event belongs to the former host: a clear
    // marked as replaced, with the old address.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, AlarmEventType::Clear);
    EXPECT_TRUE(events[0].replaced);
    EXPECT_EQ(events[0].host, "10.0.0.1");
    list = alarms.Listed();
    // The alarm was not acknowledged, and an ordinary clear would have kept it listed until it
    // was. Dropped with its host, it is gone at once.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].host, "10.0.0.2");

    // Forgetting a position gives an event for the alarm it had, so the end of that alarm can be
    // reported too.
    EXPECT_EQ(alarms.Forget(1, At(7)).size(), 1u);
    EXPECT_TRUE(alarms.Listed().empty());
    // The same identifier was valid until Forget; a late acknowledgement from an operator must be
    // harmless.
    EXPECT_FALSE(alarms.Acknowledge({1, 2, AlarmKind::EsNoLow}, kOps, At(8)).has_value());
}

TEST(AlarmList, OperatorActionsOnAlarmsThatDoNotExistChangeNothing) {
    AlarmSet alarms;
    // Each of the others breaks one part: a slot past the last bitsync, a bitsync kind without a
    // slot, positions on either side of the range, a stale alarm on the own box, and a kind
    // outside the list.
    const AlarmId ids[] = {{kOwnBox, 0, AlarmKind::EsNoLow},  // no look yet
                           {kOwnBox, 4, AlarmKind::EsNoLow},    {kOwnBox, -1, AlarmKind::EsNoLow},
                           {32, 0, AlarmKind::EsNoLow},         {-2, 0, AlarmKind::EsNoLow},
                           {kOwnBox, -1, AlarmKind::HostStale}, {0, 0, static_cast<AlarmKind>(200)}};
    // The own box and position 0 are looked at first, so identifiers on these two are refused for
    // their slot or kind and not for want of a look.
    alarms.Evaluate(kOwnBox, kHost, GoodBox(), At(0));
    alarms.Evaluate(0, kHost, GoodBox(), At(0));
    for (const AlarmId& id : ids) {
        // The first identifier exists by now, so it would be shelved; it is tried below on a set
        // that has had no look.
        if (id.position == kOwnBox && id.slot == 0) continue;
        EXPECT_FALSE(alarms.Shelve(id, ShelveFor::Hour1, kOps, At(1)).has_value());
        EXPECT_FALSE(alarms.View(id).has_value());
    }
    AlarmSet fresh;
    // A valid identifier is refused as well until its box has been evaluated once.
    EXPECT_FALSE(fresh.Shelve(ids[0], ShelveFor::Hour1, kOps, At(1)).has_value());
}

TEST(AlarmList, CommentsAndNamesAreBoundedAtACharactersEdge) {
    AlarmSet alarms(alarmtest::WithPersistence(0));
    AlarmInputs look = GoodBox();
    look.entries[0].status.esno = 1;
    alarms.Evaluate(kOwnBox, kHost, look, At(0));
    // One byte of room is left under the bound, so the first byte of the next character would fit
    // and its second would not.
    std::string comment(kAlarmCommentMaxBytes - 1, 'x');
    comment += "\xC3\xA9 and more";  // a two-byte character across the bound
    const std::optional<AlarmEvent> ack = alarms.Acknowledge(kEsNo, {std::string(1000, 'u'), "pc", comment}, At(1));
    ASSERT_TRUE(ack.has_value());
    // The two-byte character is dropped whole. Cutting at the bare byte count would leave half of
    // it, which is not valid UTF-8.
    EXPECT_EQ(ack->by.comment, std::string(kAlarmCommentMaxBytes - 1, 'x'));
    // The name is all one-byte characters, so its cut falls exactly on the bound.
    EXPECT_EQ(ack->by.user.size(), kAlarmNameMaxBytes);
    // The set keeps the shortened comment as well, so the view and the event agree.
    EXPECT_EQ(alarms.View(kEsNo)->acknowledgedBy.comment, ack->by.comment);
}

}  // namespace
