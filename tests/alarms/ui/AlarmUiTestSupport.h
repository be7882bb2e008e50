#pragma once
// An alarm desk over a real AlarmSet on a hand-driven clock, recording what the window asks of
// it; and ways to raise its alarms.
#include "Common/alarms/AlarmDesk.h"
#include "tests/alarms/AlarmTestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace alarmuitest {

class FakeDesk : public AlarmDesk {
public:
    struct Call {
        std::string what;  // "ack", "shelve", "unshelve", "silence"
        std::vector<AlarmId> ids;
        std::string comment;
        ShelveFor how = ShelveFor::Minutes15;
    };

    std::vector<AlarmView> Listed() const override { return alarms.Listed(); }
    std::string PositionName(int position) const override {
        const auto found = names.find(position);
        return found == names.end() ? "" : found->second;
    }
    void Acknowledge(const std::vector<AlarmId>& ids, const std::string& comment) override {
        calls.push_back({"ack", ids, comment, ShelveFor::Minutes15});
        for (const AlarmId& id : ids) alarms.Acknowledge(id, {"ops", "console-2", comment}, now);
    }
    void Shelve(const std::vector<AlarmId>& ids, ShelveFor how, const std::string& comment) override {
        calls.push_back({"shelve", ids, comment, how});
        for (const AlarmId& id : ids) alarms.Shelve(id, how, {"ops", "console-2", comment}, now);
    }
    void Unshelve(const std::vector<AlarmId>& ids) override {
        calls.push_back({"unshelve", ids, "", ShelveFor::Minutes15});
        for (const AlarmId& id : ids) alarms.Unshelve(id, {"ops", "console-2", ""}, now);
    }
    void Silence() override {
        calls.push_back({"silence", {}, "", ShelveFor::Minutes15});
        silenced = true;
    }
    bool Silenced() const override { return silenced; }

    // Looks at a box at `seconds` and again once the persistence (2 s) is over: what is wrong
    // with it raises. now ends at the second look.
    void Raise(int position, const std::string& host, const AlarmInputs& inputs, double seconds) {
        alarms.Evaluate(position, host, inputs, alarmtest::At(seconds));
        now = alarmtest::At(seconds + 2);
        alarms.Evaluate(position, host, inputs, now);
    }

    AlarmSet alarms;
    AlarmTimes now = alarmtest::At(0);
    std::map<int, std::string> names;
    std::vector<Call> calls;
    bool silenced = false;
};

// A box whose bitsync `slot` has lost lock, the others well.
inline AlarmInputs Unlocked(int slot) {
    AlarmInputs inputs = alarmtest::GoodBox();
    inputs.entries[static_cast<std::size_t>(slot)].state = kStateSearch;
    return inputs;
}

}  // namespace alarmuitest
