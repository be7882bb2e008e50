/*
 * Turns link, card and operator happenings into journal entries, alarm events and the horn's
 * sound. Record arrivals and periodic checks update a LinkHealth per host position, poll results
 * update the card answers, and the looks feed both into the alarm set. The events that come back
 * pass through Dispatch, which journals them before the horn judges them. Positions index links_
 * and hosts_ alike, and those below hostCount_ are the listed ones. Start comes before the looks,
 * since it loads the alarm limits and opens the journal; without a journal, events still reach the
 * horn.
 */
#include "Common/awareness/ProgramAwareness.h"

#include "Common/alarms/AlarmJournal.h"
#include "Common/alarms/AlarmLimitsFile.h"
#include "Common/health/LinkJournal.h"
#include "Common/journal/JournalIdentity.h"
#include "Common/journal/JournalWriter.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexTimeUnit.h"

#include <chrono>
#include <utility>

std::string JournalAddress(const std::string& text) {
    const auto bytes = ParseIpv4(text);
    return bytes ? DottedIpText(*bytes) : text;
}

ProgramAwareness::ProgramAwareness(AwarenessSetup setup, std::function<void()> soundAlarm, AwarenessClocks clocks)
    : setup_(std::move(setup)), soundAlarm_(std::move(soundAlarm)), clocks_(std::move(clocks)) {
    setup_.ownAddress = JournalAddress(setup_.ownAddress);
}

// Defined here, where JournalWriter is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ProgramAwareness::~ProgramAwareness() = default;

// A second call reads the names and limits again but keeps a journal that is already open.
void ProgramAwareness::Start() {
    login_ = CurrentLoginName();
    pc_ = CurrentPcName();
    if (setup_.alarmsOn) alarms_.SetLimits(ReadAlarmLimitsFile(setup_.limitsPath, setup_.remote));
    if (setup_.journalOn && !journal_) {
        journal_ = std::make_unique<JournalWriter>(setup_.journalFolder, setup_.program, setup_.ownAddress);
        journal_->DeleteOldFiles(setup_.journalKeepDays, UtcMs());
    }
}

void ProgramAwareness::StopJournal() {
    // Clearing the switch as well as the writer keeps a later Start from opening the journal
    // again.
    setup_.journalOn = false;
    journal_.reset();
}

// Works before or after Start: the stored address is handed to the writer when it is created, and
// an open writer is told directly.
void ProgramAwareness::SetOwnAddress(const std::string& address) {
    setup_.ownAddress = JournalAddress(address);
    if (journal_) journal_->SetOwnHost(setup_.ownAddress);
}

int64_t ProgramAwareness::SteadyMs() const {
    if (clocks_.steadyMs) return clocks_.steadyMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t ProgramAwareness::UtcMs() const { return clocks_.utcMs ? clocks_.utcMs() : UtcNowMs(); }

AlarmTimes ProgramAwareness::Now() const { return AlarmTimes{SteadyMs(), UtcMs()}; }

void ProgramAwareness::Dispatch(const std::vector<AlarmEvent>& events) {
    if (events.empty()) return;
    for (const AlarmEvent& event : events) Journal(AlarmJournalEvent(event));
    // The horn is asked after the alarm set has changed, so it sees whether anything active is
    // still unacknowledged. Take stands first in the condition so that the horn follows the events
    // even when no sound callback was given.
    if (horn_.Take(events, alarms_.AnyActiveUnacknowledged(), SteadyMs()) && soundAlarm_) soundAlarm_();
}

void ProgramAwareness::Journal(const JournalEvent& event) {
    if (journal_) journal_->Write(event, UtcMs());
}

void ProgramAwareness::JournalLinkChange(int position, const LinkChange& change) {
    Journal(LinkChangeEvent(hosts_[static_cast<size_t>(position)], change,
                            links_[static_cast<size_t>(position)].LastSequence()));
}

// ---------------------------------------------------------------------------------------------
// The remote's hosts

void ProgramAwareness::SetHosts(const std::vector<std::string>& hosts) {
    // Hosts beyond the 32nd are ignored.
    const int count = std::min<int>(static_cast<int>(hosts.size()), kAwarenessHosts);
    for (int position = 0; position < kAwarenessHosts; ++position) {
        const auto index = static_cast<size_t>(position);
        const std::string host = position < count ? JournalAddress(hosts[index]) : std::string();
        // hostCount_ still holds the old count throughout the loop. When a list of three shrinks
        // to two, position 2 is below the old count and its host differs from the empty string, so
        // its link is reset and its alarms are forgotten.
        if (position < hostCount_ && host == hosts_[index]) continue;
        // Another host (or none) at this position: what was known of the former one goes.
        links_[index] = LinkHealth{};
        if (position < hostCount_ && setup_.alarmsOn) Dispatch(alarms_.Forget(position, Now()));
        hosts_[index] = host;
    }
    hostCount_ = count;
}

void ProgramAwareness::RecordReceived(int position, uint32_t sequence) {
    if (!ValidHost(position) || position >= hostCount_) return;
    // Only a change of the link is journaled, not each record. The alarms are not evaluated here;
    // that is left to LookAtHost.
    if (const auto change = links_[static_cast<size_t>(position)].RecordReceived(sequence, SteadyMs())) {
        JournalLinkChange(position, *change);
    }
}

void ProgramAwareness::LookAtHost(int position, AlarmInputs inputs) {
    if (!ValidHost(position) || position >= hostCount_ || !setup_.alarmsOn) return;
    // The caller's link state is overwritten with the one kept here, and silent cards are cleared
    // because they are judged only for the own box.
    inputs.link = links_[static_cast<size_t>(position)].State();
    inputs.cardSilent = {};
    Dispatch(alarms_.Evaluate(position, hosts_[static_cast<size_t>(position)], inputs, Now()));
}

void ProgramAwareness::CheckHosts(const std::function<AlarmInputs(int position)>& look) {
    // Links are checked first so that the looks below see current states. This also runs with
    // alarms off, so link changes are still journaled.
    CheckLinks(look);
    if (!setup_.alarmsOn) return;
    for (int position = 0; position < hostCount_; ++position) LookAtHost(position, look(position));
    Dispatch(alarms_.ExpireShelving(Now()));
}

bool ProgramAwareness::CheckLinks(const std::function<AlarmInputs(int position)>& look) {
    const int64_t steady = SteadyMs();
    bool changed = false;
    for (int position = 0; position < hostCount_; ++position) {
        const auto change = links_[static_cast<size_t>(position)].Check(steady);
        if (!change) continue;
        changed = true;
        // The link change is journaled before the look, so it precedes the alarm events it causes.
        JournalLinkChange(position, *change);
        if (setup_.alarmsOn) LookAtHost(position, look(position));
    }
    return changed;
}

LinkState ProgramAwareness::HostState(int position) const {
    return ValidHost(position) ? links_[static_cast<size_t>(position)].State() : LinkState::NeverHeard;
}

const LinkHealth& ProgramAwareness::Health(int position) const {
    // A reference has to refer to something, so an invalid position yields the record of position
    // 0; NoDataText tests the position before coming here.
    return links_[static_cast<size_t>(ValidHost(position) ? position : 0)];
}

std::string ProgramAwareness::NoDataText(int position) const {
    if (!ValidHost(position) || HostState(position) == LinkState::Live) return {};
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide.
    return ::NoDataText(Health(position).AgeMs(SteadyMs()));
}

std::string ProgramAwareness::HostSummary(int position) const {
    return LinkSummaryText(Health(position), SteadyMs());
}

// ---------------------------------------------------------------------------------------------
// The host's own cards

void ProgramAwareness::PollResult(int slot, bool answered) {
    if (slot < 0 || slot > 3) return;
    cards_.PollResult(slot, answered, SteadyMs(), UtcMs());
}

void ProgramAwareness::ForgetCard(int slot) {
    if (slot >= 0 && slot <= 3) cards_.Forget(slot);
}

void ProgramAwareness::LookAtOwnBox(AlarmInputs inputs) {
    if (!setup_.alarmsOn) return;
    inputs.cardSilent = cards_.SilentSlots();
    // The own box is not reached over a host link, so its link counts as live. One time reading
    // then serves both the evaluation and the end of shelvings.
    inputs.link = LinkState::Live;
    const AlarmTimes now = Now();
    Dispatch(alarms_.Evaluate(kOwnBox, setup_.ownAddress, inputs, now));
    Dispatch(alarms_.ExpireShelving(now));
}

std::string ProgramAwareness::SilentCardsText() const {
    std::string text;
    for (int slot = 0; slot < 4; ++slot) {
        // Slots count from 0 and the text from 1: silent slots 1 and 3 give "Bitsync 2 ..." and
        // "Bitsync 4 ..." with "; " between them.
        if (!cards_.Silent(slot)) continue;
        if (!text.empty()) text += "; ";
        text += "Bitsync " + std::to_string(slot + 1) + " " + CardSilentText(cards_, slot);
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Limits and counts

bool ProgramAwareness::SaveLimits(const AlarmLimits& limits) {
    // A failed write leaves the limits in use untouched, so the program never runs on limits it
    // could not store.
    if (!WriteAlarmLimitsFile(setup_.limitsPath, limits, LimitPositions())) return false;
    alarms_.SetLimits(limits);
    return true;
}

std::vector<int> ProgramAwareness::LimitPositions() const {
    if (!setup_.remote) return {kOwnBox};
    std::vector<int> positions;
    for (int position = 0; position < kAwarenessHosts; ++position) positions.push_back(position);
    return positions;
}

int ProgramAwareness::ActiveCount() const {
    int count = 0;
    for (const AlarmView& alarm : alarms_.Listed()) count += AlarmActive(alarm.state) && !alarm.shelved ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------
// The alarm window's desk

std::vector<AlarmView> ProgramAwareness::Listed() const { return alarms_.Listed(); }

std::string ProgramAwareness::PositionName(int position) const {
    if (!ValidHost(position)) return {};
    return "Host " + std::to_string(position + 1) + "  " + hosts_[static_cast<size_t>(position)];
}

AlarmOperator ProgramAwareness::Operator(const std::string& comment) const {
    return AlarmOperator{login_, pc_, comment};
}

// Ids for which the alarm set returns no event are passed over. The rest are dispatched together,
// so the horn judges the state after the whole selection, not after each alarm; Shelve and
// Unshelve work the same way.
void ProgramAwareness::Acknowledge(const std::vector<AlarmId>& ids, const std::string& comment) {
    std::vector<AlarmEvent> events;
    for (const AlarmId& id : ids) {
        if (auto event = alarms_.Acknowledge(id, Operator(comment), Now())) events.push_back(std::move(*event));
    }
    Dispatch(events);
}

void ProgramAwareness::Shelve(const std::vector<AlarmId>& ids, ShelveFor how, const std::string& comment) {
    std::vector<AlarmEvent> events;
    for (const AlarmId& id : ids) {
        if (auto event = alarms_.Shelve(id, how, Operator(comment), Now())) events.push_back(std::move(*event));
    }
    Dispatch(events);
}

void ProgramAwareness::Unshelve(const std::vector<AlarmId>& ids) {
    std::vector<AlarmEvent> events;
    for (const AlarmId& id : ids) {
        if (auto event = alarms_.Unshelve(id, Operator({}), Now())) events.push_back(std::move(*event));
    }
    Dispatch(events);
}

void ProgramAwareness::Silence() { horn_.Silence(); }
