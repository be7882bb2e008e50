#pragma once
// The text of one profile file: "[Section]" headings and "key=value" lines. Finds a value the
// way the profile reads do and edits the text for a write, leaving every other line as it was.
#include <cstddef>
#include <string>
#include <vector>

class ProfileText {
public:
    explicit ProfileText(std::string bytes);

    // First matching key of the first section of that name that holds it (names case-blind);
    // value trimmed, one pair of enclosing quotes removed.
    bool Find(const std::string& section, const std::string& key, std::string& value) const;
    // True when a section of that name is there (names case-blind).
    bool HasSection(const std::string& section) const;
    // Replaces the key's line in place (CR LF ended), appends the key at the end of its section,
    // or appends the section with the key at the end of the text.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    const std::string& Bytes() const { return bytes_; }

    // Names and values that would break the line structure are refused by the writers.
    static bool ValidSectionName(const std::string& section);
    static bool ValidKeyName(const std::string& key);
    static bool ValidValue(const std::string& value);

private:
    enum class Kind { Blank, Section, Value, Other };
    struct Line {
        size_t begin = 0;  // first byte of the line
        size_t end = 0;    // end of the content (CR LF or LF not included)
        size_t next = 0;   // first byte of the following line
        Kind kind = Kind::Other;
        std::string name;  // section name or key, trimmed
    };
    struct Location {
        int section = -1;         // header line of the first matching section
        int lastOfSection = -1;   // last non-blank line of that section
        int key = -1;             // line holding the key
    };

    // Reads the lines from line `first` on; the lines before it are as they were (an edit at or
    // after their end leaves them alone), so a write near the end costs only the lines it moved.
    void Parse(size_t first = 0);
    // What must be inserted at pos (the end of a line) so that a line added there starts on a
    // line of its own: nothing after an LF, else the missing end of the last line.
    std::string EndOfLineMissingBefore(size_t pos) const;
    Location Locate(const std::string& section, const std::string& key) const;

    std::string bytes_;
    std::vector<Line> lines_;
};
