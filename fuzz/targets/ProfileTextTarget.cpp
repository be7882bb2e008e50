// Profile texts as people edit them: any bytes as the file, any names and value to write. Reading
// never fails on any bytes; a value written reads back as the read rules present it (blanks
// around it and one pair of enclosing quotes removed); every other value reads as before; writing
// the same value twice leaves the text as it was; names and values the writer refuses are the
// ones that would break the line structure.
#include "VexLibs/ProfileText.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// What a read gives back for a stored value.
std::string ReadForm(const std::string& stored)
{
    std::string text = Trim(stored);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool BreaksLines(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

struct Lookup {
    bool found = false;
    std::string value;
    bool operator==(const Lookup&) const = default;
};

Lookup Find(const ProfileText& text, const std::string& section, const std::string& key)
{
    Lookup result;
    result.found = text.Find(section, key, result.value);
    if (result.found) FUZZ_CHECK(result.value.find('\n') == std::string::npos);
    return result;
}

}  // namespace

int FuzzProfileText(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const std::string section = in.Line();
    const std::string key = in.Line();
    const std::string value = in.Line();
    const std::string otherSection = in.Line();
    const std::string otherKey = in.Line();
    const std::string file = in.Rest();

    const ProfileText original(file);
    const Lookup otherBefore = Find(original, otherSection, otherKey);
    Find(original, section, key);

    // The writers' refusals: exactly the names and values that would break a line.
    const bool sectionOk = ProfileText::ValidSectionName(section);
    const bool keyOk = ProfileText::ValidKeyName(key);
    const bool valueOk = ProfileText::ValidValue(value);
    FUZZ_CHECK(sectionOk == (!Trim(section).empty() && !BreaksLines(section) && section.find(']') == std::string::npos));
    FUZZ_CHECK(keyOk == (!Trim(key).empty() && Trim(key).front() != '[' && !BreaksLines(key) &&
                         key.find('=') == std::string::npos));
    FUZZ_CHECK(valueOk == !BreaksLines(value));
    if (!sectionOk || !keyOk || !valueOk) return 0;

    ProfileText written(file);
    written.Set(section, key, value);
    const Lookup readBack = Find(written, section, key);
    FUZZ_CHECK(readBack.found);
    FUZZ_CHECK(readBack.value == ReadForm(value));

    const bool samePair = SameNameIgnoringCase(Trim(section), Trim(otherSection)) &&
                          SameNameIgnoringCase(Trim(key), Trim(otherKey));
    if (!samePair) FUZZ_CHECK(Find(written, otherSection, otherKey) == otherBefore);

    ProfileText again(written.Bytes());
    again.Set(section, key, value);
    FUZZ_CHECK(again.Bytes() == written.Bytes());
    return 0;
}
