// The alarm limits file as any bytes, and the alarm evaluator fed with any status records, any
// looks and any operator actions.
//
// alarm_limits: every limit is what the file says where that is a number in its range, else the
// default; every value lies in its range, offset bands are bands with a dead band narrower than
// half of them; written and read again, the limits are the same.
//
// alarm_evaluator: nothing crashes; the list never holds more than one alarm per kind, bitsync
// and position; an alarm raises once and then waits for its clear (and the reverse), each
// change at least its persistence after the one before; a shelved alarm never sounds; every
// journal line of an event is one line of printable ASCII.
#include "Common/alarms/AlarmJournal.h"
#include "Common/alarms/AlarmLimitsFile.h"
#include "Common/alarms/AlarmSet.h"
#include "Common/journal/JournalEvent.h"
#include "Common/model/NetRecords.h"
#include "VexLibs/ProfileText.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <cmath>
#include <iterator>
#include <map>
#include <tuple>

namespace {

// What the reader should have taken for a number key of a section: the value where it reads
// and lies in [low, high], else the fallback.
double ExpectedNumber(const ProfileText& text, const std::string& section, const std::string& key, double low,
                      double high, double fallback) {
    std::string value;
    if (key.empty() || !text.HasSection(section) || !text.Find(section, key, value)) return fallback;
    if (value.size() > 1023) value.resize(1023);
    if (value == kProfileMissing) return fallback;
    double number = 0;
    return ReadAlarmNumber(value, number) && number >= low && number <= high ? number : fallback;
}

void CheckLimit(const AlarmLimit& limit, AlarmKind kind) {
    const AlarmLimitRules& rules = AlarmLimitRulesOf(kind);
    FUZZ_CHECK(std::isfinite(limit.limit) && std::isfinite(limit.upper) && std::isfinite(limit.deadBand));
    FUZZ_CHECK(limit.persistenceS >= 0 && limit.persistenceS <= kPersistenceMaxSeconds);
    if (!rules.limitKey.empty()) FUZZ_CHECK(limit.limit >= rules.limitMin && limit.limit <= rules.limitMax);
    if (!rules.deadBandKey.empty()) FUZZ_CHECK(limit.deadBand >= 0 && limit.deadBand <= rules.deadBandMax);
    if (!rules.upperKey.empty()) {
        FUZZ_CHECK(limit.limit < limit.upper);
        FUZZ_CHECK(limit.deadBand < (limit.upper - limit.limit) / 2);
    }
}

void CheckLimits(const AlarmLimits& limits, int position) {
    FUZZ_CHECK(limits.passEndSeconds >= kPassEndMinSeconds && limits.passEndSeconds <= kPassEndMaxSeconds);
    for (int slot = 0; slot < 4; ++slot) {
        for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
            CheckLimit(limits.Get(position, slot, AlarmKindAt(kind)), AlarmKindAt(kind));
        }
    }
    CheckLimit(limits.Get(position, 0, AlarmKind::HostStale), AlarmKind::HostStale);
}

}  // namespace

int FuzzAlarmLimits(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzProgramFolder() + "/Config/FuzzAlarmLimits.cfg";
    WriteFuzzFile(path, bytes);
    const ProfileText text(bytes);

    const AlarmLimits host = ReadAlarmLimitsFile(path, false);
    CheckLimits(host, kOwnBox);
    FUZZ_CHECK(host.passEndSeconds ==
               ExpectedNumber(text, kAlarmGeneralSection, kPassEndKey, kPassEndMinSeconds, kPassEndMaxSeconds, 120));
    // The keys that stand alone (the band's edges and dead band depend on each other).
    for (int slot = 0; slot < 4; ++slot) {
        const std::string section = AlarmSectionName(kOwnBox, slot);
        for (const AlarmKind kind : {AlarmKind::EsNoLow, AlarmKind::BerHigh, AlarmKind::SignalVoltageLow}) {
            const AlarmLimitRules& rules = AlarmLimitRulesOf(kind);
            const AlarmLimit& got = host.Get(kOwnBox, slot, kind);
            const AlarmLimit defaults = DefaultAlarmLimit(kind);
            FUZZ_CHECK(got.limit ==
                       ExpectedNumber(text, section, rules.limitKey, rules.limitMin, rules.limitMax, defaults.limit));
            FUZZ_CHECK(got.deadBand ==
                       ExpectedNumber(text, section, rules.deadBandKey, 0, rules.deadBandMax, defaults.deadBand));
            FUZZ_CHECK(got.persistenceS == ExpectedNumber(text, section, rules.persistenceKey, 0,
                                                          kPersistenceMaxSeconds, defaults.persistenceS));
        }
    }
    const AlarmLimits remote = ReadAlarmLimitsFile(path, true);
    for (int position = 0; position < 32; ++position) CheckLimits(remote, position);

    // Written and read again: the same limits.
    const std::string copy = FuzzProgramFolder() + "/Config/FuzzAlarmLimitsCopy.cfg";
    FUZZ_CHECK(WriteAlarmLimitsFile(copy, host, {kOwnBox}));
    FUZZ_CHECK(ReadAlarmLimitsFile(copy, false) == host);
    std::vector<int> all;
    for (int position = 0; position < 32; ++position) all.push_back(position);
    FUZZ_CHECK(WriteAlarmLimitsFile(copy, remote, all));
    FUZZ_CHECK(ReadAlarmLimitsFile(copy, true) == remote);
    return 0;
}

namespace {

AlarmId AnyId(FuzzInput& in) {
    AlarmId id;
    id.position = static_cast<int>(in.Byte() % 35) - 2;  // a few outside -1..31 too
    id.slot = static_cast<int>(in.Byte() % 6) - 1;
    id.kind = static_cast<AlarmKind>(in.Byte() % (kAlarmKindCount + 1));
    return id;
}

bool PrintableLine(const std::string& line) {
    if (line.empty() || line.back() != '\n') return false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

int FuzzAlarmEvaluator(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const double persistenceS = in.Byte() % 4;
    AlarmLimits limits;
    limits.passEndSeconds = 10;
    for (int position = kOwnBox; position < 32; ++position) {
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kAlarmKindCount; ++kind) {
                limits.At(position, slot, AlarmKindAt(kind)).persistenceS = persistenceS;
            }
        }
    }
    const int64_t persistenceMs = static_cast<int64_t>(persistenceS * 1000);
    AlarmSet alarms(limits);
    const AlarmOperator by{"ops", "pc", "comment \"x\"\n\x01\xff"};

    // Per alarm: whether it was last raised, and when its condition last changed (or its box was
    // first looked at).
    using Key = std::tuple<int, int, int>;
    std::map<Key, bool> raised;
    std::map<Key, int64_t> changedMs;
    std::map<int, int64_t> firstLookMs;
    std::map<int, std::string> hostAt;
    int64_t steadyMs = 0;
    const int64_t noonMs = 1714573925000LL;

    // A box that another host took over (or that left the list) starts its alarms afresh.
    const auto startAfresh = [&](int position) {
        for (auto it = raised.begin(); it != raised.end();) {
            it = std::get<0>(it->first) == position ? raised.erase(it) : std::next(it);
        }
        for (auto it = changedMs.begin(); it != changedMs.end();) {
            it = std::get<0>(it->first) == position ? changedMs.erase(it) : std::next(it);
        }
        firstLookMs[position] = steadyMs;
    };

    const auto check = [&](const std::vector<AlarmEvent>& events, bool fromLook) {
        FUZZ_CHECK(events.size() <= 3u * (4 * kBitsyncAlarmKindCount + 1));
        for (const AlarmEvent& event : events) {
            const Key key{event.id.position, event.id.slot, static_cast<int>(event.id.kind)};
            FUZZ_CHECK(!(event.newAlarm && event.shelved && event.type == AlarmEventType::Raise));
            FUZZ_CHECK(PrintableLine(JournalLine(AlarmJournalEvent(event), noonMs + steadyMs, "TarnRemote", "h")));
            if (event.type == AlarmEventType::Clear && event.replaced) {
                FUZZ_CHECK(!fromLook || hostAt[event.id.position] != event.host);
                continue;
            }
            if (event.type != AlarmEventType::Raise && event.type != AlarmEventType::Clear) continue;
            FUZZ_CHECK(fromLook);
            const bool isRaise = event.type == AlarmEventType::Raise;
            // Raised once, then waiting for its clear; cleared only after a raise.
            FUZZ_CHECK(raised[key] != isRaise);
            raised[key] = isRaise;
            const auto last = changedMs.find(key);
            const int64_t since = last != changedMs.end() ? last->second : firstLookMs[event.id.position];
            FUZZ_CHECK(steadyMs - since >= persistenceMs);
            changedMs[key] = steadyMs;
        }
    };

    while (in.Left() > 0) {
        const uint8_t op = in.Byte();
        const int64_t stepLow = in.Byte();  // two statements: the order of the reads is fixed
        steadyMs += stepLow | (int64_t{in.Byte()} << 8);
        const AlarmTimes now{steadyMs, noonMs + steadyMs};
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            NetStatusBuffer buffer{};
            in.Bytes(buffer.data(), buffer.size());
            const netstatusstruct record = DecodeNetStatus(buffer);
            AlarmInputs look;
            look.bitsyncCount = record.bitsyncCount;
            for (std::size_t slot = 0; slot < 4; ++slot) {
                look.entries[slot].state = record.states[slot];
                look.entries[slot].status = record.status[slot];
                look.entries[slot].setup = record.setup[slot];
            }
            const uint8_t flags = in.Byte();
            for (std::size_t slot = 0; slot < 4; ++slot) {
                look.readoutsCurrent[slot] = (flags >> slot) & 1;
                look.cardSilent[slot] = (flags >> (slot + 4)) & 1;
            }
            look.link = static_cast<LinkState>(in.Byte() % 3);
            const int position = static_cast<int>(in.Byte() % 34) - 1;  // 32: no such position
            const std::string host = "10.0.0." + std::to_string(in.Byte() % 3);
            const bool valid = position >= kOwnBox && position < 32;
            const bool fresh = valid && (hostAt.count(position) == 0 || hostAt[position] != host);
            const std::vector<AlarmEvent> events = alarms.Evaluate(position, host, look, now);
            if (fresh) {
                startAfresh(position);
                hostAt[position] = host;
            }
            check(events, true);
            break;
        }
        case 4: {
            const std::optional<AlarmEvent> event = alarms.Acknowledge(AnyId(in), by, now);
            if (event) check({*event}, false);
            break;
        }
        case 5: {
            const AlarmId id = AnyId(in);
            const std::optional<AlarmEvent> event = alarms.Shelve(id, static_cast<ShelveFor>(in.Byte() % 3), by, now);
            if (event) check({*event}, false);
            break;
        }
        case 6: {
            const std::optional<AlarmEvent> event = alarms.Unshelve(AnyId(in), by, now);
            if (event) check({*event}, false);
            break;
        }
        default: {
            const int position = static_cast<int>(in.Byte() % 34) - 1;
            if ((in.Byte() & 1) != 0) {
                check(alarms.Forget(position, now), false);
                hostAt.erase(position);
                startAfresh(position);
            } else {
                check(alarms.ExpireShelving(now), false);
            }
            break;
        }
        }

        // One alarm per kind, bitsync and position at most, every listed one a real alarm.
        const std::vector<AlarmView> list = alarms.Listed();
        FUZZ_CHECK(list.size() <= 4u * kBitsyncAlarmKindCount + 32u * (4 * kBitsyncAlarmKindCount + 1));
        std::map<Key, int> seen;
        bool sounding = false;
        for (const AlarmView& view : list) {
            const Key key{view.id.position, view.id.slot, static_cast<int>(view.id.kind)};
            FUZZ_CHECK(++seen[key] == 1);
            FUZZ_CHECK(view.state != AlarmState::Normal || view.shelved);
            sounding = sounding || (view.state == AlarmState::ActiveUnacknowledged && !view.shelved);
        }
        FUZZ_CHECK(sounding == alarms.AnyActiveUnacknowledged());
    }
    return 0;
}
