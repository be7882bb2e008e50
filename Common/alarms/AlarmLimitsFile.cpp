/*
 * Reads the limits file into a table that starts at the defaults, and writes such a table back.
 * Both directions take their key names from one set of rules per kind, so a key that is written is
 * also the key that is read. Reading goes section by section: a value replaces its default only
 * after it has parsed and passed its range, and the offset band is checked as a whole once all its
 * values are in. Writing puts the keys into one edit that is committed at the end.
 */
#include "Common/alarms/AlarmLimitsFile.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// Builds the key names by adding the endings to the kind's name: "BerHigh" and "DeadBandDecades"
// give "BerHighDeadBandDecades". A null ending leaves its key empty, which the reader and the
// writer take as "this kind has no such value".
AlarmLimitRules Rules(AlarmKind kind, const char* limitKey, const char* upperKey, const char* deadBandKey,
                      double limitMin, double limitMax, double deadBandMax) {
    const std::string key = AlarmKindInfoOf(kind).key;
    AlarmLimitRules rules;
    rules.enabledKey = key;
    if (limitKey != nullptr) rules.limitKey = key + limitKey;
    if (upperKey != nullptr) rules.upperKey = key + upperKey;
    if (deadBandKey != nullptr) rules.deadBandKey = key + deadBandKey;
    rules.persistenceKey = key + "PersistenceS";
    rules.limitMin = limitMin;
    rules.limitMax = limitMax;
    rules.deadBandMax = deadBandMax;
    return rules;
}

const std::array<AlarmLimitRules, kAlarmKindCount>& AllRules() {
    // In the order of AlarmKind, since AlarmLimitRulesOf indexes by the enum's number. The table
    // is built once, on first use, after which references into it stay valid until the program
    // ends.
    static const std::array<AlarmLimitRules, kAlarmKindCount> rules = {
        Rules(AlarmKind::EsNoLow, "Db", nullptr, "DeadBandDb", -20, 60, 20),
        Rules(AlarmKind::BerHigh, "Ratio", nullptr, "DeadBandDecades", 1e-15, 0.5, 10),
        Rules(AlarmKind::OffsetFrequency, "LowHz", "HighHz", "DeadBandHz", -1e8, 1e8, 1e7),
        Rules(AlarmKind::SignalVoltageLow, "V", nullptr, "DeadBandV", -100, 100, 100),
        Rules(AlarmKind::BitsyncLockLost, nullptr, nullptr, nullptr, 0, 0, 0),
        Rules(AlarmKind::FrameSyncLockLost, nullptr, nullptr, nullptr, 0, 0, 0),
        Rules(AlarmKind::CardError, nullptr, nullptr, nullptr, 0, 0, 0),
        Rules(AlarmKind::HostStale, nullptr, nullptr, nullptr, 0, 0, 0),
    };
    return rules;
}

std::string UpperCase(std::string text) {
    // Changes only a to z, whatever the locale, so "yes" and "Yes" in the file both count as YES.
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// Reads the keys of one section into limits, one log line per value it cannot take.
class SectionReader {
public:
    SectionReader(const ProfileReader& file, std::string fileName, std::string section)
        : file_(file), fileName_(std::move(fileName)), section_(std::move(section)) {}

    void Flag(const std::string& key, bool& out) const {
        std::string text;
        // An empty key or one missing from the section leaves out as it came in, which is how the
        // defaults survive.
        if (key.empty() || !file_.ReadString(section_, key, text)) return;
        const std::string flag = UpperCase(text);
        if (flag == "YES" || flag == "NO") {
            out = flag == "YES";
        } else {
            Refuse(key, text, "is neither YES nor NO", out ? "YES" : "NO");
        }
    }

    void Number(const std::string& key, double low, double high, double& out) const {
        std::string text;
        if (key.empty() || !file_.ReadString(section_, key, text)) return;
        double value = 0;
        // Both ends of the range are allowed. On refusal out is left alone, so the value logged as
        // used is the one really kept.
        if (ReadAlarmNumber(text, value) && value >= low && value <= high) {
            out = value;
        } else {
            Refuse(key, text, "is not a number from " + AlarmNumberText(low) + " to " + AlarmNumberText(high),
                   AlarmNumberText(out));
        }
    }

    void Log(const std::string& text) const { LogInfo(fileName_ + " [" + section_ + "] " + text, 0); }

private:
    void Refuse(const std::string& key, const std::string& text, const std::string& why,
                const std::string& kept) const {
        Log(key + "=" + text + " " + why + ", using " + kept);
    }

    // A reference, not a copy: the ProfileReader must outlive the SectionReader. The two names are
    // held by value.
    const ProfileReader& file_;
    std::string fileName_;
    std::string section_;
};

// Reads every key the kind may have into out, which must already hold the defaults. The same calls
// serve all kinds because the keys a kind lacks are empty and are passed over.
void ReadKind(const SectionReader& section, AlarmKind kind, AlarmLimit& out) {
    const AlarmLimitRules& rules = AlarmLimitRulesOf(kind);
    const AlarmLimit defaults = DefaultAlarmLimit(kind);
    section.Flag(rules.enabledKey, out.enabled);
    section.Number(rules.limitKey, rules.limitMin, rules.limitMax, out.limit);
    section.Number(rules.upperKey, rules.limitMin, rules.limitMax, out.upper);
    section.Number(rules.deadBandKey, 0, rules.deadBandMax, out.deadBand);
    section.Number(rules.persistenceKey, 0, kPersistenceMaxSeconds, out.persistenceS);
    // What follows checks a band, and OffsetFrequency is the only kind with an upper key.
    if (rules.upperKey.empty()) return;
    // Each edge may be in range and the pair still impossible. A low edge of 2000 with no high
    // edge in the file meets the default 1000, so both go back to -1000 and 1000.
    if (!(out.limit < out.upper)) {
        section.Log(rules.limitKey + "=" + AlarmNumberText(out.limit) + " is not below " + rules.upperKey + "=" +
                    AlarmNumberText(out.upper) + ", using " + AlarmNumberText(defaults.limit) + " and " +
                    AlarmNumberText(defaults.upper));
        out.limit = defaults.limit;
        out.upper = defaults.upper;
    }
    // The alarm clears between limit + deadBand and upper - deadBand; from half the band upward,
    // that range shrinks to a single point or to nothing. This must come after the edges are
    // settled, as they set the width.
    const double halfBand = (out.upper - out.limit) / 2;
    if (!(out.deadBand < halfBand)) {
        // The default itself may be too wide: for a band of -40 to 40 half the band is 40, the
        // default 50 does not fit and 0 is kept. For -200 to 200 a dead band of 300 becomes 50.
        const double kept = defaults.deadBand < halfBand ? defaults.deadBand : 0;
        section.Log(rules.deadBandKey + "=" + AlarmNumberText(out.deadBand) + " is not less than half the band (" +
                    AlarmNumberText(halfBand) + "), using " + AlarmNumberText(kept));
        out.deadBand = kept;
    }
}

// Reads the four bitsync sections of a position and then the host's own section. A section that is
// not in the file leaves its limits as they are.
void ReadPosition(const ProfileReader& file, const std::string& fileName, int position, AlarmLimits& limits) {
    for (int slot = 0; slot < 4; ++slot) {
        const std::string name = AlarmSectionName(position, slot);
        if (!file.HasSection(name)) continue;
        const SectionReader section(file, fileName, name);
        for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
            ReadKind(section, AlarmKindAt(kind), limits.At(position, slot, AlarmKindAt(kind)));
        }
    }
    const std::string hostSection = AlarmSectionName(position, -1);
    // The own box has no host section; its name is empty and must not be looked up.
    if (!hostSection.empty() && file.HasSection(hostSection)) {
        ReadKind(SectionReader(file, fileName, hostSection), AlarmKind::HostStale,
                 limits.At(position, 0, AlarmKind::HostStale));
    }
}

// The counterpart of ReadKind: the same keys under the same rules, with the empty ones left out.
// Values are written as given, without a range check; one outside its range would be refused at
// the next reading.
void WriteKind(ProfileFileEdit& edit, const std::string& section, AlarmKind kind, const AlarmLimit& limit) {
    const AlarmLimitRules& rules = AlarmLimitRulesOf(kind);
    edit.WriteYesNo(section, rules.enabledKey, limit.enabled);
    if (!rules.limitKey.empty()) edit.WriteString(section, rules.limitKey, AlarmNumberText(limit.limit));
    if (!rules.upperKey.empty()) edit.WriteString(section, rules.upperKey, AlarmNumberText(limit.upper));
    if (!rules.deadBandKey.empty()) edit.WriteString(section, rules.deadBandKey, AlarmNumberText(limit.deadBand));
    edit.WriteString(section, rules.persistenceKey, AlarmNumberText(limit.persistenceS));
}

// Shortens the path for the log lines; a path without a slash is returned whole.
std::string FileNameOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const AlarmLimitRules& AlarmLimitRulesOf(AlarmKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // A number outside the enum gets the rules of the first kind.
    return AllRules()[index < AllRules().size() ? index : 0];
}

std::string AlarmLimitsPath() { return ConfigPath(kAlarmLimitsFileName); }

std::string AlarmNumberText(double value) {
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // ends the text with no zero byte, hence the length from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Leaves value untouched unless the whole text is one finite number. "1e-5" and "+5" are read; "
// 5", "1,5" and "5 dB" are not.
bool ReadAlarmNumber(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        // from_chars takes a minus, not a plus: one plus goes, a sign after it is no number.
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+') return false;
    }
    double parsed = 0;
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
    // The end check refuses trailing text, and the error code covers empty text and numbers too
    // large for a double. from_chars does read "inf" and "nan", so these need the check of their
    // own.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

AlarmLimits ReadAlarmLimitsFile(const std::string& path, bool remote) {
    AlarmLimits limits;
    const ProfileReader file(path);
    if (!file.Found()) return limits;
    const std::string fileName = FileNameOf(path);
    SectionReader(file, fileName, kAlarmGeneralSection)
        .Number(kPassEndKey, kPassEndMinSeconds, kPassEndMaxSeconds, limits.passEndSeconds);
    if (remote) {
        // kAlarmPositions counts the own box as well, so one less gives the host positions 0 to
        // 31.
        for (int position = 0; position < kAlarmPositions - 1; ++position) {
            ReadPosition(file, fileName, position, limits);
        }
    } else {
        ReadPosition(file, fileName, kOwnBox, limits);
    }
    return limits;
}

bool WriteAlarmLimitsFile(const std::string& path, const AlarmLimits& limits, const std::vector<int>& positions) {
    // The copy has to be taken before the commit replaces the old contents.
    BackupFile(path);
    ProfileFileEdit edit(path, true);
    edit.WriteString(kAlarmGeneralSection, kPassEndKey, AlarmNumberText(limits.passEndSeconds));
    for (int position : positions) {
        // Out-of-range positions are skipped because the two lookups disagree on them: for
        // position 40, Get would fold to the limits of host 32 while the section would be named
        // "Host 41".
        if (position < kOwnBox || position >= kAlarmPositions - 1) continue;
        for (int slot = 0; slot < 4; ++slot) {
            const std::string section = AlarmSectionName(position, slot);
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                WriteKind(edit, section, AlarmKindAt(kind), limits.Get(position, slot, AlarmKindAt(kind)));
            }
        }
        const std::string hostSection = AlarmSectionName(position, -1);
        if (!hostSection.empty()) {
            WriteKind(edit, hostSection, AlarmKind::HostStale, limits.Get(position, 0, AlarmKind::HostStale));
        }
    }
    return edit.Commit();
}
