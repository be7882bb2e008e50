/*
 * Turns fault texts and a random loss rate into one answer: what is wrong with a given host at a
 * given second. Texts pass through ParseFleetFault, singly or line by line from a schedule, and
 * CheckFleetFaults holds the parsed list against the fleet's size and cards. FleetFaultPlan keeps
 * that list, draws random lock losses as time advances, and overlays both in At. Faults count
 * hosts and bitsyncs from 1, while host indexes and slots count from 0; bitsync 0 matches every
 * installed one.
 */
#include "tools/fleet/FleetFaults.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kSyntax = "HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]";
constexpr int kMaxHosts = 32;
constexpr double kLowestEsNoDb = -20;
constexpr double kHighestEsNoDb = 60;
// A fault plays at most a day into the run.
constexpr double kLongestSeconds = 86400;
// Random lock losses begin once every card of the fleet has had time to lock after its setup,
// so that none is mistaken for a card still searching at the start.
constexpr double kRandomLossesFromSeconds = 3;

// A text of blanks alone gives an empty string. The carriage return is cut too, so a schedule with
// CR LF line ends reads the same.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A whole decimal number (no sign rules of its own), finite.
bool Decimal(const std::string& text, double& value) {
    // strtod would skip leading blanks by itself, so they are refused here: "3.5" passes, " 3.5"
    // and "3.5s" do not.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // errno catches a number out of range, such as 1e999, and isfinite the words inf and nan,
    // which strtod accepts.
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

bool Whole(const std::string& text, int lo, int hi, int& value) {
    // Three digits at most keep atoi from overflowing. A sign or a blank is refused, while "007"
    // counts as 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 3) return false;
    value = std::atoi(text.c_str());
    return value >= lo && value <= hi;
}

// Compares with the words of FleetFaultKindName, so parser and log share one spelling. This needs
// the kinds to be numbered from 0 without a gap.
std::optional<FleetFaultKind> KindNamed(const std::string& name) {
    for (int k = 0; k < kFleetFaultKinds; ++k) {
        const auto kind = static_cast<FleetFaultKind>(k);
        if (name == FleetFaultKindName(kind)) return kind;
    }
    return std::nullopt;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

const char* FleetFaultKindName(FleetFaultKind kind) {
    switch (kind) {
    case FleetFaultKind::Lock: return "lock";
    case FleetFaultKind::Frame: return "frame";
    case FleetFaultKind::EsNo: return "esno";
    case FleetFaultKind::Error: return "error";
    case FleetFaultKind::Mute: return "mute";
    case FleetFaultKind::Silent: return "silent";
    }
    return "?";
}

// The start belongs to the fault and the end does not: start 10 with duration 5 covers 10 up to,
// but not including, 15. With period 20 it is on again from 30: at 32 the remainder of 22 by 20 is
// 2, which is below 5.
bool FleetFault::OnAt(double seconds) const {
    // This also keeps the remainder below from being negative, which would count as on before the
    // start.
    if (seconds < start) return false;
    if (period > 0) return std::fmod(seconds - start, period) < duration;
    return seconds < start + duration;
}

// Splits at the @ and then takes each half apart: "3:2:esno=4.5@60+10/30" is host 3, bitsync 2, a
// dip to 4.5 dB from second 60, lasting 10 s and repeated every 30 s. On failure the reason is in
// problem, which is empty after a success.
std::optional<FleetFault> ParseFleetFault(const std::string& text, std::string& problem) {
    problem.clear();
    const size_t at = text.find('@');
    if (at == std::string::npos || text.find('@', at + 1) != std::string::npos) {
        problem = Quoted(text) + " is not a fault: write " + kSyntax;
        return std::nullopt;
    }
    const std::string what = text.substr(0, at);
    const std::string when = text.substr(at + 1);
    const size_t colon1 = what.find(':');
    // A missing first colon makes the second npos as well, so one test covers both.
    const size_t colon2 = colon1 == std::string::npos ? colon1 : what.find(':', colon1 + 1);
    if (colon2 == std::string::npos || what.find(':', colon2 + 1) != std::string::npos) {
        problem = Quoted(text) + " is not a fault: write " + kSyntax;
        return std::nullopt;
    }
    FleetFault fault;
    const std::string host = what.substr(0, colon1);
    const std::string bitsync = what.substr(colon1 + 1, colon2 - colon1 - 1);
    std::string kind = what.substr(colon2 + 1);
    if (!Whole(host, 1, kMaxHosts, fault.host)) {
        problem = "host " + Quoted(host) + " is not a number from 1 to 32";
        return std::nullopt;
    }
    if (bitsync != "*" && !Whole(bitsync, 1, 4, fault.bitsync)) {
        problem = "bitsync " + Quoted(bitsync) + " is not 1 to 4 or *";
        return std::nullopt;
    }
    std::string value;
    const bool hasValue = kind.find('=') != std::string::npos;
    if (hasValue) {
        // Taken out before the next line cuts it off the kind.
        value = kind.substr(kind.find('=') + 1);
        kind.resize(kind.find('='));
    }
    const auto named = KindNamed(kind);
    if (!named) {
        problem = "kind " + Quoted(kind) + " is not one of lock, frame, esno=DB, error, mute, silent";
        return std::nullopt;
    }
    fault.kind = *named;
    if (fault.kind == FleetFaultKind::EsNo) {
        if (!hasValue) {
            problem = "esno needs the value it dips to, in dB: esno=3.5";
            return std::nullopt;
        }
        if (!Decimal(value, fault.value) || fault.value < kLowestEsNoDb || fault.value > kHighestEsNoDb) {
            problem = "Es/No " + Quoted(value) + " is not a number of dB from -20 to 60";
            return std::nullopt;
        }
    } else if (hasValue) {
        // A bare equals sign, as in "lock=", already counts as a value.
        problem = std::string(FleetFaultKindName(fault.kind)) + " takes no value";
        return std::nullopt;
    }
    if (fault.kind == FleetFaultKind::Silent && bitsync != "*") {
        problem = "a silence is the whole host's: write * for the bitsync";
        return std::nullopt;
    }

    const size_t plus = when.find('+');
    if (plus == std::string::npos) {
        problem = "no duration: write @START+DURATION, in seconds";
        return std::nullopt;
    }
    const std::string start = when.substr(0, plus);
    std::string duration = when.substr(plus + 1);
    std::string period;
    // The period is cut off first, so that only the duration is left to parse. A slash with
    // nothing after it is an error, not a fault without repeat.
    if (const size_t slash = duration.find('/'); slash != std::string::npos) {
        period = duration.substr(slash + 1);
        duration.resize(slash);
        if (!Decimal(period, fault.period) || fault.period <= 0 || fault.period > kLongestSeconds) {
            problem = "repeat period " + Quoted(period) + " is not a number of seconds above 0";
            return std::nullopt;
        }
    }
    if (!Decimal(start, fault.start) || fault.start < 0 || fault.start > kLongestSeconds) {
        problem = "start " + Quoted(start) + " is not a number of seconds from 0 to 86400";
        return std::nullopt;
    }
    if (!Decimal(duration, fault.duration) || fault.duration <= 0 || fault.duration > kLongestSeconds) {
        problem = "duration " + Quoted(duration) + " is not a number of seconds above 0";
        return std::nullopt;
    }
    // Equal numbers are refused too: with 10 for both, the remainder in OnAt is always below 10.
    if (fault.period > 0 && fault.period <= fault.duration) {
        problem = "repeat period " + Quoted(period) + " is not longer than the duration (the fault would never end)";
        return std::nullopt;
    }
    // Names the source for later messages; ParseFleetSchedule puts the file name and line in its
    // place.
    fault.origin = "--fault " + text;
    return fault;
}

// Stops at the first bad line. Faults are appended as they are read, so after a failure the list
// still holds those from the lines before it.
bool ParseFleetSchedule(const std::string& text, const std::string& name, std::vector<FleetFault>& faults,
                        std::string& problem) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
        ++number;
        // Cutting the remark before trimming leaves a line that holds nothing else empty.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trimmed(line);
        if (line.empty()) continue;
        const std::string origin = name + " line " + std::to_string(number);
        auto fault = ParseFleetFault(line, problem);
        if (!fault) {
            problem = origin + ": " + problem;
            return false;
        }
        fault->origin = origin;
        faults.push_back(*fault);
    }
    return true;
}

bool LoadFleetSchedule(const std::string& path, std::vector<FleetFault>& faults, std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "schedule " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file gives an empty text, which adds no faults and counts as success.
    text << file.rdbuf();
    return ParseFleetSchedule(text.str(), path, faults, problem);
}

// Returns the first reason why the faults do not fit this fleet, or an empty string. The parser
// knows only the general limits, so host 20 passes there and is refused here in a fleet of 8.
std::string CheckFleetFaults(const std::vector<FleetFault>& faults, const RandomLockLosses& random, int hosts,
                             int bitsyncs, const FspCards& fspCards) {
    for (const FleetFault& fault : faults) {
        const std::string where = fault.origin + ": ";
        if (fault.host > hosts) {
            return where + "host " + std::to_string(fault.host) + " is not in the fleet (hosts 1 to " +
                   std::to_string(hosts) + ")";
        }
        // A silence concerns the host alone, so it is allowed even where there are no bitsyncs.
        if (fault.kind == FleetFaultKind::Silent) continue;
        if (bitsyncs == 0) return where + "the hosts have no bitsyncs";
        if (fault.bitsync > bitsyncs) {
            return where + "bitsync " + std::to_string(fault.bitsync) + " is not installed (bitsyncs 1 to " +
                   std::to_string(bitsyncs) + ")";
        }
        if (fault.kind != FleetFaultKind::Frame) continue;
        // Lists the bitsyncs that could take the fault, for the message: cards 1 and 3 give "1 or
        // 3".
        std::string withFsp;
        for (int slot = 0; slot < bitsyncs; ++slot) {
            if (fspCards[static_cast<size_t>(slot)])
                withFsp += (withFsp.empty() ? "" : " or ") + std::to_string(slot + 1);
        }
        // A frame fault on * needs just one such card, since ForEachSlot passes over the others;
        // one on a numbered bitsync needs that very card.
        if (withFsp.empty()) return where + "no installed bitsync has the FSP option a frame fault needs";
        if (fault.bitsync > 0 && !fspCards[static_cast<size_t>(fault.bitsync - 1)]) {
            return where + "bitsync " + std::to_string(fault.bitsync) +
                   " has no FSP option: a frame fault goes on bitsync " + withFsp;
        }
    }
    if (random.perSecond < 0 || !std::isfinite(random.perSecond)) return "the lock losses per second must be 0 or more";
    if (random.perSecond > 0) {
        if (bitsyncs == 0) return "random lock losses need bitsyncs: the hosts have none";
        // Written as "not above 0" so that a NaN is refused too; it would slip through a test for
        // 0 or less.
        if (!(random.seconds > 0) || random.seconds > kLongestSeconds) {
            return "the lock loss seconds must be above 0";
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

FleetFaultPlan::FleetFaultPlan(std::vector<FleetFault> scripted, const RandomLockLosses& random, int hosts,
                               int bitsyncs, const FspCards& fspCards)
    : scripted_(std::move(scripted)), random_(random), hosts_(hosts), bitsyncs_(std::clamp(bitsyncs, 0, 4)),
      fspCards_(fspCards), generator_(random.randomStart) {
    // The gaps between losses are exponentially distributed with a mean of 1 / perSecond. At 0.5
    // per second, a draw of 0.5 gives 0.693 / 0.5 = 1.39 s, so the first loss comes at 4.39 s.
    if (random_.perSecond > 0) nextLoss_ = kRandomLossesFromSeconds - std::log(Uniform()) / random_.perSecond;
}

// The added half keeps a 32-bit word's result strictly between 0 and 1: 0 has no finite logarithm,
// and 1 would pick a host one past the last.
double FleetFaultPlan::Uniform() {
    // From the generator's raw words, not a library distribution: the same random start gives the same
    // losses whatever standard library the fleet was built with.
    return (static_cast<double>(generator_()) + 0.5) / 4294967296.0;
}

// Draws the losses that start up to this second. nextLoss_ only moves forward, so a loss is drawn
// once, whichever host asks first. The order of the draws (host, bitsync, next gap) must stay, or
// the same random start would give other losses.
void FleetFaultPlan::DrawUntil(double seconds) {
    if (random_.perSecond <= 0 || hosts_ < 1 || bitsyncs_ < 1) return;
    while (nextLoss_ <= seconds) {
        FleetFault loss;
        loss.kind = FleetFaultKind::Lock;
        loss.start = nextLoss_;
        loss.duration = random_.seconds;
        // With 8 hosts, a draw of 0.99 gives 1 + 7 = 8, the last one.
        loss.host = 1 + static_cast<int>(Uniform() * hosts_);
        loss.bitsync = 1 + static_cast<int>(Uniform() * bitsyncs_);
        loss.origin = "random";
        losses_.push_back(loss);
        nextLoss_ += -std::log(Uniform()) / random_.perSecond;
    }
    // Hosts ask a little behind one another; a loss over for a minute is not asked about again.
    std::erase_if(losses_, [seconds](const FleetFault& loss) { return loss.start + loss.duration < seconds - 60; });
}

// Calls each with the installed slots that the fault touches; a frame fault passes over cards
// without the FSP option.
template <class Each>
void FleetFaultPlan::ForEachSlot(const FleetFault& fault, Each each) const {
    for (int slot = 0; slot < bitsyncs_; ++slot) {
        if (fault.bitsync != 0 && fault.bitsync != slot + 1) continue;
        if (fault.kind == FleetFaultKind::Frame && !fspCards_[static_cast<size_t>(slot)]) continue;
        each(slot);
    }
}

// The state is built afresh on each call, so overlapping faults add up and the end of one does not
// switch off another.
HostFaultState FleetFaultPlan::At(int hostIndex, double seconds) {
    DrawUntil(seconds);
    HostFaultState state;
    const auto apply = [&](const FleetFault& fault) {
        if (fault.host != hostIndex + 1 || !fault.OnAt(seconds)) return;
        if (fault.kind == FleetFaultKind::Silent) {
            state.silent = true;
            return;
        }
        ForEachSlot(fault, [&](int slot) {
            const size_t s = static_cast<size_t>(slot);
            bool& on = state.on[s][static_cast<size_t>(fault.kind)];
            // Two dips at once: the deeper one.
            if (fault.kind == FleetFaultKind::EsNo)
                state.esNoDb[s] = on ? std::min(state.esNoDb[s], fault.value) : fault.value;
            // Set last, because the dip above reads it to tell a first value from a second: dips
            // to 6 and 3.5 leave 3.5.
            on = true;
        });
    };
    for (const FleetFault& fault : scripted_) apply(fault);
    for (const FleetFault& loss : losses_) apply(loss);
    return state;
}

// The slots that a scripted frame fault touches at some time in the run, whatever the time now.
// Random losses need no look, as they are all lock losses.
std::array<bool, 4> FleetFaultPlan::FspSlots(int hostIndex) const {
    std::array<bool, 4> chosen{};
    for (const FleetFault& fault : scripted_) {
        if (fault.host != hostIndex + 1 || fault.kind != FleetFaultKind::Frame) continue;
        ForEachSlot(fault, [&chosen](int slot) { chosen[static_cast<size_t>(slot)] = true; });
    }
    return chosen;
}

// The same for scripted Es/No dips.
std::array<bool, 4> FleetFaultPlan::ReadoutSlots(int hostIndex) const {
    std::array<bool, 4> chosen{};
    for (const FleetFault& fault : scripted_) {
        if (fault.host != hostIndex + 1 || fault.kind != FleetFaultKind::EsNo) continue;
        ForEachSlot(fault, [&chosen](int slot) { chosen[static_cast<size_t>(slot)] = true; });
    }
    return chosen;
}

std::string FleetFaultLogLine(const FleetFaultEvent& event) {
    char line[160];
    // The cast fits the number to its format, the string made for the bitsync lives until the call
    // ends, and a line longer than 159 characters is cut.
    std::snprintf(line, sizeof line, "%llu %s %s %s %s %u", static_cast<unsigned long long>(event.utcMicros),
                  event.address.c_str(), event.bitsync > 0 ? std::to_string(event.bitsync).c_str() : "*",
                  FleetFaultKindName(event.kind), event.start ? "start" : "end", event.sequence);
    return line;
}
