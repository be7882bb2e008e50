#pragma once
// The faults the fleet plays on its hosts, for training and for measuring how soon an operator
// sees them: scripted ones (command line or schedule file) and random lock losses at a given
// rate. This unit is the pure part: the fault syntax, the checks against the fleet, the plan
// that says which faults are on at a time, and the fault log's line.
//
// A fault:  HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD]
//   HOST      1..N, the fleet's host (1 = the first address)
//   BITSYNC   1..4, or * for every installed bitsync (a silence is always the whole host's: *)
//   KIND      lock     the bitsync loses lock (SEARCH)
//             frame    in FSP mode the bits flow but no frame is found (frame lock lost)
//             esno=DB  Es/No dips to DB dB
//             error    the card reports ERROR (its status bits make no sense)
//             mute     the card stops answering its polls
//             silent   the host sends no status record (frozen: it does not count either)
//   START     seconds from the fleet's start, DURATION seconds (above 0), PERIOD: the fault comes
//             again every PERIOD seconds (longer than DURATION)
// A schedule file holds one fault per line; '#' starts a comment, blank lines are skipped.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

enum class FleetFaultKind { Lock, Frame, EsNo, Error, Mute, Silent };
inline constexpr int kFleetFaultKinds = 6;
// "lock", "frame", "esno", "error", "mute", "silent": the syntax's and the fault log's word.
const char* FleetFaultKindName(FleetFaultKind kind);

struct FleetFault {
    int host = 1;     // 1..32
    int bitsync = 0;  // 1..4; 0: every installed bitsync (and the whole host for a silence)
    FleetFaultKind kind = FleetFaultKind::Lock;
    double value = std::numeric_limits<double>::quiet_NaN();  // Es/No in dB
    double start = 0;
    double duration = 0;
    double period = 0;   // 0: once
    std::string origin;  // where it was given ("--fault ...", "FILE line N"), for messages

    bool OnAt(double seconds) const;
};

// One fault; nullopt with the problem when the text is not one.
std::optional<FleetFault> ParseFleetFault(const std::string& text, std::string& problem);
// The faults of a schedule's text (name: the file, for the messages). False with the first bad
// line's problem ("NAME line N: ...").
bool ParseFleetSchedule(const std::string& text, const std::string& name, std::vector<FleetFault>& faults,
                        std::string& problem);
// Reads and parses a schedule file.
bool LoadFleetSchedule(const std::string& path, std::vector<FleetFault>& faults, std::string& problem);

// Random lock losses across the whole fleet: on average perSecond losses a second, each of
// seconds, on a host and installed bitsync drawn at random, from 3 s after the start (the cards
// have locked by then). The same random start gives the same losses.
struct RandomLockLosses {
    double perSecond = 0;
    double seconds = 3;
    uint32_t randomStart = 1;
};

// The cards a fleet's host has: which slots have the FSP option.
using FspCards = std::array<bool, 4>;

// Empty when every fault fits a fleet of hosts hosts with bitsyncs bitsyncs each, else the first
// misfit, named by its origin.
std::string CheckFleetFaults(const std::vector<FleetFault>& faults, const RandomLockLosses& random, int hosts,
                             int bitsyncs, const FspCards& fspCards);

// What is on at one host at one time.
struct HostFaultState {
    std::array<std::array<bool, kFleetFaultKinds>, 4> on{};  // [slot][kind]
    std::array<double, 4> esNoDb{};                          // where an Es/No dip is on: its value
    bool silent = false;

    bool On(int slot, FleetFaultKind kind) const { return on[static_cast<size_t>(slot)][static_cast<size_t>(kind)]; }
};

class FleetFaultPlan {
public:
    FleetFaultPlan(std::vector<FleetFault> scripted, const RandomLockLosses& random, int hosts, int bitsyncs,
                   const FspCards& fspCards);

    // The faults on the host (index 0..N-1) at seconds from the fleet's start. Times may go
    // back by a few seconds between hosts (each host keeps its own beat), never further.
    HostFaultState At(int hostIndex, double seconds);

    // Slots of the host with a frame fault: they run FSP mode from the start.
    std::array<bool, 4> FspSlots(int hostIndex) const;
    // Slots of the host with an Es/No dip: their link-analysis readouts are read all along.
    std::array<bool, 4> ReadoutSlots(int hostIndex) const;

private:
    void DrawUntil(double seconds);
    double Uniform();  // (0, 1)
    template <class Each>
    void ForEachSlot(const FleetFault& fault, Each each) const;

    std::vector<FleetFault> scripted_;
    RandomLockLosses random_;
    int hosts_;
    int bitsyncs_;
    FspCards fspCards_;
    std::mt19937 generator_;
    double nextLoss_ = 0;
    std::vector<FleetFault> losses_;  // drawn, not long over
};

// A fault's start or end as it first shows in a sent status record.
struct FleetFaultEvent {
    uint64_t utcMicros = 0;  // the record's send
    std::string address;     // the host's
    int bitsync = 0;         // 1..4; 0: the whole host (silent)
    FleetFaultKind kind = FleetFaultKind::Lock;
    bool start = true;
    uint32_t sequence = 0;  // the record's; for a silence's start, the last record sent before it
};

// "1765886400123456 127.0.0.3 2 lock start 41" ("*" for the whole host's bitsync).
std::string FleetFaultLogLine(const FleetFaultEvent& event);
