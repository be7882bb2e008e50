#pragma once
// The journal's events about setups and commands, built the same way by both programs. A setup's
// fields go by the setup record's own names ("BitRate", "InputCode", "UsingFsp", ...) with their
// values as numbers (flags 0 or 1), so a change is the pure difference of two setup records.
//
//   setup.change      host: a bitsync's setup changed. "source": "panel", "recall" (with "file"),
//                     "command" (with "sender", the remote's address) or "startup";
//                     "changes": [{"field":"BitRate","old":2000000,"new":1000000}, ...]
//   command.sent      remote: a setup command to a host ("host" is the target) for one bitsync;
//                     "changes" from what the remote showed to what it asks (may be empty, as
//                     when Reload sends a setup again); "link_analysis": the host is asked to
//                     read that bitsync's link analysis
//   shutdown.sent     remote: a shutdown command to the host "host"
//   shutdown.received host: a shutdown command from "sender"
#include "Common/journal/JournalEvent.h"
#include "Common/model/BitsyncRecords.h"

#include <cstdint>
#include <string>
#include <vector>

struct SetupFieldChange {
    std::string field;  // the setup record's field name
    int64_t before = 0;
    int64_t after = 0;
    bool operator==(const SetupFieldChange&) const = default;
};

// Every field of the setup record whose value differs, in the record's order.
std::vector<SetupFieldChange> SetupChanges(const bitsyncsetupstruct& before, const bitsyncsetupstruct& after);
// The names of the setup record's fields, in the record's order.
const std::vector<std::string>& SetupFieldNames();

enum class SetupChangeSource { Panel, Recall, Command, Startup };
struct SetupSource {
    SetupChangeSource kind = SetupChangeSource::Panel;
    std::string detail;  // Recall: the file; Command: the sender's address
};

// bitsync: 1..4.
JournalEvent SetupChangeEvent(int bitsync, const std::vector<SetupFieldChange>& changes, const SetupSource& source);
JournalEvent CommandSentEvent(const std::string& targetHost, int bitsync, const std::vector<SetupFieldChange>& changes,
                              bool linkAnalysis);
JournalEvent ShutdownSentEvent(const std::string& targetHost);
JournalEvent ShutdownReceivedEvent(const std::string& sender);

// [{"field":...,"old":...,"new":...}, ...]
std::string SetupChangesJson(const std::vector<SetupFieldChange>& changes);
