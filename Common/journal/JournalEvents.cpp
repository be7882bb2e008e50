/*
 * Turns setup records into journal events through one table that pairs each listed field name with
 * a function reading that field as a 64-bit integer. SetupChanges walks the table over two
 * records; the list it returns is what SetupChangeEvent and CommandSentEvent take, and both render
 * it with SetupChangesJson into the "changes" member. The shutdown builders need no record and
 * carry only a target or a sender. The tables are built on first use and stay constant afterwards.
 */
#include "Common/journal/JournalEvents.h"

#include "Common/journal/JournalJson.h"

#include <functional>

namespace {

// The name is a bare pointer, so it must point to storage that outlives the table, such as a
// literal.
struct SetupField {
    const char* name;
    std::function<int64_t(const bitsyncsetupstruct&)> value;
};

// T may differ from field to field. The cast brings every value to one type, so a bool reads as 0
// or 1 and a single comparison serves the whole table.
template <typename T>
SetupField Field(const char* name, T bitsyncsetupstruct::*member) {
    return {name, [member](const bitsyncsetupstruct& setup) { return static_cast<int64_t>(setup.*member); }};
}

const std::vector<SetupField>& Fields() {
    using S = bitsyncsetupstruct;
    // The order here is the order of the reported changes and of SetupFieldNames. A member left
    // out of this list can change without any journal entry.
    static const std::vector<SetupField> fields = {
        Field("Model", &S::Model),
        Field("InputSource", &S::InputSource),
        Field("InputCode", &S::InputCode),
        Field("OutputCode", &S::OutputCode),
        Field("LoopBandwidth", &S::LoopBandwidth),
        Field("BitRate", &S::BitRate),
        Field("BitDecisionDetector", &S::BitDecisionDetector),
        Field("Do90DegClkOut", &S::Do90DegClkOut),
        Field("StartupAutoTestEnabled", &S::StartupAutoTestEnabled),
        Field("Pattern15Bit", &S::Pattern15Bit),
        Field("NrzlDcOutputDisabledAtSymbolUnlock", &S::NrzlDcOutputDisabledAtSymbolUnlock),
        Field("NrzlDcOutputDisabledAtEsNo5Db", &S::NrzlDcOutputDisabledAtEsNo5Db),
        Field("PcmEncoderOutputDisabledAtSymbolUnlock", &S::PcmEncoderOutputDisabledAtSymbolUnlock),
        Field("PcmEncoderOutputDisabledAtEsNo5Db", &S::PcmEncoderOutputDisabledAtEsNo5Db),
        Field("BerTestingEnabled", &S::BerTestingEnabled),
        Field("ExtBerMode", &S::ExtBerMode),
        Field("KnownErrorMode", &S::KnownErrorMode),
        Field("FspOptionInstalled", &S::FspOptionInstalled),
        Field("UsingFsp", &S::UsingFsp),
        Field("BitsPerFrame", &S::BitsPerFrame),
        Field("FspLen", &S::FspLen),
        Field("FspTolerance", &S::FspTolerance),
        Field("FspMsw", &S::FspMsw),
        Field("FspLsw", &S::FspLsw),
    };
    return fields;
}

const char* SourceText(SetupChangeSource kind) {
    switch (kind) {
    case SetupChangeSource::Panel: return "panel";
    case SetupChangeSource::Recall: return "recall";
    case SetupChangeSource::Command: return "command";
    case SetupChangeSource::Startup: return "startup";
    }
    // Reached only by a value outside the enumerators.
    return "panel";
}

}  // namespace

const std::vector<std::string>& SetupFieldNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const SetupField& field : Fields()) list.emplace_back(field.name);
        return list;
    }();
    return names;
}

std::vector<SetupFieldChange> SetupChanges(const bitsyncsetupstruct& before, const bitsyncsetupstruct& after) {
    std::vector<SetupFieldChange> changes;
    for (const SetupField& field : Fields()) {
        const int64_t old = field.value(before);
        const int64_t now = field.value(after);
        if (old != now) changes.push_back({field.name, old, now});
    }
    return changes;
}

std::string SetupChangesJson(const std::vector<SetupFieldChange>& changes) {
    std::string json = "[";
    for (const SetupFieldChange& change : changes) {
        // Beyond the opening bracket alone, something has been added already and needs a comma. No
        // changes give "[]".
        if (json.size() > 1) json += ',';
        json += "{\"field\":" + JsonString(change.field) + ",\"old\":" + JsonInteger(change.before) +
                ",\"new\":" + JsonInteger(change.after) + "}";
    }
    return json + "]";
}

JournalEvent SetupChangeEvent(int bitsync, const std::vector<SetupFieldChange>& changes, const SetupSource& source) {
    JournalEvent event("setup.change");
    event.Bitsync(bitsync).Text("source", SourceText(source.kind));
    // The detail goes under a key that depends on the kind; for Panel and Startup it is not
    // written at all.
    if (source.kind == SetupChangeSource::Recall) event.Text("file", source.detail);
    if (source.kind == SetupChangeSource::Command) event.Text("sender", source.detail);
    // The array has to go in through Json, since Text would turn it into one quoted string.
    event.Json("changes", SetupChangesJson(changes));
    return event;
}

JournalEvent CommandSentEvent(const std::string& targetHost, int bitsync, const std::vector<SetupFieldChange>& changes,
                              bool linkAnalysis) {
    JournalEvent event("command.sent");
    event.Host(targetHost)
        .Bitsync(bitsync)
        .Json("changes", SetupChangesJson(changes))
        .Flag("link_analysis", linkAnalysis);
    return event;
}

JournalEvent ShutdownSentEvent(const std::string& targetHost) {
    JournalEvent event("shutdown.sent");
    event.Host(targetHost);
    return event;
}

JournalEvent ShutdownReceivedEvent(const std::string& sender) {
    JournalEvent event("shutdown.received");
    // The sender is an ordinary field; no host is set, so the line carries the writer's own.
    event.Text("sender", sender);
    return event;
}
