#pragma once
// The alarms of a program: one alarm per kind per bitsync per box (and "host stale" per host),
// kept in a table of fixed size, so nothing a host sends can make the list grow. The host program
// has its own box (position kOwnBox); the remote a box per host-list position (0..31).
//
// The run loop hands a box's look to Evaluate once a second or per status record (the remote
// also for hosts that send nothing, so that "host stale" can raise). Each alarm reads its
// condition from the look (the readings below), waits out its persistence and moves through the
// states of AlarmKinds.h; what happened comes back as events, for the journal (AlarmJournal.h)
// and the speaker (AlarmHorn.h). An alarm raises once and then waits for its clear.
//
// Readings of a bitsync's conditions: each look says raise, clear, hold (inside the dead band)
// or not known. Not known leaves the alarm as it is and starts its persistence afresh:
//   - every bitsync alarm of a host that is stale or never heard (its values are not current);
//   - every value a card that does not answer (state ERROR or DOES NOT EXIST on an installed
//     slot, a state outside 0..6, or the host's polls failing) would give;
//   - a readout that is NaN or infinite, or not current (the host reads the link-analysis
//     readouts only where they are wanted or in FSP mode: the caller says which are current);
//   - BER without a clock count.
// A condition that does not apply reads as clear: the slot is not installed, the kind is
// switched off, Es/No, BER and offset frequency while the bitsync has no lock (lock lost tells
// that), frame sync outside FSP mode or without bitsync lock, BER without BER testing or PRN lock.
//
// Shelving takes an alarm out of the sound and of the active count for 15 minutes, an hour, or
// until the end of the pass: the pass of a bitsync ends once it has been without lock for the
// limits' passEndSeconds (a host's pass: all its bitsyncs), after having had lock while
// shelved, so a shelving made between passes lasts through the next pass. A shelving until the
// end of the pass ends after 12 hours at the latest. While a host is stale its passes are not
// followed (nothing is known). When a shelving ends, an alarm whose condition still holds comes
// back active and unacknowledged, as new; one whose condition went returns to normal. While
// shelved, raises and clears are still reported (marked shelved) but never sound.
//
// The clocks are the caller's: a steady clock for persistence, shelving and passes, the wall
// clock (UTC) for the times shown and journaled. One thread (the user-interface thread) uses it.
#include "Common/alarms/AlarmKinds.h"
#include "Common/alarms/AlarmLimits.h"
#include "Common/health/LinkHealth.h"
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

inline constexpr double kNoAlarmValue = std::numeric_limits<double>::quiet_NaN();

struct AlarmId {
    int position = kOwnBox;  // kOwnBox or the remote's host position 0..31
    int slot = -1;           // 0..3; -1 for a host's own alarm (HostStale)
    AlarmKind kind = AlarmKind::CardError;
    bool operator==(const AlarmId&) const = default;
};

struct AlarmTimes {
    int64_t steadyMs = 0;
    int64_t utcMs = 0;
};

// Who acknowledged or shelved an alarm: the login name, the PC and the operator's comment.
struct AlarmOperator {
    std::string user;
    std::string pc;
    std::string comment;
    bool operator==(const AlarmOperator&) const = default;
};
// Texts longer than these are cut (at a character's boundary): an alarm keeps one of each.
inline constexpr std::size_t kAlarmCommentMaxBytes = 500;
inline constexpr std::size_t kAlarmNameMaxBytes = 100;

enum class ShelveFor : uint8_t { Minutes15, Hour1, EndOfPass };
// "15 min", "1 h", "end of pass"
const char* ShelveForText(ShelveFor how);
inline constexpr int64_t kShelveEndOfPassMaxMs = 12LL * 60 * 60 * 1000;

enum class AlarmEventType : uint8_t { Raise, Clear, Acknowledge, Shelve, Unshelve };
enum class UnshelveReason : uint8_t { Expired, EndOfPass, Operator, HostReplaced };
// "expired", "end of pass", "operator", "host replaced"
const char* UnshelveReasonText(UnshelveReason reason);

struct AlarmEvent {
    AlarmEventType type = AlarmEventType::Raise;
    AlarmId id;
    std::string host;                       // the address of the alarm's host
    AlarmState state = AlarmState::Normal;  // the alarm's state after the event
    double value = kNoAlarmValue;           // Raise, Clear: the reading that decided it (NaN: none)
    double limit = kNoAlarmValue;           // Raise: the limit it passed (NaN: none)
    bool shelved = false;                   // Raise, Clear: the alarm is shelved (it does not sound)
    bool replaced = false;                  // Clear: another host took the position; its alarms went
    bool newAlarm = false;                  // sounds: a raise, or an unshelve into active unacknowledged
    AlarmOperator by;                       // Acknowledge, Shelve, Unshelve by an operator
    ShelveFor shelveFor = ShelveFor::Minutes15;
    int64_t shelvedUntilUtcMs = -1;  // Shelve for a time: when it ends
    UnshelveReason reason = UnshelveReason::Expired;
    int64_t utcMs = 0;
};

// One alarm as the alarm window lists it.
struct AlarmView {
    AlarmId id;
    std::string host;
    AlarmState state = AlarmState::Normal;
    bool shelved = false;
    ShelveFor shelveFor = ShelveFor::Minutes15;
    int64_t shelvedUntilUtcMs = -1;  // a timed shelving's end
    int64_t raisedUtcMs = -1;        // its last raise
    int64_t changedUtcMs = -1;       // its last change of state
    double value = kNoAlarmValue;    // the latest reading (NaN: none)
    double limit = kNoAlarmValue;    // the limit it passed at its raise (NaN: none)
    AlarmOperator acknowledgedBy;
};

// A look at one box.
struct AlarmInputs {
    int bitsyncCount = 0;
    std::array<bitsyncentrystruct, 4> entries{};
    // The slot's link-analysis readouts (Es/No, offset frequency, signal voltage, the counts) are
    // measurements of now: host, boxclass::ReadoutsCurrent; remote, where the host reads them.
    std::array<bool, 4> readoutsCurrent{};
    // Host: the card's polls fail (CardAnswers). The remote leaves them clear.
    std::array<bool, 4> cardSilent{};
    // The host's link (remote); the host program's own box is always live.
    LinkState link = LinkState::Live;
};

class AlarmSet {
public:
    explicit AlarmSet(AlarmLimits limits = AlarmLimits());

    void SetLimits(const AlarmLimits& limits) { limits_ = limits; }
    const AlarmLimits& Limits() const { return limits_; }

    // One look at the box at position, known by its host address. A position that another
    // address held before drops the former host's alarms first (cleared, marked replaced).
    std::vector<AlarmEvent> Evaluate(int position, const std::string& host, const AlarmInputs& inputs, AlarmTimes now);
    // Ends the timed shelvings that are due, at every position.
    std::vector<AlarmEvent> ExpireShelving(AlarmTimes now);
    // The host at position left the list: its alarms go (cleared, marked replaced).
    std::vector<AlarmEvent> Forget(int position, AlarmTimes now);

    // Operator actions; nothing (no event) when they change nothing.
    // Active unacknowledged becomes active acknowledged; cleared unacknowledged becomes normal.
    std::optional<AlarmEvent> Acknowledge(const AlarmId& id, const AlarmOperator& by, AlarmTimes now);
    // Any alarm of a box that was looked at may be shelved; shelving again starts anew.
    std::optional<AlarmEvent> Shelve(const AlarmId& id, ShelveFor how, const AlarmOperator& by, AlarmTimes now);
    std::optional<AlarmEvent> Unshelve(const AlarmId& id, const AlarmOperator& by, AlarmTimes now);

    // Every alarm that is not normal, or shelved, newest raise first.
    std::vector<AlarmView> Listed() const;
    std::optional<AlarmView> View(const AlarmId& id) const;
    // An alarm is active, unacknowledged and not shelved: the sound goes on (AlarmHorn).
    bool AnyActiveUnacknowledged() const;

private:
    enum class Reading : uint8_t { Raise, Clear, Hold, Unknown };
    struct Look {
        Reading reading = Reading::Unknown;
        double value = kNoAlarmValue;
        double limit = kNoAlarmValue;
    };
    struct Record {
        AlarmState state = AlarmState::Normal;
        bool condition = false;        // the condition after its persistence
        int64_t pendingSinceMs = -1;   // the reading has asked for the other condition since
        double value = kNoAlarmValue;  // latest finite reading, NaN before one
        double limit = kNoAlarmValue;
        int64_t raisedUtcMs = -1;
        int64_t changedUtcMs = -1;
        bool shelved = false;
        ShelveFor shelveFor = ShelveFor::Minutes15;
        int64_t shelveEndSteadyMs = 0;
        int64_t shelveEndUtcMs = -1;
        bool passHadLock = false;
        int64_t passUnlockedSinceMs = -1;
        AlarmOperator acknowledgedBy;
    };
    struct Position {
        bool used = false;
        std::string host;
        std::array<std::array<Record, kBitsyncAlarmKindCount>, 4> bitsync{};
        Record stale;
    };

    static bool ValidId(const AlarmId& id);
    Position* PositionOf(int position);
    const Position* PositionOf(int position) const;
    Record* RecordOf(const AlarmId& id);
    const Record* RecordOf(const AlarmId& id) const;
    Look Read(AlarmKind kind, int position, int slot, const AlarmInputs& inputs) const;
    void Step(Record& record, const AlarmId& id, const std::string& host, const Look& look, AlarmTimes now,
              std::vector<AlarmEvent>& events) const;
    void FollowPass(Record& record, const AlarmId& id, const std::string& host, bool locked, AlarmTimes now,
                    std::vector<AlarmEvent>& events) const;
    static void EndShelving(Record& record, const AlarmId& id, const std::string& host, UnshelveReason reason,
                            const AlarmOperator& by, AlarmTimes now, std::vector<AlarmEvent>& events);
    void DropHost(int position, AlarmTimes now, std::vector<AlarmEvent>& events);
    static AlarmEvent EventOf(AlarmEventType type, const Record& record, const AlarmId& id, const std::string& host,
                              AlarmTimes now);
    static AlarmView ViewOf(const Record& record, const AlarmId& id, const std::string& host);

    AlarmLimits limits_;
    std::array<Position, kAlarmPositions> positions_{};
};
