#include "tools/fleet/HostFleet.h"

#include "VexLibs/VexNetUtils.h"

#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>

namespace {
constexpr int kTickMs = 250;
constexpr int kMaxHosts = 32;
}  // namespace

std::string CheckFleetOptions(const FleetOptions& options) {
    if (options.hosts < 1 || options.hosts > kMaxHosts) return "the number of hosts must be 1 to 32";
    if (options.bitsyncs < 0 || options.bitsyncs > 4) return "the number of bitsyncs must be 0 to 4";
    if (options.firstAddress[0] != 127) return "the hosts' addresses must be loopback addresses (127.x.x.x)";
    if (options.firstAddress[3] == 0 || options.firstAddress[3] + options.hosts - 1 > 254) {
        return "the hosts' addresses must have last bytes from 1 to 254";
    }
    const auto destination = ParseIpv4(options.destination);
    if (!destination || (*destination)[0] != 127) return "the destination must be a loopback address (127.x.x.x)";
    return {};
}

HostFleet::HostFleet(const FleetOptions& options)
    : options_(options), clock_(std::make_shared<steadyemulatedclock>()) {}

HostFleet::~HostFleet() {
    timers_.clear();
    receiver_.reset();
    hosts_.clear();
}

bool HostFleet::Start(std::string& error) {
    error = CheckFleetOptions(options_);
    if (!error.empty()) return false;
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

    boxclass::ReadStartOptions();
    for (int i = 0; i < options_.hosts; ++i) {
        std::array<uint8_t, 4> address = options_.firstAddress;
        address[3] = static_cast<uint8_t>(address[3] + i);
        auto host = std::make_unique<FleetHost>(address, options_.bitsyncs, clock_);
        if (!host->Start(destination, error, keyed_.get())) return false;
        hosts_.push_back(std::move(host));
    }

    receiver_ = std::make_unique<UdpReceiver>(
        [this](const uint8_t* data, int length, const std::array<uint8_t, 4>& sender, uint16_t) {
            OnDatagram(data, length, sender);
        },
        [&error](const std::string& text, int) { error = "command receiver: " + text; });
    if (!receiver_->Bind(options_.commandPort)) return false;

    // Each host keeps its own 250 ms beat, the beats spread over the period as real hosts' are.
    for (int i = 0; i < options_.hosts; ++i) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(kTickMs);
        FleetHost* host = hosts_[static_cast<size_t>(i)].get();
        QObject::connect(timer.get(), &QTimer::timeout, [host] { host->Tick(); });
        QTimer* raw = timer.get();
        QTimer::singleShot(kTickMs * i / options_.hosts, raw, [raw] { raw->start(); });
        timers_.push_back(std::move(timer));
    }
    return true;
}

int HostFleet::RunningHosts() const {
    int running = 0;
    for (const auto& host : hosts_) running += host->ShutDown() ? 0 : 1;
    return running;
}

void HostFleet::OnDatagram(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender) {
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    const bool keyedSize = keyed_ && size == kNetCommandSize + kRecordTrailerSize;
    if (size != kNetCommandSize && !keyedSize) return;
    NetCommandBuffer buffer{};
    std::memcpy(buffer.data(), data, buffer.size());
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
        if (onCommand) onCommand(*host, command);
    }
}
