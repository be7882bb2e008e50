// The window core's metrics endpoint: started from the settings at creation, a snapshot of what
// the program knows published on every tick, and its lateness counted.
#include "Common/app/ui/TarnWindowCore.h"

#include "Common/metrics/MetricsServer.h"
#include "Common/metrics/MetricsSnapshot.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexTimeUnit.h"

// The start time is stored before the replay check, so it is known whether or not an endpoint is
// started. Milliseconds become fractional seconds: 1,500 ms gives 1.5.
void TarnWindowCore::StartMetrics() {
    startUtcSeconds_ = static_cast<double>(UtcNowMs()) / 1000.0;
    // With a replay planned, metrics_ stays null, and MetricsTick takes that to mean there is
    // nothing to publish to.
    if (replayPlanned_) return;
    metrics_ = MetricsServer::StartFromSettings(ThePlatformConfig());
}

// Lateness is measured before the endpoint is looked at, so late ticks are counted even while
// metrics_ is null. The first tick has no predecessor and never counts: ticks at 0, 250 and 600 ms
// make one late tick, the last, 350 ms after the second.
void TarnWindowCore::MetricsTick() {
    const auto now = std::chrono::steady_clock::now();
    // A tick more than 300 ms after the one before it is late (the period is 250 ms).
    if (lastTickAt_ && now - *lastTickAt_ > std::chrono::milliseconds(300)) ++ticksLate_;
    lastTickAt_ = now;
    if (!metrics_) return;
    // The snapshot goes out before the tick is reported, and the time reported is the one taken on
    // entry, so the work of building the snapshot doesn't shift it.
    metrics_->Publish(MetricsNow());
    metrics_->Ticked(now);
}

MetricsSnapshot TarnWindowCore::MetricsNow() {
    MetricsSnapshot snapshot;
    snapshot.program.name = setup_.program.programName;
    snapshot.program.version = setup_.program.version;
    snapshot.program.startTimeSeconds = startUtcSeconds_;
    snapshot.program.ticksLate = ticksLate_;

    // Adds one sample per slot, stopping at four whatever count the box reports, because the slot
    // also indexes readoutsCurrent. A position without a box adds nothing.
    const auto addBitsyncs = [this](MetricsHost& host, int position) {
        boxclass* box = BoxAt(position);
        if (!box) return;
        const AlarmInputs look = AlarmInputsOf(position);
        for (int slot = 0; slot < box->BitsyncCount() && slot < 4; ++slot) {
            host.bitsyncs.push_back(
                MetricsBitsyncOf(box->Entry(slot), slot, look.readoutsCurrent[static_cast<size_t>(slot)]));
        }
    };
    if (!setup_.remote) {
        boxclass* box = BoxAt(0);
        netclass* link = box ? box->NetLink() : nullptr;
        if (box) {
            MetricsHost own;
            // Without a network link the host is named "local", which JournalAddress passes
            // through because it is no IPv4 address.
            own.host = JournalAddress(link ? link->IpAddressText() : std::string("local"));
            own.bitsyncCount = box->BitsyncCount();
            own.link.stale = false;
            own.link.recordsReceived = box->StatusSequence();
            own.link.sequenceGaps = 0;
            addBitsyncs(own, 0);
            snapshot.hosts.push_back(std::move(own));
        }
    } else {
        const std::vector<std::string> addresses = ListedHostAddresses();
        // Ages need the time base in which arrivals were stamped: ProgramAwareness falls back on
        // this same steady clock in milliseconds. One reading serves every host in the snapshot.
        const auto steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        for (int position = 0; position < static_cast<int>(addresses.size()); ++position) {
            MetricsHost host;
            host.host = JournalAddress(addresses[static_cast<size_t>(position)]);
            const LinkHealth& health = awareness_->Health(position);
            const LinkState state = awareness_->HostState(position);
            host.link.stale = state != LinkState::Live;
            host.link.recordsReceived = health.Received();
            host.link.sequenceGaps = health.Lost();
            if (state != LinkState::NeverHeard) {
                const int64_t age = health.AgeMs(steadyMs);
                // A negative age leaves recordAgeSeconds unset instead of publishing a nonsensical
                // value; 2,500 ms becomes 2.5.
                if (age >= 0) host.link.recordAgeSeconds = static_cast<double>(age) / 1000.0;
                if (boxclass* box = BoxAt(position)) host.bitsyncCount = box->BitsyncCount();
            }
            // What a stale host last said is no measurement of now: no bitsync samples.
            if (state == LinkState::Live) addBitsyncs(host, position);
            snapshot.hosts.push_back(std::move(host));
        }
    }

    if (awareness_->AlarmsOn()) {
        // Every alarm kind gets its entry up front, so a kind with no listed alarm still appears
        // in the snapshot.
        std::array<MetricsAlarmKind, kAlarmKindCount> kinds;
        for (int kind = 0; kind < kAlarmKindCount; ++kind) {
            kinds[static_cast<size_t>(kind)].kind = AlarmKindInfoOf(AlarmKindAt(kind)).key;
        }
        for (const AlarmView& alarm : awareness_->Listed()) {
            MetricsAlarmKind& counts = kinds[static_cast<size_t>(AlarmKindIndex(alarm.id.kind))];
            // Shelved takes precedence over active, but the unacknowledged count is independent of
            // both: a shelved alarm nobody has acknowledged adds one to shelved and one to
            // unacknowledged, and none to active.
            if (alarm.shelved) {
                ++counts.shelved;
            } else if (AlarmActive(alarm.state)) {
                ++counts.active;
            }
            if (AlarmUnacknowledged(alarm.state)) ++counts.unacknowledged;
        }
        snapshot.alarms.assign(kinds.begin(), kinds.end());
    }
    return snapshot;
}
