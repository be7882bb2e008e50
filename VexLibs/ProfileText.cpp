/*
 * Keeps a profile's bytes together with an index of its lines, and does lookups and edits through
 * that index. Parse splits the bytes into consecutive lines and classifies each one; Locate
 * searches the index, and Find, HasSection and Set build on its answer. Set changes the bytes
 * first and then parses again from the first line it touched, because stored offsets hold only for
 * the bytes they were taken from. Names and values must pass the Valid checks before Set, which
 * does not test them itself.
 */
#include "VexLibs/ProfileText.h"

#include <algorithm>

namespace {

// CR counts as blank, so stray CRs are trimmed from around names and values.
bool IsBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Works on the half-open range from begin to end; a range of blanks gives an empty string.
std::string Trimmed(const std::string& text, size_t begin, size_t end)
{
    while (begin < end && IsBlankChar(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlankChar(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string Trimmed(const std::string& text)
{
    return Trimmed(text, 0, text.size());
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

bool HasLineBreak(const std::string& text)
{
    // NUL needs its own search: the set given to find_first_of is a C string and would end at it.
    return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes))
{
    Parse();
}

void ProfileText::Parse(size_t first)
{
    if (first > lines_.size()) {
        first = lines_.size();
    }
    // Parsing resumes where the last kept line's next points. Each line's next is the begin of the
    // following one, so no byte falls between two lines.
    lines_.resize(first);
    size_t pos = first == 0 ? 0 : lines_.back().next;
    while (pos < bytes_.size()) {
        Line line;
        line.begin = pos;
        const size_t lf = bytes_.find('\n', pos);
        line.next = (lf == std::string::npos) ? bytes_.size() : lf + 1;
        line.end = (lf == std::string::npos) ? bytes_.size() : lf;
        if (line.end > line.begin && bytes_[line.end - 1] == '\r') {
            --line.end;
        }
        size_t text = line.begin;
        while (text < line.end && IsBlankChar(bytes_[text])) {
            ++text;
        }
        if (text == line.end) {
            line.kind = Kind::Blank;
        } else if (bytes_[text] == '[') {
            const size_t close = bytes_.find(']', text + 1);
            // A closing bracket found beyond this line belongs to a later one, so an unclosed
            // heading such as "[Network" takes the rest of its line as the name.
            const size_t nameEnd = (close == std::string::npos || close > line.end) ? line.end : close;
            line.kind = Kind::Section;
            line.name = Trimmed(bytes_, text + 1, nameEnd);
        } else {
            const size_t eq = bytes_.find('=', text);
            // A line without its own = stays Other and is not matched as a key. There is no
            // comment syntax: "; a=1" is a Value line named "; a".
            if (eq != std::string::npos && eq < line.end) {
                line.kind = Kind::Value;
                line.name = Trimmed(bytes_, text, eq);
            }
        }
        lines_.push_back(std::move(line));
        pos = lines_.back().next;
    }
}

bool ProfileText::HasSection(const std::string& section) const
{
    return Locate(section, std::string()).section >= 0;
}

// section and lastOfSection describe the first section of that name, while key may lie in a later
// one. For the lines [A], x=1, a blank and [B], looking for y in A gives section 0, lastOfSection
// 1 and key -1, so Set puts y ahead of the blank line.
ProfileText::Location ProfileText::Locate(const std::string& section, const std::string& key) const
{
    Location where;
    const std::string wantedSection = Trimmed(section);
    const std::string wantedKey = Trimmed(key);
    bool inMatching = false;
    bool inFirst = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            inMatching = SameName(line.name, wantedSection);
            inFirst = inMatching && where.section < 0;
            if (inFirst) {
                where.section = static_cast<int>(i);
                where.lastOfSection = static_cast<int>(i);
            }
            continue;
        }
        if (inFirst && line.kind != Kind::Blank) {
            where.lastOfSection = static_cast<int>(i);
        }
        if (inMatching && line.kind == Kind::Value && SameName(line.name, wantedKey)) {
            where.key = static_cast<int>(i);
            return where;
        }
    }
    return where;
}

bool ProfileText::Find(const std::string& section, const std::string& key, std::string& value) const
{
    const Location where = Locate(section, key);
    if (where.key < 0) {
        return false;
    }
    const Line& line = lines_[static_cast<size_t>(where.key)];
    const size_t eq = bytes_.find('=', line.begin);
    // The first = splits the line, so a=b=c has the value b=c. Trimming comes before the quotes
    // are removed, so blanks inside the quotes survive.
    std::string text = Trimmed(bytes_, eq + 1, line.end);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    value = std::move(text);
    return true;
}

void ProfileText::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string valueLine = key + "=" + value + "\r\n";
    const Location where = Locate(section, key);
    // The first line the edit touches: the key's own line, or the line the new one follows (it
    // gains its missing line end when it is the file's last).
    size_t touched = 0;
    if (where.key >= 0) {
        touched = static_cast<size_t>(where.key);
        const Line& line = lines_[touched];
        bytes_.replace(line.begin, line.next - line.begin, valueLine);
    } else if (where.section >= 0) {
        touched = static_cast<size_t>(where.lastOfSection);
        const Line& last = lines_[touched];
        bytes_.insert(last.next, EndOfLineMissingBefore(last.next) + valueLine);
    } else {
        touched = lines_.empty() ? 0 : lines_.size() - 1;
        bytes_ += EndOfLineMissingBefore(bytes_.size()) + "[" + section + "]\r\n" + valueLine;
    }
    // The touched line is parsed again too, since it may have gained a line end.
    Parse(touched);
}

std::string ProfileText::EndOfLineMissingBefore(size_t pos) const
{
    // Only the file's last line can lack its LF: it may end without a line end, or with the CR
    // of a CR LF whose LF was cut off (then the LF alone completes it).
    if (pos == 0 || bytes_[pos - 1] == '\n') {
        return std::string();
    }
    return bytes_[pos - 1] == '\r' ? "\n" : "\r\n";
}

bool ProfileText::ValidSectionName(const std::string& section)
{
    // A closing bracket inside the name would end the heading early, and the name would read back
    // shorter.
    return !Trimmed(section).empty() && !HasLineBreak(section) && section.find(']') == std::string::npos;
}

bool ProfileText::ValidKeyName(const std::string& key)
{
    const std::string name = Trimmed(key);
    // A leading [ would turn the line into a heading, and an = would end the name early.
    return !name.empty() && name.front() != '[' && !HasLineBreak(key) && key.find('=') == std::string::npos;
}

bool ProfileText::ValidValue(const std::string& value)
{
    return !HasLineBreak(value);
}
