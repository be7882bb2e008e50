/*
 * Runs a set of emulated hosts on loopback addresses, feeds them commands from one shared receiver
 * and plays the planned faults on them. Start checks the options, then builds the key, the plan,
 * the hosts, the receiver and, when the fleet ticks itself, one timer per host. TickHost asks the
 * plan what is on, lays it on the cards, lets the host send its record and compares that record
 * with the plan to tell when a fault begins or ends as seen from outside. Commands take the other
 * path: OnDatagram checks them and hands them to the host with the target id.
 */
#include "tools/fleet/HostFleet.h"

#include "Common/emu/EmulatedBitsyncCard.h"
#include "VexLibs/VexNetUtils.h"

#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
constexpr int kTickMs = 250;
constexpr int kMaxHosts = 32;

// Whether a status record shows the fault on the slot as the remotes see it (a card that does
// not answer shows only in its host's failed polls). esNoDb: the dip's value.
bool Shows(FleetFaultKind kind, int slot, const netstatusstruct& record, const FleetCardDriver& driver, double esNoDb) {
    const size_t s = static_cast<size_t>(slot);
    const bitsyncstate state = record.states[s];
    switch (kind) {
    case FleetFaultKind::Lock: return state == kStateSearch || state == kStateNoClkNoSig;
    // Without FSP mode an unlocked frame sync is no sign of the fault, so the setup is tested too.
    case FleetFaultKind::Frame: return record.setup[s].UsingFsp && record.status[s].framesynclocked == 0;
    // The card sends Es/No as seven characters: four significant digits at best.
    case FleetFaultKind::EsNo:
        // The tolerance is 0.5 % of the dip's value but at least 0.005 dB: a dip to 12 dB shows
        // from 11.94 to 12.06, one to 0.5 dB from 0.495 to 0.505.
        return std::abs(record.status[s].esno - esNoDb) <= 0.005 * std::max(1.0, std::abs(esNoDb));
    case FleetFaultKind::Error: return state == kStateError;
    case FleetFaultKind::Mute: return !driver.Answered(slot);
    // A silence leaves no record to look at; TellShownFaults finds it by the missing send.
    case FleetFaultKind::Silent: return false;
    }
    return false;
}
}  // namespace

FspCards FleetFspCards() {
    FspCards cards{};
    for (int slot = 0; slot < 4; ++slot) {
        const emulatedcardprofile profile = DemoCardProfile(slot);
        // Both are needed: a card with the option but without the new layout does not count as an
        // FSP card.
        cards[static_cast<size_t>(slot)] = profile.fspOption && profile.NewLayout();
    }
    return cards;
}

std::string CheckFleetOptions(const FleetOptions& options) {
    if (options.hosts < 1 || options.hosts > kMaxHosts) return "the number of hosts must be 1 to 32";
    if (options.bitsyncs < 0 || options.bitsyncs > 4) return "the number of bitsyncs must be 0 to 4";
    if (options.firstAddress[0] != 127) return "the hosts' addresses must be loopback addresses (127.x.x.x)";
    // The last byte is also the host's id, so the range must not wrap: starting at 250, five hosts
    // end at 254 and pass, six would reach 255 and are refused.
    if (options.firstAddress[3] == 0 || options.firstAddress[3] + options.hosts - 1 > 254) {
        return "the hosts' addresses must have last bytes from 1 to 254";
    }
    const auto destination = ParseIpv4(options.destination);
    if (!destination || (*destination)[0] != 127) return "the destination must be a loopback address (127.x.x.x)";
    return CheckFleetFaults(options.faults, options.lockLosses, options.hosts, options.bitsyncs, FleetFspCards());
}

HostFleet::HostFleet(const FleetOptions& options)
    : options_(options), clock_(std::make_shared<steadyemulatedclock>()) {}

// With a clock from outside, Start makes no timers: the caller moves the clock and calls TickHost
// itself.
HostFleet::HostFleet(const FleetOptions& options, std::shared_ptr<const emulatedclock> clock)
    : options_(options), clock_(std::move(clock)), ownTicks_(false) {}

HostFleet::~HostFleet() {
    // Timers and receiver call back into this object and use hosts_, so they go before the hosts
    // do.
    timers_.clear();
    receiver_.reset();
    hosts_.clear();
}

bool HostFleet::Start(std::string& error) {
    error = CheckFleetOptions(options_);
    if (!error.empty()) return false;
    // Dereferenced without a test because CheckFleetOptions has already refused a destination that
    // does not parse.
    const auto to = *ParseIpv4(options_.destination);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(options_.statusPort);
    destination.sin_addr.s_addr =
        htonl((uint32_t{to[0]} << 24) | (uint32_t{to[1]} << 16) | (uint32_t{to[2]} << 8) | to[3]);

    if (!options_.keyFile.empty()) {
        SiteKeyLoad load = LoadSiteKeyFile(options_.keyFile);
        if (!load.ok) {
            error = "key file " + options_.keyFile + " refused: " + load.problem;
            return false;
        }
        keyed_ = std::make_unique<KeyedRecords>(std::move(load.key), MicrosSinceEpoch());
    }

    // With no faults and no random losses plan_ stays null, and TickHost then skips all fault
    // work.
    if (!options_.faults.empty() || options_.lockLosses.perSecond > 0) {
        plan_ = std::make_unique<FleetFaultPlan>(options_.faults, options_.lockLosses, options_.hosts,
                                                 options_.bitsyncs, FleetFspCards());
        shown_.assign(static_cast<size_t>(options_.hosts), Shown{});
    }

    boxclass::ReadStartOptions();
    for (int i = 0; i < options_.hosts; ++i) {
        std::array<uint8_t, 4> address = options_.firstAddress;
        address[3] = static_cast<uint8_t>(address[3] + i);
        auto host = std::make_unique<FleetHost>(address, options_.bitsyncs, clock_);
        const std::array<bool, 4> fspSlots = plan_ ? plan_->FspSlots(i) : std::array<bool, 4>{};
        const std::array<bool, 4> readoutSlots = plan_ ? plan_->ReadoutSlots(i) : std::array<bool, 4>{};
        // The host borrows the key object, which stays owned here and is shared by the whole
        // fleet.
        if (!host->Start(destination, error, keyed_.get(), fspSlots, readoutSlots)) return false;
        hosts_.push_back(std::move(host));
    }

    receiver_ = std::make_unique<UdpReceiver>(
        [this](const uint8_t* data, int length, const std::array<uint8_t, 4>& sender, uint16_t) {
            OnDatagram(data, length, sender);
        },
        [&error](const std::string& text, int) { error = "command receiver: " + text; });
    if (!receiver_->Bind(options_.commandPort)) return false;

    // Fault times count from here, after the hosts are set up, so a slow start does not eat into
    // the schedule.
    startSeconds_ = clock_->Seconds();
    if (!ownTicks_) return true;
    // Each host keeps its own 250 ms beat, the beats spread over the period as real hosts' are.
    for (int i = 0; i < options_.hosts; ++i) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(kTickMs);
        QObject::connect(timer.get(), &QTimer::timeout, [this, i] { TickHost(i); });
        QTimer* raw = timer.get();
        // Four hosts start their timers at 0, 62, 125 and 187 ms. The timer is also the context of
        // the single shot, so destroying it early cancels the pending start.
        QTimer::singleShot(kTickMs * i / options_.hosts, raw, [raw] { raw->start(); });
        timers_.push_back(std::move(timer));
    }
    return true;
}

void HostFleet::TickHost(int index) {
    if (index < 0 || index >= HostCount()) return;
    FleetHost& host = *hosts_[static_cast<size_t>(index)];
    if (!plan_) {
        host.Tick();
        return;
    }
    // The order matters: faults are laid before the tick so that its poll meets them, and the
    // record is judged against the same fault state that it was made under.
    const HostFaultState faults = plan_->At(index, clock_->Seconds() - startSeconds_);
    LayFaults(host, faults);
    const bool sent = host.Tick();
    TellShownFaults(index, faults, sent);
}

// Every field is written on each tick, on or off, so a fault that is over clears itself; NaN
// stands for no Es/No dip.
void HostFleet::LayFaults(FleetHost& host, const HostFaultState& faults) {
    for (int slot = 0; slot < 4; ++slot) {
        emulatedbitsynccard* card = host.Driver().Card(slot);
        if (card == nullptr) continue;
        emulatedcardfaults& on = card->Faults();
        on.bitLockLost = faults.On(slot, FleetFaultKind::Lock);
        on.frameLockLost = faults.On(slot, FleetFaultKind::Frame);
        on.esNoDb = faults.On(slot, FleetFaultKind::EsNo) ? faults.esNoDb[static_cast<size_t>(slot)]
                                                          : std::numeric_limits<double>::quiet_NaN();
        on.statusError = faults.On(slot, FleetFaultKind::Error);
        on.noPeBit = faults.On(slot, FleetFaultKind::Mute);  // takes its polls, never answers
    }
    host.SetFrozen(faults.silent);
}

// Reports changes only: shown_ remembers what has been told for each host, so a lasting fault
// gives one start and one end. The slot -1 becomes bitsync 0, the whole host.
void HostFleet::TellShownFaults(int index, const HostFaultState& faults, bool sent) {
    FleetHost& host = *hosts_[static_cast<size_t>(index)];
    Shown& shown = shown_[static_cast<size_t>(index)];
    const auto tell = [&](int slot, FleetFaultKind kind, bool start, uint64_t micros, uint32_t sequence) {
        if (onFaultShown) onFaultShown({micros, host.AddressText(), slot + 1, kind, start, sequence});
    };
    // A silence shows as the first record that does not come; the last one sent numbers it.
    if (!shown.silent && faults.silent && !sent && !host.ShutDown()) {
        shown.silent = true;
        tell(-1, FleetFaultKind::Silent, true, MicrosSinceEpoch(), host.Sequence());
    } else if (shown.silent && sent) {
        shown.silent = false;
        tell(-1, FleetFaultKind::Silent, false, host.LastSendUtcMicros(), host.LastRecord().sequenceNumber);
    }
    // Without a new record nothing can have changed for the remotes, so the slots' remembered
    // faults wait until the host sends again.
    if (!sent) return;
    const netstatusstruct& record = host.LastRecord();
    for (int slot = 0; slot < host.Box().BitsyncCount() && slot < 4; ++slot) {
        const size_t s = static_cast<size_t>(slot);
        for (int k = 0; k < kFleetFaultKinds; ++k) {
            const auto kind = static_cast<FleetFaultKind>(k);
            if (kind == FleetFaultKind::Silent) continue;
            bool& on = shown.on[s][static_cast<size_t>(k)];
            // Plan and record must agree. A planned lock loss is told only once a record shows the
            // state, which can be some ticks later as one slot is polled per tick; a fault that
            // ends before it shows is never told.
            if (!on && faults.On(slot, kind) && Shows(kind, slot, record, host.Driver(), faults.esNoDb[s])) {
                on = true;
                // Kept for the end test below, when the plan no longer has this dip on and so
                // gives no value for it.
                shown.esNoDb[s] = faults.esNoDb[s];
                tell(slot, kind, true, host.LastSendUtcMicros(), record.sequenceNumber);
            } else if (on && !faults.On(slot, kind) && !Shows(kind, slot, record, host.Driver(), shown.esNoDb[s])) {
                on = false;
                tell(slot, kind, false, host.LastSendUtcMicros(), record.sequenceNumber);
            }
        }
    }
}

int HostFleet::RunningHosts() const {
    int running = 0;
    // Hosts that were shut down stay in hosts_; frozen ones still count as running.
    for (const auto& host : hosts_) running += host->ShutDown() ? 0 : 1;
    return running;
}

void HostFleet::OnDatagram(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender) {
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    // With a key both sizes go on to Open, which decides; without one only the plain size passes.
    const bool keyedSize = keyed_ && size == kNetCommandSize + kRecordTrailerSize;
    if (size != kNetCommandSize && !keyedSize) return;
    NetCommandBuffer buffer{};
    std::memcpy(buffer.data(), data, buffer.size());
    // Decoded ahead of the key check only to learn the target, which decides whether a refusal is
    // worth telling; nothing is executed before Open accepts.
    const netcommandstruct command = DecodeNetCommand(buffer);
    if (keyed_) {
        const KeyedRecords::Check check = keyed_->Open(data, size, kNetCommandSize, RecordKind::Command, sender);
        if (!check.accepted) {
            const bool forTheFleet = std::any_of(hosts_.begin(), hosts_.end(), [&](const auto& host) {
                return host->HostId() == command.targetHost;
            });
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            if (forTheFleet && onRefused && refusalLines_.LineDue(sender, now)) onRefused(sender, check.reason);
            return;
        }
    }
    for (auto& host : hosts_) {
        if (host->HostId() != command.targetHost || host->ShutDown()) continue;
        host->Execute(command);
        // Called after Execute, so for a shutdown command the listener already sees the host as
        // shut down.
        if (onCommand) onCommand(*host, command);
    }
}
