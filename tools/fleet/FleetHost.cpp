/*
 * Runs one emulated host: a box with its card driver, a UDP socket bound to the host's own
 * address, and the state of what it last sent. Start has to come first, as it sends the slots
 * their setups and opens the socket that Tick sends on. A tick polls one slot, copies the box's
 * entries into a record and sends it, sealed when there is a key. Execute writes a command's
 * setups into those same entries. A shutdown command ends both for good, while freezing stops only
 * Tick and can be undone.
 */
#include "tools/fleet/FleetHost.h"

#include "Common/app/BoxViewRules.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexTimeUnit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
uint32_t NetworkOrder(const std::array<uint8_t, 4>& b) {
    return htonl((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}
}  // namespace

FleetHost::FleetHost(const std::array<uint8_t, 4>& address, int bitsyncCount,
                     std::shared_ptr<const emulatedclock> clock)
    : address_(address), addressText_(DottedIpText(address)) {
    box_ = std::make_unique<boxclass>(
        [this, clock](BoxEntryArray&) {
            auto driver = std::make_unique<FleetCardDriver>(MakeDemoLptPort(clock));
            // The box takes ownership of the driver; driver_ is a borrowed pointer, valid only as
            // long as box_ lives.
            driver_ = driver.get();
            return driver;
        },
        bitsyncCount, 0, NetCallback{}, BoxPanelFactory{},
        // The box paces its slow readouts on the cards' clock, so a hand-driven clock drives both.
        BoxClocks{[clock] { return clock->Seconds(); }, {}});
}

FleetHost::~FleetHost() {
    if (socket_ >= 0) ::close(socket_);
}

bool FleetHost::Start(const sockaddr_in& destination, std::string& error, KeyedRecords* keyed,
                      const std::array<bool, 4>& fspSlots, const std::array<bool, 4>& readoutSlots) {
    keyed_ = keyed;
    readoutSlots_ = readoutSlots;
    // The entries go to the probe before the loop reads FspOptionInstalled from them and sends the
    // setups.
    driver_->ProbeCards(box_->Entries());
    for (int slot = 0; slot < box_->BitsyncCount(); ++slot) {
        bitsyncentrystruct& entry = box_->Entry(slot);
        const size_t index = static_cast<size_t>(slot);
        if (fspSlots[index] && entry.setup.FspOptionInstalled) entry.setup.UsingFsp = true;
        entry.linkAnalysisWanted = readoutSlots_[index];
        box_->SendBitsyncSetup(slot, entry.linkAnalysisWanted, 0);
    }

    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    const int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = NetworkOrder(address_);
    // The chain stops at the first failing call, so errno still belongs to that call. Connecting
    // fixes the destination, which lets Tick use send without an address. After a failure the
    // destructor closes the socket.
    if (socket_ < 0 || ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
        error = addressText_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FleetHost::Tick() {
    // Returning before the counters move means that a thaw continues the numbering without a gap:
    // 41 before the silence, 42 after it.
    if (shutDown_ || frozen_) return false;
    const int slot = scanIndex_;
    scanIndex_ = NextScanIndex(scanIndex_, box_->BitsyncCount());
    // Polled before the record is filled, so this slot's answer can go out in the same tick; the
    // other slots show what earlier ticks left.
    box_->PollBitsync(slot);

    netstatusstruct record;
    record.hostId = HostId();
    record.bitsyncCount = box_->BitsyncCount();
    record.sequenceNumber = ++sequence_;
    record.time = SecondsIntoYear();
    for (size_t i = 0; i < 4; ++i) {
        const bitsyncentrystruct& entry = box_->Entry(static_cast<int>(i));
        record.states[i] = entry.state;
        record.status[i] = entry.status;
        record.setup[i] = entry.setup;
    }
    NetStatusBuffer buffer{};
    EncodeNetStatus(record, buffer);
    lastRecord_ = record;
    lastSendUtcMicros_ = MicrosSinceEpoch();
    // A failed send is tried again with the next record, as the host does.
    if (keyed_) {
        const std::vector<uint8_t> sealed = keyed_->Seal(buffer.data(), buffer.size(), RecordKind::Status);
        ::send(socket_, sealed.data(), sealed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        ::send(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return true;
}

void FleetHost::Execute(const netcommandstruct& command) {
    if (shutDown_) return;
    if (command.IsShutdown()) {
        shutDown_ = true;
        return;
    }
    for (int slot = 0; slot < box_->BitsyncCount() && slot < 4; ++slot) {
        bitsyncentrystruct& entry = box_->Entry(slot);
        const size_t index = static_cast<size_t>(slot);
        // Set ahead of the apply check, because the flags count even for slots whose setup stays
        // as it is. A slot with an Es/No dip keeps its readouts when no remote wants them.
        entry.linkAnalysisWanted = command.linkAnalysis[index] || readoutSlots_[index];
        if (!command.apply[index]) continue;
        // The FSP option belongs to the card; a command cannot change it.
        const bool fspOption = entry.setup.FspOptionInstalled;
        entry.setup = command.setup[index];
        entry.setup.FspOptionInstalled = fspOption;
        box_->SendBitsyncSetup(slot, entry.linkAnalysisWanted, 0);
        ++setupsApplied_;
    }
}
