#pragma once
// One event of the journal, built before it is written: its name, the host and bitsync it is
// about, and its own fields in the order they were added. The writer (JournalWriter.h) puts the
// time, the program and the host in front:
//   {"utc":"2024-05-01T14:32:05.123Z","program":"TarnHost","host":"192.168.1.20","bitsync":2,
//    "event":"setup.change",<the event's fields>}
// Field names are the journal's own constants; values are escaped as JSON (JournalJson.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JournalEvent {
public:
    explicit JournalEvent(std::string name) : name_(std::move(name)) {}

    // The host the event is about (its IPv4 address as the program shows it); none: the
    // writer's own host.
    JournalEvent& Host(std::string host);
    // The bitsync 1..4 the event is about; none: the field is left out.
    JournalEvent& Bitsync(int number);

    JournalEvent& Text(std::string_view key, std::string_view value);
    // NaN and infinities are written as null.
    JournalEvent& Number(std::string_view key, double value);
    JournalEvent& Integer(std::string_view key, int64_t value);
    JournalEvent& Flag(std::string_view key, bool value);
    // A value that is JSON text already (an array or object made with JournalJson.h).
    JournalEvent& Json(std::string_view key, std::string json);

    const std::string& Name() const { return name_; }
    const std::string& HostAddress() const { return host_; }
    int BitsyncNumber() const { return bitsync_; }  // 0: none
    // The event's own fields as JSON members: "key":value,... (empty when it has none).
    std::string FieldsText() const;

private:
    std::string name_;
    std::string host_;
    int bitsync_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;  // key, JSON value
};

// The whole line (LF ended) of an event at utcMs, written by program; host stands where the
// event names none.
std::string JournalLine(const JournalEvent& event, int64_t utcMs, std::string_view program, std::string_view host);
