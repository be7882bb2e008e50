/*
 * Takes every alarm through its states. Evaluate turns one box's inputs into a Look per alarm,
 * lets Step raise or clear it once the change has persisted, then follows the passes and ends the
 * shelvings that are due. The operator's actions change the same records between looks, and each
 * change of state is returned as an event for the caller to journal and sound. Durations run on
 * the steady clock; UTC serves only as a stamp. Evaluate alone marks a position as used, and
 * actions and views find nothing at one that is not.
 */
#include "Common/alarms/AlarmSet.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int64_t kMinute = 60 * 1000;

// Read takes a state that is neither Locked nor Searching as a card error, so a state left out of
// both lists raises CardError.
bool Locked(bitsyncstate state) { return state == kStateLock || state == 3 || state == kStateLockNoQuality; }
bool Searching(bitsyncstate state) { return state == kStateNoClkNoSig || state == kStateSearch; }

// Rounded rather than truncated, so a product that falls just below a whole millisecond does not
// lose it; 0.5 s gives 500.
int64_t Milliseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1000.0)); }

// At most max bytes, never ending inside a UTF-8 sequence.
std::string Cut(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[end] is the first byte to go. If it continues a character, the cut moves back to that
    // character's first byte: "abc" and a two-byte letter cut at 4 bytes leave "abc".
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

AlarmOperator CutOperator(const AlarmOperator& by) {
    return {Cut(by.user, kAlarmNameMaxBytes), Cut(by.pc, kAlarmNameMaxBytes), Cut(by.comment, kAlarmCommentMaxBytes)};
}

int64_t ShelveLengthMs(ShelveFor how) {
    switch (how) {
    case ShelveFor::Minutes15: return 15 * kMinute;
    case ShelveFor::Hour1: return 60 * kMinute;
    // An end-of-pass shelving has a longest time too, so it ends through ExpireShelving even if no
    // pass ever comes.
    case ShelveFor::EndOfPass: return kShelveEndOfPassMaxMs;
    }
    return 15 * kMinute;
}

}  // namespace

const char* ShelveForText(ShelveFor how) {
    switch (how) {
    case ShelveFor::Minutes15: return "15 min";
    case ShelveFor::Hour1: return "1 h";
    case ShelveFor::EndOfPass: return "end of pass";
    }
    return "15 min";
}

const char* UnshelveReasonText(UnshelveReason reason) {
    switch (reason) {
    case UnshelveReason::Expired: return "expired";
    case UnshelveReason::EndOfPass: return "end of pass";
    case UnshelveReason::Operator: return "operator";
    case UnshelveReason::HostReplaced: return "host replaced";
    }
    return "expired";
}

AlarmSet::AlarmSet(AlarmLimits limits) : limits_(std::move(limits)) {}

// HostStale exists only at host positions and its slot is not looked at; the other kinds need a
// slot from 0 to 3.
bool AlarmSet::ValidId(const AlarmId& id) {
    if (id.position < kOwnBox || id.position >= kAlarmPositions - 1) return false;
    if (id.kind == AlarmKind::HostStale) return id.position != kOwnBox;
    return AlarmKindIndex(id.kind) >= 0 && AlarmKindIndex(id.kind) < kBitsyncAlarmKindCount && id.slot >= 0 &&
           id.slot < 4;
}

// Place 0 is the own box, as in AlarmLimits. Unlike there, a bad position gives null instead of
// being folded, so an action can never land on another host's alarm.
AlarmSet::Position* AlarmSet::PositionOf(int position) {
    if (position < kOwnBox || position >= kAlarmPositions - 1) return nullptr;
    return &positions_[static_cast<std::size_t>(position + 1)];
}

const AlarmSet::Position* AlarmSet::PositionOf(int position) const {
    return const_cast<AlarmSet*>(this)->PositionOf(position);
}

// Null for an id that names no alarm and for a position not in use. The operator's actions and
// View rely on this as their only check of the id.
AlarmSet::Record* AlarmSet::RecordOf(const AlarmId& id) {
    if (!ValidId(id)) return nullptr;
    Position* position = PositionOf(id.position);
    if (position == nullptr || !position->used) return nullptr;
    if (id.kind == AlarmKind::HostStale) return &position->stale;
    return &position->bitsync[static_cast<std::size_t>(id.slot)][static_cast<std::size_t>(AlarmKindIndex(id.kind))];
}

const AlarmSet::Record* AlarmSet::RecordOf(const AlarmId& id) const {
    return const_cast<AlarmSet*>(this)->RecordOf(id);
}

// Raise and Clear mean the inputs decide the matter, Hold that the value lies between the limit
// and its dead band, Unknown that the inputs cannot tell. The order of the checks matters: each
// one answers for cases that the later ones would misread.
AlarmSet::Look AlarmSet::Read(AlarmKind kind, int position, int slot, const AlarmInputs& inputs) const {
    const AlarmLimit& limit = limits_.Get(position, slot, kind);
    const int count = std::clamp(inputs.bitsyncCount, 0, 4);
    Look look;
    const auto is = [&look](Reading reading) {
        look.reading = reading;
        return look;
    };
    // Comes before the link check, so that an alarm switched off, or on a bitsync the box no
    // longer has, can clear even when no current look arrives.
    if (!limit.enabled || slot >= count) return is(Reading::Clear);
    // The entries are not current, so the bitsync alarms stay as they were instead of clearing on
    // old data.
    if (inputs.link != LinkState::Live) return is(Reading::Unknown);

    const bitsyncentrystruct& entry = inputs.entries[static_cast<std::size_t>(slot)];
    const bool locked = Locked(entry.state);
    const bool cardBad = !(locked || Searching(entry.state)) || inputs.cardSilent[static_cast<std::size_t>(slot)];
    if (kind == AlarmKind::CardError) return is(cardBad ? Reading::Raise : Reading::Clear);
    // With a bad card the rest of the entry means nothing. The other kinds keep their condition,
    // and CardError is not joined by a lock alarm for the same fault.
    if (cardBad) return is(Reading::Unknown);
    if (kind == AlarmKind::BitsyncLockLost) return is(locked ? Reading::Clear : Reading::Raise);
    if (kind == AlarmKind::FrameSyncLockLost) {
        // Without bitsync lock no frame can be found, and BitsyncLockLost already tells of that; a
        // frame-sync alarm raised earlier clears here.
        if (!entry.setup.UsingFsp || !locked) return is(Reading::Clear);
        return is(entry.status.framesynclocked ? Reading::Clear : Reading::Raise);
    }

    // The value kinds.
    if (kind != AlarmKind::SignalVoltageLow && !locked) return is(Reading::Clear);
    if (kind == AlarmKind::BerHigh && (!entry.setup.BerTestingEnabled || entry.status.prnlocked != 0)) {
        return is(Reading::Clear);
    }
    // Readouts can be older than the state they come with. Unknown keeps them from raising or
    // clearing anything.
    if (!inputs.readoutsCurrent[static_cast<std::size_t>(slot)]) return is(Reading::Unknown);
    const bitsyncstatusstruct& status = entry.status;
    double value = kNoAlarmValue;
    switch (kind) {
    case AlarmKind::EsNoLow: value = status.esno; break;
    case AlarmKind::BerHigh:
        // The ratio needs at least one clock: 12 errors in 1,000,000 clocks give 1.2e-5, while a
        // count of 0 would divide by zero.
        if (status.clockcount > 0) {
            value = static_cast<double>(status.errorcount) / static_cast<double>(status.clockcount);
        }
        break;
    case AlarmKind::OffsetFrequency: value = status.offsetfrequency; break;
    case AlarmKind::SignalVoltageLow: value = status.signalvoltage; break;
    default: break;
    }
    // A NaN fails every comparison below and would pass for Hold, and an infinity would raise.
    // Returning before look.value is set also keeps them out of the record.
    if (!std::isfinite(value)) return is(Reading::Unknown);
    look.value = value;

    switch (kind) {
    case AlarmKind::BerHigh:
        look.limit = limit.limit;
        if (value > limit.limit) return is(Reading::Raise);
        // With the defaults 2e-5 raises, 5e-6 holds and 3e-6 clears.
        return is(value <= limit.limit / std::pow(10.0, limit.deadBand) ? Reading::Clear : Reading::Hold);
    case AlarmKind::OffsetFrequency:
        if (value < limit.limit || value > limit.upper) {
            // Reports the edge that was passed: with the default band, 1200 Hz names 1000 and
            // -1200 Hz names -1000.
            look.limit = value < limit.limit ? limit.limit : limit.upper;
            return is(Reading::Raise);
        }
        // With the defaults 970 Hz is inside the band but within 50 Hz of its edge, so it holds;
        // 950 Hz clears.
        return is(value >= limit.limit + limit.deadBand && value <= limit.upper - limit.deadBand ? Reading::Clear
                                                                                                 : Reading::Hold);
    default:  // EsNoLow, SignalVoltageLow: a floor
        look.limit = limit.limit;
        if (value < limit.limit) return is(Reading::Raise);
        // For the default Es/No limit 4.9 dB raises, 5.5 dB holds and 6 dB clears.
        return is(value >= limit.limit + limit.deadBand ? Reading::Clear : Reading::Hold);
    }
}

// Copies the state and shelving as they stand in the record, so callers change the record first.
// Value, limit, operator and reason are left for the caller to fill in.
AlarmEvent AlarmSet::EventOf(AlarmEventType type, const Record& record, const AlarmId& id, const std::string& host,
                             AlarmTimes now) {
    AlarmEvent event;
    event.type = type;
    event.id = id;
    event.host = host;
    event.state = record.state;
    event.shelved = record.shelved;
    event.utcMs = now.utcMs;
    return event;
}

// Moves the record's condition to what the look says once that has lasted for the persistence, and
// derives the state from it. The condition is tracked apart from the state because an
// acknowledgement changes the state while the condition goes on.
void AlarmSet::Step(Record& record, const AlarmId& id, const std::string& host, const Look& look, AlarmTimes now,
                    std::vector<AlarmEvent>& events) const {
    // Stored even when nothing changes, so the list shows the present reading; the limit is stored
    // only on a raise.
    if (std::isfinite(look.value)) record.value = look.value;
    if (look.reading == Reading::Unknown || look.reading == Reading::Hold) {
        // An interruption starts the wait over. With 2 s of persistence, Raise at 0 s, Hold at 1 s
        // and Raise again at 1.5 s raise the alarm at 3.5 s at the earliest.
        record.pendingSinceMs = -1;
        return;
    }
    const bool wanted = look.reading == Reading::Raise;
    if (wanted == record.condition) {
        record.pendingSinceMs = -1;
        return;
    }
    // -1 means no change is waiting. A clock reading before the start would give a negative wait,
    // so the wait begins again from now.
    if (record.pendingSinceMs < 0 || now.steadyMs < record.pendingSinceMs) record.pendingSinceMs = now.steadyMs;
    const int64_t persistenceMs = Milliseconds(limits_.Get(id.position, id.slot, id.kind).persistenceS);
    // The first look of a change measures 0 ms, so with a persistence of 0 it takes effect at
    // once.
    if (now.steadyMs - record.pendingSinceMs < persistenceMs) return;

    record.pendingSinceMs = -1;
    record.condition = wanted;
    record.changedUtcMs = now.utcMs;
    if (wanted) {
        record.state = AlarmState::ActiveUnacknowledged;
        record.raisedUtcMs = now.utcMs;
        record.limit = look.limit;
        // A new raise needs its own acknowledgement, even if the alarm was still latched from the
        // one before.
        record.acknowledgedBy = {};
    } else {
        record.state =
            record.state == AlarmState::ActiveAcknowledged ? AlarmState::Normal : AlarmState::ClearedUnacknowledged;
    }
    AlarmEvent event = EventOf(wanted ? AlarmEventType::Raise : AlarmEventType::Clear, record, id, host, now);
    event.value = look.value;
    if (wanted) event.limit = look.limit;
    // A shelved alarm raises without counting as new, so the horn is not set off. If it is still
    // there when the shelving ends, EndShelving reports it as new.
    event.newAlarm = wanted && !record.shelved;
    events.push_back(std::move(event));
}

// Shared by expiry, the end of a pass and the operator. The shelving is taken off before the event
// is made, so the event shows the alarm as no longer shelved, and exactly one event is added.
void AlarmSet::EndShelving(Record& record, const AlarmId& id, const std::string& host, UnshelveReason reason,
                           const AlarmOperator& by, AlarmTimes now, std::vector<AlarmEvent>& events) {
    record.shelved = false;
    record.passHadLock = false;
    record.passUnlockedSinceMs = -1;
    record.changedUtcMs = now.utcMs;
    if (record.condition) {
        // Back as a new alarm: the operator hears it and acknowledges it again.
        record.state = AlarmState::ActiveUnacknowledged;
        record.raisedUtcMs = now.utcMs;
        record.acknowledgedBy = {};
    } else {
        // An alarm that came and went while shelved ends here without an acknowledgement, its
        // latch included.
        record.state = AlarmState::Normal;
    }
    AlarmEvent event = EventOf(AlarmEventType::Unshelve, record, id, host, now);
    event.reason = reason;
    event.by = by;
    event.newAlarm = record.condition;
    events.push_back(std::move(event));
}

// Ends a shelving "until the end of the pass" after lock has been seen since the shelving and then
// been missing for passEndSeconds. Shelved ten minutes before a pass, the alarm stays shelved
// through the wait; with the default it comes back 120 s after the lock is lost for good.
void AlarmSet::FollowPass(Record& record, const AlarmId& id, const std::string& host, bool locked, AlarmTimes now,
                          std::vector<AlarmEvent>& events) const {
    if (!record.shelved || record.shelveFor != ShelveFor::EndOfPass) return;
    if (locked) {
        record.passHadLock = true;
        // Lock regained, however briefly, starts the count of unlocked time afresh.
        record.passUnlockedSinceMs = -1;
        return;
    }
    if (record.passUnlockedSinceMs < 0 || now.steadyMs < record.passUnlockedSinceMs) {
        record.passUnlockedSinceMs = now.steadyMs;
    }
    if (record.passHadLock && now.steadyMs - record.passUnlockedSinceMs >= Milliseconds(limits_.passEndSeconds)) {
        EndShelving(record, id, host, UnshelveReason::EndOfPass, {}, now, events);
    }
}

// Clears all that a position holds, with an event for each alarm that was not normal or was
// shelved. The events are built from the old records and the old host name, so the position is
// emptied last.
void AlarmSet::DropHost(int position, AlarmTimes now, std::vector<AlarmEvent>& events) {
    Position* p = PositionOf(position);
    if (p == nullptr || !p->used) return;
    const auto drop = [&](Record& record, const AlarmId& id) {
        if (record.state == AlarmState::Normal && !record.shelved) return;
        AlarmEvent event = EventOf(AlarmEventType::Clear, record, id, p->host, now);
        // The record still holds its old state, but the alarm is gone after this event.
        event.state = AlarmState::Normal;
        event.replaced = true;
        events.push_back(std::move(event));
    };
    for (int slot = 0; slot < 4; ++slot) {
        for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
            drop(p->bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)],
                 AlarmId{position, slot, AlarmKindAt(kind)});
        }
    }
    drop(p->stale, AlarmId{position, -1, AlarmKind::HostStale});
    *p = Position{};
}

std::vector<AlarmEvent> AlarmSet::Evaluate(int position, const std::string& host, const AlarmInputs& inputs,
                                           AlarmTimes now) {
    std::vector<AlarmEvent> events;
    Position* p = PositionOf(position);
    if (p == nullptr) return events;
    // Must run before the new name is stored, because the Clear events carry the old host's name.
    // The new host then starts with no alarms, waits or shelvings of the old one.
    if (p->used && p->host != host) DropHost(position, now, events);
    p->used = true;
    p->host = host;

    // Goes through all four slots even if the box has fewer, since Read answers Clear for the
    // surplus and so ends their alarms.
    for (int slot = 0; slot < 4; ++slot) {
        for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
            const AlarmId id{position, slot, AlarmKindAt(kind)};
            Step(p->bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)], id, host,
                 Read(id.kind, position, slot, inputs), now, events);
        }
    }
    if (position != kOwnBox) {
        const AlarmLimit& limit = limits_.Get(position, 0, AlarmKind::HostStale);
        Look look;
        // Only LinkState::Stale raises; with another link state the alarm clears, current looks or
        // not.
        look.reading = limit.enabled && inputs.link == LinkState::Stale ? Reading::Raise : Reading::Clear;
        Step(p->stale, AlarmId{position, -1, AlarmKind::HostStale}, host, look, now, events);
    }

    // The passes, followed only while the box's looks are current.
    if (inputs.link == LinkState::Live) {
        const int count = std::clamp(inputs.bitsyncCount, 0, 4);
        bool anyLocked = false;
        for (int slot = 0; slot < 4; ++slot) {
            const std::size_t s = static_cast<std::size_t>(slot);
            // A silent card counts as unlocked even if its last entry still shows lock.
            const bool locked = slot < count && Locked(inputs.entries[s].state) && !inputs.cardSilent[s];
            anyLocked = anyLocked || locked;
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                FollowPass(p->bitsync[s][static_cast<std::size_t>(kind)], AlarmId{position, slot, AlarmKindAt(kind)},
                           host, locked, now, events);
            }
        }
        if (position != kOwnBox) {
            // The pass of a host goes on while at least one of its bitsyncs has lock.
            FollowPass(p->stale, AlarmId{position, -1, AlarmKind::HostStale}, host, anyLocked, now, events);
        }
    }
    // Covers every position, so the events returned may belong to other hosts than the one
    // evaluated. Coming after FollowPass, it does not end a second time what a pass has just
    // ended.
    std::vector<AlarmEvent> expired = ExpireShelving(now);
    events.insert(events.end(), expired.begin(), expired.end());
    return events;
}

// Looks at every position in use, so shelvings also end on time at a host that sends nothing,
// provided this or Evaluate is called.
std::vector<AlarmEvent> AlarmSet::ExpireShelving(AlarmTimes now) {
    std::vector<AlarmEvent> events;
    for (int position = kOwnBox; position < kAlarmPositions - 1; ++position) {
        Position& p = *PositionOf(position);
        if (!p.used) continue;
        const auto expire = [&](Record& record, const AlarmId& id) {
            // Holds for end-of-pass shelvings as well, whose end time is their longest time.
            if (record.shelved && now.steadyMs >= record.shelveEndSteadyMs) {
                EndShelving(record, id, p.host, UnshelveReason::Expired, {}, now, events);
            }
        };
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                expire(p.bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)],
                       AlarmId{position, slot, AlarmKindAt(kind)});
            }
        }
        expire(p.stale, AlarmId{position, -1, AlarmKind::HostStale});
    }
    return events;
}

// Empties a position on request, in the same way as Evaluate does on a change of host. The events
// are Clears marked as replaced, and the next Evaluate there starts afresh.
std::vector<AlarmEvent> AlarmSet::Forget(int position, AlarmTimes now) {
    std::vector<AlarmEvent> events;
    DropHost(position, now, events);
    return events;
}

// A shelved alarm can be acknowledged too. Normal or already acknowledged alarms give no event, so
// acknowledging twice leaves one journal entry.
std::optional<AlarmEvent> AlarmSet::Acknowledge(const AlarmId& id, const AlarmOperator& by, AlarmTimes now) {
    Record* record = RecordOf(id);
    if (record == nullptr) return std::nullopt;
    if (record->state == AlarmState::ActiveUnacknowledged) {
        record->state = AlarmState::ActiveAcknowledged;
    } else if (record->state == AlarmState::ClearedUnacknowledged) {
        record->state = AlarmState::Normal;
    } else {
        return std::nullopt;
    }
    record->acknowledgedBy = CutOperator(by);
    record->changedUtcMs = now.utcMs;
    // RecordOf has found the record, so the position exists and PositionOf cannot be null here.
    AlarmEvent event = EventOf(AlarmEventType::Acknowledge, *record, id, PositionOf(id.position)->host, now);
    event.by = record->acknowledgedBy;
    return event;
}

// Works from every state, normal included, so an alarm can be shelved before it raises. Shelving
// again starts the time over and replaces the earlier choice.
std::optional<AlarmEvent> AlarmSet::Shelve(const AlarmId& id, ShelveFor how, const AlarmOperator& by, AlarmTimes now) {
    Record* record = RecordOf(id);
    if (record == nullptr) return std::nullopt;
    record->shelved = true;
    record->shelveFor = how;
    record->shelveEndSteadyMs = now.steadyMs + ShelveLengthMs(how);
    // The UTC end is only for display and the journal, while expiry goes by the steady end, so
    // setting the system clock does not shift it. -1 stands for no fixed end.
    record->shelveEndUtcMs = how == ShelveFor::EndOfPass ? -1 : now.utcMs + ShelveLengthMs(how);
    // Lock seen before the shelving does not count; the pass has to show lock again from here on.
    record->passHadLock = false;
    record->passUnlockedSinceMs = -1;
    record->changedUtcMs = now.utcMs;
    AlarmEvent event = EventOf(AlarmEventType::Shelve, *record, id, PositionOf(id.position)->host, now);
    event.shelveFor = how;
    event.shelvedUntilUtcMs = record->shelveEndUtcMs;
    event.by = CutOperator(by);
    return event;
}

std::optional<AlarmEvent> AlarmSet::Unshelve(const AlarmId& id, const AlarmOperator& by, AlarmTimes now) {
    Record* record = RecordOf(id);
    if (record == nullptr || !record->shelved) return std::nullopt;
    std::vector<AlarmEvent> events;
    EndShelving(*record, id, PositionOf(id.position)->host, UnshelveReason::Operator, CutOperator(by), now, events);
    // EndShelving has added its one event, so the list is not empty.
    return events.front();
}

AlarmView AlarmSet::ViewOf(const Record& record, const AlarmId& id, const std::string& host) {
    AlarmView view;
    view.id = id;
    view.host = host;
    view.state = record.state;
    view.shelved = record.shelved;
    view.shelveFor = record.shelveFor;
    // The record keeps its old end time after a shelving is over, so it is passed on only while
    // shelved.
    view.shelvedUntilUtcMs = record.shelved ? record.shelveEndUtcMs : -1;
    view.raisedUtcMs = record.raisedUtcMs;
    view.changedUtcMs = record.changedUtcMs;
    view.value = record.value;
    view.limit = record.limit;
    view.acknowledgedBy = record.acknowledgedBy;
    return view;
}

std::optional<AlarmView> AlarmSet::View(const AlarmId& id) const {
    const Record* record = RecordOf(id);
    if (record == nullptr) return std::nullopt;
    return ViewOf(*record, id, PositionOf(id.position)->host);
}

// Collects by position, slot and kind, then sorts. A shelved alarm is listed even when normal, as
// otherwise it could not be found to unshelve.
std::vector<AlarmView> AlarmSet::Listed() const {
    std::vector<AlarmView> list;
    for (int position = kOwnBox; position < kAlarmPositions - 1; ++position) {
        const Position& p = *PositionOf(position);
        if (!p.used) continue;
        const auto add = [&](const Record& record, const AlarmId& id) {
            if (record.state != AlarmState::Normal || record.shelved) list.push_back(ViewOf(record, id, p.host));
        };
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                add(p.bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)],
                    AlarmId{position, slot, AlarmKindAt(kind)});
            }
        }
        add(p.stale, AlarmId{position, -1, AlarmKind::HostStale});
    }
    // Comparing b with a puts the newest first. Equal raise times go by the latest change, and the
    // stable sort leaves full ties in the order collected, so rows do not jump between refreshes.
    std::stable_sort(list.begin(), list.end(), [](const AlarmView& a, const AlarmView& b) {
        return std::tie(b.raisedUtcMs, b.changedUtcMs) < std::tie(a.raisedUtcMs, a.changedUtcMs);
    });
    return list;
}

// Tells the horn whether to repeat. One such alarm at one position is enough, and shelved or
// merely latched alarms do not count.
bool AlarmSet::AnyActiveUnacknowledged() const {
    for (const Position& p : positions_) {
        if (!p.used) continue;
        const auto sounding = [](const Record& r) { return r.state == AlarmState::ActiveUnacknowledged && !r.shelved; };
        if (sounding(p.stale)) return true;
        for (const auto& slot : p.bitsync) {
            for (const Record& record : slot) {
                if (sounding(record)) return true;
            }
        }
    }
    return false;
}
