/*
 * An event gathers its fields through chained setters, each value being turned into JSON text as
 * it is added. JournalLine then puts the common members first and appends the fields in the order
 * they were added, giving one object per line.
 */
#include "Common/journal/JournalEvent.h"

#include "Common/journal/JournalJson.h"
#include "VexLibs/VexTimeUnit.h"

JournalEvent& JournalEvent::Host(std::string host) {
    host_ = std::move(host);
    return *this;
}

JournalEvent& JournalEvent::Bitsync(int number) {
    // Numbers outside 1 to 4 become 0, which JournalLine treats as no bitsync.
    bitsync_ = number >= 1 && number <= 4 ? number : 0;
    return *this;
}

JournalEvent& JournalEvent::Text(std::string_view key, std::string_view value) {
    fields_.emplace_back(std::string(key), JsonString(value));
    return *this;
}

JournalEvent& JournalEvent::Number(std::string_view key, double value) {
    fields_.emplace_back(std::string(key), JsonNumber(value));
    return *this;
}

JournalEvent& JournalEvent::Integer(std::string_view key, int64_t value) {
    fields_.emplace_back(std::string(key), JsonInteger(value));
    return *this;
}

JournalEvent& JournalEvent::Flag(std::string_view key, bool value) {
    fields_.emplace_back(std::string(key), value ? "true" : "false");
    return *this;
}

JournalEvent& JournalEvent::Json(std::string_view key, std::string json) {
    // The text is written out as it stands, so the caller must pass one complete JSON value.
    fields_.emplace_back(std::string(key), std::move(json));
    return *this;
}

std::string JournalEvent::FieldsText() const {
    std::string text;
    for (const auto& [key, value] : fields_) {
        if (!text.empty()) text += ',';
        text += JsonString(key);
        text += ':';
        text += value;
    }
    return text;
}

std::string JournalLine(const JournalEvent& event, int64_t utcMs, std::string_view program, std::string_view host) {
    std::string line = "{\"utc\":" + JsonString(UtcStampText(utcMs));
    line += ",\"program\":" + JsonString(program);
    // The event's own host takes precedence; the host argument is used when the event names none.
    line += ",\"host\":" + JsonString(event.HostAddress().empty() ? host : std::string_view(event.HostAddress()));
    if (event.BitsyncNumber() != 0) line += ",\"bitsync\":" + std::to_string(event.BitsyncNumber());
    line += ",\"event\":" + JsonString(event.Name());
    const std::string fields = event.FieldsText();
    // The comma is added only when fields follow, since a trailing one would make the object
    // invalid JSON.
    if (!fields.empty()) line += "," + fields;
    line += "}\n";
    return line;
}
