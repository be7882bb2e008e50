#pragma once
// A fleet of emulated hosts for demonstrations, training and benchmarks: N hosts (at most 32),
// each a TarnHost on four emulated cards with its own loopback address (127.0.0.2, 127.0.0.3,
// ... by default), sending 560-byte status records four times a second and carrying out the
// setup and shutdown commands addressed to its host id. One receiver takes the commands for
// all of them and hands each to the host it names. Faults scripted in the options (FleetFaults.h)
// are laid on the hosts' cards and the hosts themselves before each tick, and each fault's start
// and end is told as it first shows in a status record sent.
#include "Common/net/SenderLogLimiter.h"
#include "Common/net/UdpReceiver.h"
#include "tools/fleet/FleetFaults.h"
#include "tools/fleet/FleetHost.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

struct FleetOptions {
    int hosts = 4;
    int bitsyncs = 4;
    std::array<uint8_t, 4> firstAddress{127, 0, 0, 2};
    std::string destination = "127.0.0.1";  // where the status records go
    uint16_t statusPort = 35328;
    uint16_t commandPort = 35072;
    std::string keyFile;  // site key file: sealed status records, only sealed commands taken
    std::vector<FleetFault> faults;
    RandomLockLosses lockLosses;
};

// The slots of a fleet host's cards that have the FSP option (the demonstration box's).
FspCards FleetFspCards();

// A fleet sends only on loopback: its addresses and its destination must lie in 127.0.0.0/8,
// with room for every host's address; its faults must fit its hosts and cards. Empty when the
// options are usable, else the reason.
std::string CheckFleetOptions(const FleetOptions& options);

class HostFleet {
public:
    explicit HostFleet(const FleetOptions& options);
    // On a clock of the caller's, which also drives the ticks: the fleet starts no timers, the
    // caller calls TickHost (tests, on a hand-driven clock).
    HostFleet(const FleetOptions& options, std::shared_ptr<const emulatedclock> clock);
    ~HostFleet();

    // Builds and starts the hosts, the command receiver and the ticks (spread over 250 ms). The
    // fleet's faults count their seconds from here.
    bool Start(std::string& error);
    // One tick of a host (index 0..N-1): its faults as they are now, then its poll and record.
    void TickHost(int index);

    int HostCount() const { return static_cast<int>(hosts_.size()); }
    FleetHost& Host(int index) { return *hosts_[static_cast<size_t>(index)]; }
    int RunningHosts() const;

    // Told after each command carried out (the host it went to).
    std::function<void(FleetHost&, const netcommandstruct&)> onCommand;
    // Told about commands addressed to a host of the fleet that the key refused, at most once a
    // minute per sender.
    std::function<void(const std::array<uint8_t, 4>& sender, const std::string& reason)> onRefused;
    // Told when a fault's start or end first shows in a status record sent (the fault log).
    std::function<void(const FleetFaultEvent&)> onFaultShown;

private:
    void OnDatagram(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender);
    void LayFaults(FleetHost& host, const HostFaultState& faults);
    void TellShownFaults(int index, const HostFaultState& faults, bool sent);

    // What a fault showing in the records looks like, per host: shown[slot][kind], and the Es/No
    // value of a dip that showed (it stays in the records until the next readout).
    struct Shown {
        std::array<std::array<bool, kFleetFaultKinds>, 4> on{};
        std::array<double, 4> esNoDb{};
        bool silent = false;
    };

    FleetOptions options_;
    std::shared_ptr<const emulatedclock> clock_;
    bool ownTicks_ = true;
    double startSeconds_ = 0;
    std::unique_ptr<FleetFaultPlan> plan_;
    std::vector<Shown> shown_;
    std::vector<std::unique_ptr<FleetHost>> hosts_;
    std::vector<std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<UdpReceiver> receiver_;
    std::unique_ptr<KeyedRecords> keyed_;
    SenderLogLimiter refusalLines_;
};
