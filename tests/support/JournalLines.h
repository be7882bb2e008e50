#pragma once
// The journal's lines as tests read them: each event of a day file as "event host", in order.
#include <sstream>
#include <string>
#include <vector>

namespace tarntest {

// text: a day file's whole text. A field a line does not have reads "?".
inline std::vector<std::string> JournalEventsIn(const std::string& text) {
    std::vector<std::string> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto field = [&](const std::string& key) {
            const auto at = line.find("\"" + key + "\":\"");
            if (at == std::string::npos) return std::string("?");
            const auto start = at + key.size() + 4;
            return line.substr(start, line.find('"', start) - start);
        };
        events.push_back(field("event") + " " + field("host"));
    }
    return events;
}

}  // namespace tarntest
