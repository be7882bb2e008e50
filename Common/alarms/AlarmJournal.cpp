/*
 * Turns one alarm event into one journal event: first the fields common to all types, then those
 * of its own type. It holds no state and only builds the entry; writing it is left to the caller.
 */
#include "Common/alarms/AlarmJournal.h"

#include "VexLibs/VexTimeUnit.h"

namespace {

const char* EventName(AlarmEventType type) {
    switch (type) {
    case AlarmEventType::Raise: return "alarm.raise";
    case AlarmEventType::Clear: return "alarm.clear";
    case AlarmEventType::Acknowledge: return "alarm.ack";
    case AlarmEventType::Shelve: return "alarm.shelve";
    case AlarmEventType::Unshelve: return "alarm.unshelve";
    }
    return "alarm.raise";
}

void AddOperator(JournalEvent& journal, const AlarmOperator& by) { journal.Text("user", by.user).Text("pc", by.pc); }

}  // namespace

JournalEvent AlarmJournalEvent(const AlarmEvent& event) {
    const AlarmKindInfo& kind = AlarmKindInfoOf(event.id.kind);
    JournalEvent journal(EventName(event.type));
    journal.Host(event.host);
    // Slots count from 0 and the journal's bitsyncs from 1, so slot 2 is written as bitsync 3. A
    // host's own alarm has slot -1 and names no bitsync.
    if (event.id.slot >= 0) journal.Bitsync(event.id.slot + 1);
    journal.Text("alarm", kind.key).Text("severity", AlarmSeverityText(kind.severity));
    journal.Text("state", AlarmStateText(event.state));
    switch (event.type) {
    case AlarmEventType::Raise:
        journal.Number("value", event.value).Number("limit", event.limit);
        if (event.shelved) journal.Flag("shelved", true);
        break;
    case AlarmEventType::Clear:
        journal.Number("value", event.value);
        if (event.shelved) journal.Flag("shelved", true);
        if (event.replaced) journal.Flag("replaced", true);
        break;
    case AlarmEventType::Acknowledge:
        journal.Text("comment", event.by.comment);
        AddOperator(journal, event.by);
        break;
    case AlarmEventType::Shelve:
        journal.Text("for", ShelveForText(event.shelveFor));
        // AlarmSet::Shelve gives -1 for an end-of-pass shelving, whose end is not known
        // beforehand, so that one has no "until".
        if (event.shelvedUntilUtcMs >= 0) journal.Text("until", UtcStampText(event.shelvedUntilUtcMs));
        journal.Text("comment", event.by.comment);
        AddOperator(journal, event.by);
        break;
    case AlarmEventType::Unshelve:
        journal.Text("reason", UnshelveReasonText(event.reason));
        // Expiry and the end of a pass come with an empty operator, so there is no user or pc to
        // write for them.
        if (event.reason == UnshelveReason::Operator) AddOperator(journal, event.by);
        break;
    }
    return journal;
}
