// The fleet's faults: the fault syntax and the schedule file with the message for each bad line,
// the checks against the fleet, the random lock losses, and a fleet on loopback on a hand-driven
// clock whose status records show each scripted fault in its window and not outside it, with the
// fault log's lines on the records where each start and end first showed.
#include "tests/support/LoopbackSender.h"
#include "tests/support/TarnTestFolder.h"
#include "tools/fleet/FleetFaults.h"
#include "tools/fleet/HostFleet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace tarntest;

namespace {

TEST(FleetFaults, GoodFaultsParse) {
    struct Case {
        const char* text;
        int host, bitsync;
        FleetFaultKind kind;
        double value, start, duration, period;
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"1:2:lock@10+3", 1, 2, FleetFaultKind::Lock, none, 10, 3, 0},
        {"32:*:frame@0+0.5", 32, 0, FleetFaultKind::Frame, none, 0, 0.5, 0},
        {"4:3:esno=2.5@1.25+8/60", 4, 3, FleetFaultKind::EsNo, 2.5, 1.25, 8, 60},
        {"2:1:esno=-3@5+1", 2, 1, FleetFaultKind::EsNo, -3, 5, 1, 0},
        {"3:4:error@7+2", 3, 4, FleetFaultKind::Error, none, 7, 2, 0},
        {"3:1:mute@7+2/10", 3, 1, FleetFaultKind::Mute, none, 7, 2, 10},
        {"5:*:silent@30+12", 5, 0, FleetFaultKind::Silent, none, 30, 12, 0},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto fault = ParseFleetFault(c.text, problem);
        ASSERT_TRUE(fault) << c.text << ": " << problem;
        EXPECT_EQ(fault->host, c.host) << c.text;
        EXPECT_EQ(fault->bitsync, c.bitsync) << c.text;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(std::isnan(fault->value), std::isnan(c.value)) << c.text;
        if (!std::isnan(c.value)) {
            EXPECT_EQ(fault->value, c.value) << c.text;
        }
        EXPECT_EQ(fault->start, c.start) << c.text;
        EXPECT_EQ(fault->duration, c.duration) << c.text;
        EXPECT_EQ(fault->period, c.period) << c.text;
    }
}

TEST(FleetFaults, BadFaultsAreRefusedSayingWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"1:2:lock", "\"1:2:lock\" is not a fault: write HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]"},
        {"1:2:lock@1+2@3",
         "\"1:2:lock@1+2@3\" is not a fault: write HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]"},
        {"1:lock@1+2", "\"1:lock@1+2\" is not a fault: write HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]"},
        {"1:2:3:lock@1+2",
         "\"1:2:3:lock@1+2\" is not a fault: write HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]"},
        {"0:1:lock@1+2", "host \"0\" is not a number from 1 to 32"},
        {"33:1:lock@1+2", "host \"33\" is not a number from 1 to 32"},
        {"x:1:lock@1+2", "host \"x\" is not a number from 1 to 32"},
        {"1:5:lock@1+2", "bitsync \"5\" is not 1 to 4 or *"},
        {"1::lock@1+2", "bitsync \"\" is not 1 to 4 or *"},
        {"1:1:loss@1+2", "kind \"loss\" is not one of lock, frame, esno=DB, error, mute, silent"},
        {"1:1:esno@1+2", "esno needs the value it dips to, in dB: esno=3.5"},
        {"1:1:esno=low@1+2", "Es/No \"low\" is not a number of dB from -20 to 60"},
        {"1:1:esno=61@1+2", "Es/No \"61\" is not a number of dB from -20 to 60"},
        {"1:1:esno=nan@1+2", "Es/No \"nan\" is not a number of dB from -20 to 60"},
        {"1:1:lock=3@1+2", "lock takes no value"},
        {"1:2:silent@1+2", "a silence is the whole host's: write * for the bitsync"},
        {"1:1:lock@10", "no duration: write @START+DURATION, in seconds"},
        {"1:1:lock@-1+2", "start \"-1\" is not a number of seconds from 0 to 86400"},
        {"1:1:lock@soon+2", "start \"soon\" is not a number of seconds from 0 to 86400"},
        {"1:1:lock@1+0", "duration \"0\" is not a number of seconds above 0"},
        {"1:1:lock@1+", "duration \"\" is not a number of seconds above 0"},
        {"1:1:lock@1+2/0", "repeat period \"0\" is not a number of seconds above 0"},
        {"1:1:lock@1+5/5", "repeat period \"5\" is not longer than the duration (the fault would never end)"},
    };
    for (const auto& [text, message] : cases) {
        std::string problem;
        EXPECT_FALSE(ParseFleetFault(text, problem)) << text;
        EXPECT_EQ(problem, message) << text;
    }
}

TEST(FleetFaults, AScheduleNamesItsBadLine) {
    std::vector<FleetFault> faults;
    std::string problem;
    ASSERT_TRUE(
        ParseFleetSchedule("# a pass with a fade\n"
                           "\n"
                           "  1:2:lock@10+3   # the antenna's keyhole\r\n"
                           "2:*:silent@20+5/60\n",
                           "pass.faults", faults, problem))
        << problem;
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].origin, "pass.faults line 3");
    EXPECT_EQ(faults[1].kind, FleetFaultKind::Silent);
    EXPECT_EQ(faults[1].period, 60);

    EXPECT_FALSE(ParseFleetSchedule("1:2:lock@10+3\n\n1:2:lock@10+three\n", "pass.faults", faults, problem));
    EXPECT_EQ(problem, "pass.faults line 3: duration \"three\" is not a number of seconds above 0");

    EXPECT_FALSE(LoadFleetSchedule("/nonexistent/pass.faults", faults, problem));
    EXPECT_EQ(problem, "schedule /nonexistent/pass.faults cannot be read: No such file or directory");
}

// Faults that parse but do not fit the fleet: the message names where the fault was given.
TEST(FleetFaults, FaultsMustFitTheFleet) {
    const FspCards fsp{true, false, true, false};
    const auto check = [&](const std::string& text, int hosts, int bitsyncs, RandomLockLosses random = {}) {
        std::vector<FleetFault> faults;
        std::string problem;
        if (!text.empty()) {
            const auto fault = ParseFleetFault(text, problem);
            EXPECT_TRUE(fault) << problem;
            if (fault) faults.push_back(*fault);
        }
        return CheckFleetFaults(faults, random, hosts, bitsyncs, fsp);
    };
    EXPECT_EQ(check("4:4:lock@1+2", 4, 4), "");
    EXPECT_EQ(check("5:1:lock@1+2", 4, 4), "--fault 5:1:lock@1+2: host 5 is not in the fleet (hosts 1 to 4)");
    EXPECT_EQ(check("1:3:lock@1+2", 4, 2), "--fault 1:3:lock@1+2: bitsync 3 is not installed (bitsyncs 1 to 2)");
    EXPECT_EQ(check("1:*:lock@1+2", 4, 0), "--fault 1:*:lock@1+2: the hosts have no bitsyncs");
    EXPECT_EQ(check("1:*:silent@1+2", 4, 0), "");
    EXPECT_EQ(check("1:3:frame@1+2", 4, 4), "");
    EXPECT_EQ(check("1:*:frame@1+2", 4, 4), "");
    EXPECT_EQ(check("1:2:frame@1+2", 4, 4),
              "--fault 1:2:frame@1+2: bitsync 2 has no FSP option: a frame fault goes on bitsync 1 or 3");
    EXPECT_EQ(check("1:2:frame@1+2", 4, 2),
              "--fault 1:2:frame@1+2: bitsync 2 has no FSP option: a frame fault goes on bitsync 1");
    EXPECT_EQ(check("", 4, 0, {.perSecond = 0.5}), "random lock losses need bitsyncs: the hosts have none");
    EXPECT_EQ(check("", 4, 4, {.perSecond = -1}), "the lock losses per second must be 0 or more");

    FleetOptions options;
    std::string problem;
    options.faults.push_back(*ParseFleetFault("5:1:lock@1+2", problem));
    EXPECT_EQ(CheckFleetOptions(options), "--fault 5:1:lock@1+2: host 5 is not in the fleet (hosts 1 to 4)");
    HostFleet fleet(options);
    std::string error;
    EXPECT_FALSE(fleet.Start(error));
    EXPECT_EQ(error, "--fault 5:1:lock@1+2: host 5 is not in the fleet (hosts 1 to 4)");
}

// Scripted faults are on in their window (and each repeat of it) on the slots they name; a "*"
// frame fault only on the slots with the FSP option; two dips at once show the deeper one.
TEST(FleetFaults, ThePlanSaysWhatIsOnWhen) {
    std::vector<FleetFault> faults;
    std::string problem;
    for (const char* text :
         {"1:2:lock@10+3/20", "2:*:frame@0+1", "2:4:esno=4@5+2", "2:4:esno=1.5@6+2", "1:*:silent@1+1"}) {
        faults.push_back(*ParseFleetFault(text, problem));
    }
    FleetFaultPlan plan(faults, {}, 2, 4, {true, false, true, false});
    const std::pair<double, bool> lockTimes[] = {{9.99, false}, {10, true}, {12.9, true}, {13, false},
                                                 {29.9, false}, {30, true}, {33.5, false}};
    for (const auto& [t, on] : lockTimes) {
        const HostFaultState state = plan.At(0, t);
        EXPECT_EQ(state.On(1, FleetFaultKind::Lock), on) << t;
        EXPECT_FALSE(state.On(0, FleetFaultKind::Lock)) << t;
        EXPECT_FALSE(plan.At(1, t).On(1, FleetFaultKind::Lock)) << t;
    }
    EXPECT_TRUE(plan.At(0, 1.5).silent);
    EXPECT_FALSE(plan.At(0, 2).silent);
    const HostFaultState frame = plan.At(1, 0.5);
    EXPECT_TRUE(frame.On(0, FleetFaultKind::Frame));
    EXPECT_FALSE(frame.On(1, FleetFaultKind::Frame));
    EXPECT_TRUE(frame.On(2, FleetFaultKind::Frame));
    EXPECT_EQ(plan.FspSlots(1), (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(plan.ReadoutSlots(1), (std::array<bool, 4>{false, false, false, true}));
    EXPECT_EQ(plan.At(1, 5.5).esNoDb[3], 4);
    EXPECT_EQ(plan.At(1, 6.5).esNoDb[3], 1.5);
    EXPECT_EQ(plan.At(1, 7.5).esNoDb[3], 1.5);
    EXPECT_FALSE(plan.At(1, 8).On(3, FleetFaultKind::EsNo));
}

// Random lock losses come at the rate asked once the cards have locked, land on every host and
// installed bitsync, and are the same for the same random start.
TEST(FleetFaults, RandomLockLossesAreRepeatable) {
    const auto starts = [](uint32_t randomStart) {
        FleetFaultPlan plan({}, {.perSecond = 0.5, .seconds = 3, .randomStart = randomStart}, 4, 2, {});
        std::vector<std::pair<int, int>> began;  // (tenth of a second, host * 4 + slot)
        std::set<int> places;
        std::map<int, bool> wasOn;
        for (int tenth = 0; tenth < 4000; ++tenth) {
            for (int host = 0; host < 4; ++host) {
                const HostFaultState state = plan.At(host, tenth / 10.0);
                for (int slot = 0; slot < 4; ++slot) {
                    const int place = host * 4 + slot;
                    const bool on = state.On(slot, FleetFaultKind::Lock);
                    if (on && !wasOn[place]) began.emplace_back(tenth, place);
                    wasOn[place] = on;
                    if (on) places.insert(place);
                }
            }
        }
        EXPECT_EQ(places, (std::set<int>{0, 1, 4, 5, 8, 9, 12, 13})) << "every host and installed bitsync, no other";
        return began;
    };
    const auto first = starts(1);
    ASSERT_FALSE(first.empty());
    EXPECT_GE(first.front().first, 30) << "none before 3 s";
    EXPECT_EQ(starts(1), first);
    EXPECT_NE(starts(2), first);
    // 400 s at 0.5 a second: about 200 losses, fewer seen as they overlap on one slot.
    EXPECT_GT(first.size(), 120u);
    EXPECT_LT(first.size(), 230u);
}

// A fleet of two hosts on loopback, ticked by hand on a hand-driven clock (both hosts' ticks every
// quarter second, as the fleet's timers tick them), with one fault of each kind.
class FleetWithFaults : public ::testing::Test {
protected:
    static constexpr double kTick = 0.25;

    struct Sent {
        double t;
        netstatusstruct record;
    };

    void Run(double seconds) {
        options.hosts = 2;
        options.bitsyncs = 4;
        options.statusPort = FreeUdpPort();
        options.commandPort = FreeUdpPort();
        for (const char* text : {"1:1:frame@4+2", "1:2:lock@4+2", "1:3:esno=2.5@4+3", "1:4:error@4+2", "2:1:mute@4+2",
                                 "2:*:silent@8+1.5"}) {
            std::string problem;
            options.faults.push_back(*ParseFleetFault(text, problem));
        }
        LoopbackListener<netstatusstruct> listener(options.statusPort);
        ASSERT_TRUE(listener.Open());
        auto clock = std::make_shared<manualemulatedclock>();
        HostFleet fleet(options, clock);
        fleet.onFaultShown = [this](const FleetFaultEvent& event) { events.push_back(event); };
        std::string error;
        ASSERT_TRUE(fleet.Start(error)) << error;
        std::map<std::pair<std::string, uint32_t>, double> sentAt;
        for (double t = 0; t < seconds; t += kTick) {
            for (int i = 0; i < fleet.HostCount(); ++i) {
                const uint32_t before = fleet.Host(i).Sequence();
                fleet.TickHost(i);
                if (fleet.Host(i).Sequence() != before) sentAt[{fleet.Host(i).AddressText(), before + 1}] = t;
            }
            clock->Advance(kTick);
            for (auto& from : listener.TakeFrom()) {
                const auto sent = sentAt.find({from.address, from.record.sequenceNumber});
                ASSERT_NE(sent, sentAt.end()) << "a record the fleet did not send, from " << from.address;
                records[from.address].push_back({sent->second, from.record});
            }
        }
        mutedCardAnswersAgain = fleet.Host(1).Driver().Answered(0);
    }

    // Every record from settled (start-up lock) on shows the condition exactly in
    // [start, end + lag): from the fault's start it shows once the host has read it (within lag),
    // after its end it may go on showing until the next read.
    void ExpectWindow(const std::string& address, const char* what,
                      const std::function<bool(const netstatusstruct&)>& shows, double start, double end, double lag) {
        int showing = 0;
        for (const Sent& sent : records[address]) {
            if (sent.t < 3) continue;  // the cards are still locking
            const bool in = sent.t >= start && sent.t < end + lag;
            const bool surely = sent.t >= start + lag && sent.t < end;
            if (!in) {
                EXPECT_FALSE(shows(sent.record)) << what << " at " << sent.t;
            }
            if (surely) {
                EXPECT_TRUE(shows(sent.record)) << what << " at " << sent.t;
            }
            showing += shows(sent.record) ? 1 : 0;
        }
        EXPECT_GT(showing, 0) << what;
    }

    // The start and end of the fault in the fault log, each on the first record that showed it:
    // the record of the start shows the fault and the one before does not, and the other way
    // round for the end.
    void ExpectLogged(const std::string& address, int bitsync, FleetFaultKind kind,
                      const std::function<bool(const netstatusstruct&)>& shows) {
        std::vector<FleetFaultEvent> found;
        for (const FleetFaultEvent& e : events) {
            if (e.address == address && e.bitsync == bitsync && e.kind == kind) found.push_back(e);
        }
        ASSERT_EQ(found.size(), 2u) << FleetFaultKindName(kind);
        EXPECT_TRUE(found[0].start);
        EXPECT_FALSE(found[1].start);
        const auto record = [&](uint32_t sequence) -> const netstatusstruct* {
            for (const Sent& sent : records[address]) {
                if (sent.record.sequenceNumber == sequence) return &sent.record;
            }
            return nullptr;
        };
        for (const FleetFaultEvent& e : found) {
            const netstatusstruct* at = record(e.sequence);
            const netstatusstruct* before = record(e.sequence - 1);
            ASSERT_TRUE(at && before) << FleetFaultKindName(kind) << " " << e.sequence;
            EXPECT_EQ(shows(*at), e.start) << FleetFaultKindName(kind) << " " << e.sequence;
            EXPECT_EQ(shows(*before), !e.start) << FleetFaultKindName(kind) << " " << e.sequence;
        }
    }

    FleetOptions options;
    std::map<std::string, std::vector<Sent>> records;
    std::vector<FleetFaultEvent> events;
    bool mutedCardAnswersAgain = false;
};

TEST_F(FleetWithFaults, RecordsShowEachFaultInItsWindowAndTheLogSaysWhere) {
    Run(12);
    if (HasFatalFailure()) return;
    const std::string one = "127.0.0.2", two = "127.0.0.3";

    const auto frameLost = [](const netstatusstruct& r) {
        return r.setup[0].UsingFsp && r.status[0].framesynclocked == 0;
    };
    const auto searching = [](const netstatusstruct& r) { return r.states[1] == kStateSearch; };
    const auto dipped = [](const netstatusstruct& r) { return r.status[2].esno == 2.5; };
    const auto error = [](const netstatusstruct& r) { return r.states[3] == kStateError; };
    // The host reads a slot's lock state once a second (four slots, one per tick), its link
    // analysis every two seconds.
    ExpectWindow(one, "frame", frameLost, 4, 6, 1);
    ExpectWindow(one, "lock", searching, 4, 6, 1);
    ExpectWindow(one, "esno", dipped, 4, 7, 2);
    ExpectWindow(one, "error", error, 4, 6, 1);
    EXPECT_TRUE(records[one].back().record.setup[0].UsingFsp) << "a frame fault's bitsync runs FSP mode";
    ExpectLogged(one, 1, FleetFaultKind::Frame, frameLost);
    ExpectLogged(one, 2, FleetFaultKind::Lock, searching);
    ExpectLogged(one, 3, FleetFaultKind::EsNo, dipped);
    ExpectLogged(one, 4, FleetFaultKind::Error, error);

    // A card that does not answer keeps its last state in the record, as the host's box keeps it;
    // the log tells its start and end by the host's failed and answered polls.
    for (const Sent& sent : records[two]) {
        if (sent.t >= 3) {
            EXPECT_TRUE(sent.record.states[0] == kStateLock || sent.record.states[0] == kStateLockNoQuality) << sent.t;
        }
    }
    std::vector<FleetFaultEvent> mute, silent;
    for (const FleetFaultEvent& e : events) {
        if (e.kind == FleetFaultKind::Mute) mute.push_back(e);
        if (e.kind == FleetFaultKind::Silent) silent.push_back(e);
    }
    ASSERT_EQ(mute.size(), 2u);
    EXPECT_EQ(mute[0].address, two);
    EXPECT_EQ(mute[0].bitsync, 1);
    const auto sentAt = [&](const std::string& address, uint32_t sequence) {
        for (const Sent& sent : records[address]) {
            if (sent.record.sequenceNumber == sequence) return sent.t;
        }
        return -1.0;
    };
    EXPECT_GE(sentAt(two, mute[0].sequence), 4);
    EXPECT_LT(sentAt(two, mute[0].sequence), 5);
    EXPECT_GE(sentAt(two, mute[1].sequence), 6);
    EXPECT_LT(sentAt(two, mute[1].sequence), 7);
    EXPECT_TRUE(mutedCardAnswersAgain);

    // The silent host sends nothing in its window and then goes on numbering where it stopped,
    // as a host that was frozen does; the log's start names the last record before the silence.
    uint32_t last = 0;
    for (const Sent& sent : records[two]) {
        EXPECT_FALSE(sent.t >= 8 && sent.t < 9.5) << sent.t;
        EXPECT_EQ(sent.record.sequenceNumber, last + 1);
        last = sent.record.sequenceNumber;
    }
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].bitsync, 0);
    EXPECT_TRUE(silent[0].start);
    EXPECT_EQ(sentAt(two, silent[0].sequence), 7.75);
    EXPECT_FALSE(silent[1].start);
    EXPECT_EQ(silent[1].sequence, silent[0].sequence + 1);
    EXPECT_EQ(sentAt(two, silent[1].sequence), 9.5);

    // Every fault went in the log once each way, in time order, and nothing else did.
    EXPECT_EQ(events.size(), 12u);
    for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].utcMicros, events[i].utcMicros);
    EXPECT_EQ(FleetFaultLogLine({1765886400123456, one, 2, FleetFaultKind::Lock, true, 41}),
              "1765886400123456 127.0.0.2 2 lock start 41");
    EXPECT_EQ(FleetFaultLogLine({1765886400123456, two, 0, FleetFaultKind::Silent, false, 7}),
              "1765886400123456 127.0.0.3 * silent end 7");
}

}  // namespace
