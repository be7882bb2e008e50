#pragma once
// One host of the fleet: a headless host box on four emulated cards, sending its status record
// from its own loopback address every tick and carrying out the commands addressed to it, as
// TarnHost does (the link-analysis flags, the setups of the slots whose apply flag is set, and
// the shutdown, after which it falls silent). The fleet's faults freeze it (no poll, no record)
// and keep the link-analysis readouts of chosen slots read.
#include "Common/box/boxclass.h"
#include "Common/emu/EmulatedClock.h"
#include "Common/model/NetRecords.h"
#include "Common/net/SiteKey.h"
#include "tools/fleet/FleetCardDriver.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class FleetHost {
public:
    FleetHost(const std::array<uint8_t, 4>& address, int bitsyncCount, std::shared_ptr<const emulatedclock> clock);
    ~FleetHost();
    FleetHost(const FleetHost&) = delete;
    FleetHost& operator=(const FleetHost&) = delete;

    // Probes the cards and sends every installed slot its setup; opens the send socket, bound to
    // the host's address. False (with the reason) when the socket cannot be had. keyed: the
    // fleet's site key, which seals every status record; null: plain records.
    // fspSlots: slots whose card (with the FSP option) runs FSP mode from the start;
    // readoutSlots: slots whose link-analysis readouts are read whatever the remotes view.
    bool Start(const sockaddr_in& destination, std::string& error, KeyedRecords* keyed = nullptr,
               const std::array<bool, 4>& fspSlots = {}, const std::array<bool, 4>& readoutSlots = {});

    // One tick: polls the next installed slot and sends the status record. False when no record
    // was sent (shut down or frozen).
    bool Tick();
    // A frozen host does nothing on its ticks: no poll, no record, no sequence number.
    void SetFrozen(bool frozen) { frozen_ = frozen; }
    bool Frozen() const { return frozen_; }
    // A command record whose target host is this host's id.
    void Execute(const netcommandstruct& command);

    uint32_t HostId() const { return address_[3]; }
    const std::string& AddressText() const { return addressText_; }
    bool ShutDown() const { return shutDown_; }
    uint32_t Sequence() const { return sequence_; }
    // The last status record sent and the time of its send (UTC, microseconds).
    const netstatusstruct& LastRecord() const { return lastRecord_; }
    uint64_t LastSendUtcMicros() const { return lastSendUtcMicros_; }
    int SetupsApplied() const { return setupsApplied_; }
    boxclass& Box() { return *box_; }
    FleetCardDriver& Driver() { return *driver_; }

private:
    std::array<uint8_t, 4> address_;
    std::string addressText_;
    std::unique_ptr<boxclass> box_;
    FleetCardDriver* driver_ = nullptr;
    int socket_ = -1;
    KeyedRecords* keyed_ = nullptr;
    int scanIndex_ = 0;
    uint32_t sequence_ = 0;
    int setupsApplied_ = 0;
    bool shutDown_ = false;
    bool frozen_ = false;
    std::array<bool, 4> readoutSlots_{};
    netstatusstruct lastRecord_;
    uint64_t lastSendUtcMicros_ = 0;
};
