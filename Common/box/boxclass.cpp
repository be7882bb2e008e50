#include "Common/box/boxclass.h"

#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "Common/model/TarnSetupFiles.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
inline size_t Index(int slot) { return static_cast<size_t>(slot); }
bool ValidSlot(int slot) { return slot >= 0 && slot < 4; }

constexpr double kStatusPeriod = boxclass::kStatusPeriodMs / 1000.0;
constexpr double kTickGrace = boxclass::kTickGraceMs / 1000.0;
// A tick the timer fires this much before its grid point still belongs to that point.
constexpr double kEarlyTick = 0.005;
// The longest a tick may take to send its own record and still set the offset of the others.
constexpr double kLongestSendOffset = 0.150;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}
}  // namespace

void boxclass::ReadStartOptions() {
    SimulationMode = PathExists(ConfigPath("Tarn.Sim"));
    LoadDebugOptions(ConfigPath("Tarn.Debug"));
}

boxclass::boxclass(const CardDriverFactory& makeDriver, int bitsyncCount, int boxIndex, NetCallback commandCallback,
                   const BoxPanelFactory& makePanels, BoxClocks clocks)
    : isHost_(static_cast<bool>(makeDriver)), commandCallback_(std::move(commandCallback)), boxIndex_(boxIndex),
      clocks_(std::move(clocks)), heartbeatContext_(std::make_unique<QObject>()) {
    const double now = Steady();
    lastBitCountPoll_.fill(now);
    lastLinkAnalysisPoll_.fill(now);
    lastReadoutsRead_.fill(std::numeric_limits<double>::quiet_NaN());

    if (isHost_) driver_ = makeDriver(entries_);

    for (bitsyncentrystruct& entry : entries_) {
        SetDefaultBitsyncSetup(0, entry.setup);
        entry.state = kStateDoesNotExist;
        entry.status = bitsyncstatusstruct{};
        entry.status.option20mbit = 1;
        entry.status.optionbert = 1;
        entry.linkAnalysisWanted = false;
        entry.QuickReactMode = false;
    }

    bitsyncCount_ = bitsyncCount;
    if (makePanels) panels_ = makePanels(entries_);
}

boxclass::~boxclass() {
    net_.reset();
    // The panels hold references into this box's entries, so none of them may outlive it.
    panels_.reset();
    driver_.reset();
}

double boxclass::Steady() const {
    return clocks_.steady
               ? clocks_.steady()
               : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double boxclass::Wall() const { return clocks_.wall ? clocks_.wall() : SecondsIntoYear(); }

bool boxclass::ReadoutsCurrent(int slot, double maxAgeSeconds) const {
    if (!ValidSlot(slot)) return false;
    const double age = Steady() - lastReadoutsRead_[Index(slot)];
    return age >= 0 && age <= maxAgeSeconds;  // false when never read (NaN)
}

TTarnCmnBitsyncMmiForm* boxclass::SetupPanel(int slot) const {
    return panels_ && ValidSlot(slot) ? panels_->SetupPanel(slot) : nullptr;
}
TTarnCmnBitsyncLaMmiForm* boxclass::LinkAnalysisPanel(int slot) const {
    return panels_ && ValidSlot(slot) ? panels_->LinkAnalysisPanel(slot) : nullptr;
}
TTarnCmnFspHistoryForm* boxclass::HistoryPanel(int slot) const {
    return panels_ && ValidSlot(slot) ? panels_->HistoryPanel(slot) : nullptr;
}

void boxclass::StartBox(bool receivesRecords) {
    if (isHost_ && driver_) {
        cardGate_.Run([this] { driver_->ProbeCards(entries_); });
    }
    net_ = std::make_unique<netclass>(boxIndex_, isHost_, commandCallback_, receivesRecords);
    net_->SetWireTap(wireTap_);
}

void boxclass::SetWireTap(NetWireTap tap) {
    wireTap_ = std::move(tap);
    if (net_) net_->SetWireTap(wireTap_);
}

void boxclass::LogFailure(const char* text, int slot) {
    if (!SimulationMode) LogInfo(text, slot);
}

bool boxclass::RunCardOperation(std::function<void()> operation) { return cardGate_.Run(std::move(operation)); }

bool boxclass::AfterCardOperations(std::function<void()> action) { return cardGate_.After(std::move(action)); }

void boxclass::PollBitsync(int slot) {
    if (!isHost_ || !driver_ || !ValidSlot(slot)) return;
    cardGate_.Run([this, slot] { PollBitsyncNow(slot); });
}

void boxclass::PollBitsyncNow(int slot) {
    if (!driver_) return;
    bitsyncentrystruct& entry = entries_[Index(slot)];
    // Paced on the steady clock: on the wall clock a step back (summer time ending, the turn of
    // the year) would stop the slow readouts until it had caught up.
    const double now = Steady();
    const double sinceBitCount = now - lastBitCountPoll_[Index(slot)];
    const double sinceLinkAnalysis = now - lastLinkAnalysisPoll_[Index(slot)];

    const bitsyncstate keptState = entry.state;
    lastPollAnswered_[Index(slot)] = driver_->GetBitsyncStatus(slot, entry.state, entry.status, entry.setup);
    if (!lastPollAnswered_[Index(slot)]) {
        entry.state = keptState;
        LogFailure("FAILED GetBitsyncStatus() ... set to last status state", slot);
    }

    bool fspCountRead = false;
    if (entry.setup.FspOptionInstalled && entry.setup.UsingFsp && sinceBitCount >= 1.0) {
        int32_t count = 0;
        driver_->GetBsFspCount(slot, entry.status, count, entry.setup);
        lastBitCountPoll_[Index(slot)] = now;
        fspCountRead = true;
    }

    if (!entry.linkAnalysisWanted && !fspCountRead) return;

    if (sinceBitCount >= 1.0) {
        if (!driver_->GetLinkAnalysisBitCountStatus(slot, entry.status.clockcount)) {
            LogFailure("FAILED GetLinkAnalysisBitCountStatus()", slot);
        }
        lastBitCountPoll_[Index(slot)] = now;
    }
    if (sinceLinkAnalysis >= 2.0) {
        // A failed readout leaves the last good value in the entry: it is not a measurement of now.
        lastReadoutsRead_[Index(slot)] = ReadLinkAnalysis(slot) ? now : std::numeric_limits<double>::quiet_NaN();
        lastLinkAnalysisPoll_[Index(slot)] = now;
    }
}

bool boxclass::ReadTextReadout(bool ok, const std::string& text, double& field) {
    if (!ok) return false;
    std::string number = Trimmed(text);
    if (number.empty()) return false;
    bool converted = false;
    double value = TextToDouble(number, converted);
    if (!converted || !std::isfinite(value)) return false;
    field = value;
    return true;
}

bool boxclass::ReadLinkAnalysis(int slot) {
    bool readoutsRead = true;
    bitsyncentrystruct& entry = entries_[Index(slot)];
    bitsyncstatusstruct& status = entry.status;
    std::string text;

    if (!driver_->GetBITStatus(slot, status.overallbitstatus, status.serialinterfacestatus,
                               status.internalswversionstatus, status.syncpcmgenstatus, status.powermonitorstatus)) {
        LogFailure("FAILED GetBITStatus()", slot);
    }
    SleepMs(1);

    text.clear();
    if (!ReadTextReadout(driver_->GetOffsetFrequencyStatus(slot, text), text, status.offsetfrequency)) {
        readoutsRead = false;
        LogFailure("FAILED GetOffsetFrequencyStatus()", slot);
    }
    SleepMs(1);

    text.clear();
    if (!ReadTextReadout(driver_->GetSignalVoltageStatus(slot, text), text, status.signalvoltage)) {
        readoutsRead = false;
        LogFailure("FAILED GetSignalVoltageStatus()", slot);
    }
    SleepMs(1);

    text.clear();
    bool esnoOk = driver_->GetEstimatedEsNoStatus(slot, text, entry.setup.UsingFsp, status.fspcount);
    if (!ReadTextReadout(esnoOk, text, status.esno)) {
        readoutsRead = false;
        LogFailure("FAILED GetEstimatedEsNoStatus()", slot);
    }
    SleepMs(1);

    if (!driver_->GetLinkAnalysisErrorCountStatus(slot, status.errorcount)) {
        readoutsRead = false;
        LogFailure("FAILED GetLinkAnalysisErrorCountStatus()", slot);
    }
    SleepMs(1);

    if (entry.setup.BerTestingEnabled) {
        if (!driver_->GetLinkAnalysisOperationalStatus(slot, status.prnlocked, status.prnhistory,
                                                       status.errorcountoverflow)) {
            LogFailure("FAILED GetLinkAnalysisOperationalStatus()", slot);
        }
        SleepMs(1);
    }
    return readoutsRead;
}

void boxclass::SendBitsyncSetup(int slot, bool linkAnalysisWanted, uint32_t targetHost) {
    if (isHost_) {
        // The setup and its FSP mode switch are one card operation: started in the middle of
        // another, it would take the driver to its card while the other's bytes are still going.
        cardGate_.Run([this, slot] { SendBitsyncSetupNow(slot); });
        return;
    }
    SetupInProgress = true;
    if (slot < 0 || slot >= bitsyncCount_ || slot >= 4) {
        LogInfo("Invalid bitsync number to set up", slot);
        SetupInProgress = false;
        return;
    }
    if (net_ && net_->HasBuffers()) {
        NetCommandBuffer& buffer = *net_->CommandBuffer();
        netcommandstruct command = DecodeNetCommand(buffer);
        command.targetHost = targetHost;
        command.apply.fill(false);
        command.linkAnalysis.fill(false);
        command.apply[Index(slot)] = true;
        command.linkAnalysis[Index(slot)] = linkAnalysisWanted;
        EncodeNetCommand(command, buffer);
        SendNetCommand();
    }
    BeepClick();
    SetupInProgress = false;
}

void boxclass::SendBitsyncSetupNow(int slot) {
    SetupInProgress = true;
    if (slot < 0 || slot >= bitsyncCount_ || slot >= 4) {
        LogInfo("Invalid bitsync number to set up", slot);
        SetupInProgress = false;
        return;
    }
    bitsyncentrystruct& entry = entries_[Index(slot)];
    if (net_ && net_->HasBuffers()) {
        NetCommandBuffer& buffer = *net_->CommandBuffer();
        std::memset(buffer.data() + kNetCommandTargetOffset, 0, 4);
    }
    bool ok = driver_ && driver_->SendCompleteBitsyncSetup(slot, entry.setup, entry.QuickReactMode);
    if (ok && entry.setup.FspOptionInstalled) {
        bitsyncsetupstruct& setup = entry.setup;
        // FSP mode cannot run on the internal PRN pattern.
        if (setup.BerTestingEnabled && !setup.ExtBerMode) setup.UsingFsp = false;
        if (setup.UsingFsp) {
            ok = driver_->EnableBsFspSigQualMode(slot, setup.BitsPerFrame, setup.FspLen, setup.FspTolerance,
                                                 setup.FspMsw, setup.FspLsw);
        } else {
            ok = driver_->DisableBsFspSigQualMode(slot);
        }
        if (SimulationMode) ok = true;
    }
    // A card that refused its setup or its FSP mode is not running FSP mode.
    if (!ok && entry.setup.FspOptionInstalled) entry.setup.UsingFsp = false;
    LogInfo("........setting up bitsync number " + std::to_string(slot), slot);
    LogBitsyncSetup(entry.setup);
    if (!ok) LogInfo("........FAILED setting up bitsync number " + std::to_string(slot), slot);
    LogInfo("", slot);
    BeepClick();
    SetupInProgress = false;
}

void boxclass::TickStarts() {
    if (!isHost_) return;
    tickStartedAt_ = Steady();
    tickPoint_ = GridPointAt(tickStartedAt_, kEarlyTick);
    tickUnderWay_ = true;
}

void boxclass::PublishStatus() {
    if (ProgramClosing || SetupInProgress || !net_ || !net_->HasBuffers()) return;
    netstatusstruct record;
    record.hostId = net_->HostId();
    record.bitsyncCount = bitsyncCount_;
    record.time = Wall();
    for (size_t slot = 0; slot < 4; ++slot) {
        record.states[slot] = entries_[slot].state;
        record.status[slot] = entries_[slot].status;
        record.setup[slot] = entries_[slot].setup;
    }
    lastRecord_ = record;
    const double now = Steady();
    if (!tickUnderWay_) {
        // Not from a tick of the run loop: out at once, for the grid point it falls on.
        nextGridPoint_ = std::max(nextGridPoint_, GridPointAt(now, 0) + kStatusPeriod);
        SendRecord(record);
        return;
    }
    tickUnderWay_ = false;
    if (tickPoint_ < nextGridPoint_ - 1e-6) {
        // The tick ran late and the heartbeat has sent a record for its point; this one goes out
        // at the next point, by the next tick or the heartbeat.
        freshRecordWaiting_ = true;
        return;
    }
    // A tick that fired on time shows how long after its point a tick sends its record; the
    // heartbeat keeps to the same offset, so that the records keep their period whichever sends.
    if (tickStartedAt_ - tickPoint_ <= kEarlyTick) sendOffset_ = std::clamp(now - tickPoint_, 0.0, kLongestSendOffset);
    nextGridPoint_ = tickPoint_ + kStatusPeriod;
    SendRecord(record);
}

void boxclass::PublishHeartbeat(bool tickDue) {
    if (ProgramClosing || !isHost_ || !lastRecord_ || !net_ || !net_->HasBuffers()) return;
    const double now = Steady();
    const double tickPoint = tickDue ? GridPointAt(now, kEarlyTick) : 0;
    const double point = nextGridPoint_;
    double due = point + sendOffset_;
    // A tick under way for this point, which fired about on time, may still send its own record;
    // one that fired later cannot make it in time.
    if (tickUnderWay_ && std::fabs(tickPoint_ - point) < 1e-6 && tickStartedAt_ - tickPoint_ <= kTickGrace) {
        due += kTickGrace;
    }
    if (now < due) {
        if (tickDue && point <= tickPoint + 1e-6 && armedPoint_ != point) {
            // The tick that cannot run sends at the time it would have sent its record; no wait
            // may run the pulse until then (a dialog, for one), so a timer does.
            armedPoint_ = point;
            const int ms = static_cast<int>(std::ceil((due - now) * 1000.0));
            QTimer::singleShot(ms, Qt::PreciseTimer, heartbeatContext_.get(), [this] { PublishHeartbeat(); });
        }
        return;
    }
    // The states and readouts of the last complete poll; the setups as they are now, so that a
    // remote never sees a setup it just changed go back.
    netstatusstruct record = *lastRecord_;
    record.time = Wall();
    record.bitsyncCount = bitsyncCount_;
    for (size_t slot = 0; slot < 4; ++slot) record.setup[slot] = entries_[slot].setup;
    SendRecord(record);
    // One record per point: the points missed while nothing could send are skipped, not sent in
    // a burst.
    nextGridPoint_ = std::max(point, GridPointAt(now - sendOffset_, kEarlyTick)) + kStatusPeriod;
}

int boxclass::MsToNextStatusPoint() {
    const double now = Steady();
    const double next = GridPointAt(now, kEarlyTick) + kStatusPeriod;
    return std::clamp(static_cast<int>(std::lround((next - now) * 1000.0)), 0, kStatusPeriodMs);
}

double boxclass::GridPointAt(double t, double early) {
    if (!gridOrigin_) {
        gridOrigin_ = t;
        nextGridPoint_ = t;
        return t;
    }
    return *gridOrigin_ + std::floor((t + early - *gridOrigin_) / kStatusPeriod) * kStatusPeriod;
}

void boxclass::SendRecord(netstatusstruct& record) {
    record.sequenceNumber = ++statusSequence_;
    EncodeNetStatus(record, *net_->StatusBuffer());
    if (net_->NetworkMode()) net_->SendStatus();
    freshRecordWaiting_ = false;
}

void boxclass::SendNetCommand() {
    if (ProgramClosing || !net_ || !net_->HasBuffers()) return;
    NetCommandBuffer& buffer = *net_->CommandBuffer();
    netcommandstruct command = DecodeNetCommand(buffer);
    command.time = Wall();
    for (size_t slot = 0; slot < 4; ++slot) command.setup[slot] = entries_[slot].setup;
    EncodeNetCommand(command, buffer);
    if (net_->NetworkMode()) net_->SendCommand();
}

void boxclass::SendHostShutdown(uint32_t targetHost) {
    if (isHost_ || !net_ || !net_->HasBuffers()) return;
    NetCommandBuffer& buffer = *net_->CommandBuffer();
    netcommandstruct command = DecodeNetCommand(buffer);
    command.targetHost = targetHost;
    command.SetShutdownGuards(true);
    EncodeNetCommand(command, buffer);
    SendNetCommand();
    BeepClick();
    command = DecodeNetCommand(buffer);
    command.SetShutdownGuards(false);
    EncodeNetCommand(command, buffer);
}

void boxclass::SendLinkAnalysisView(int slot) {
    if (isHost_ || !net_ || !net_->HasBuffers()) return;
    SendLinkAnalysisView(slot, NetCommandTargetHost(*net_->CommandBuffer()));
}

void boxclass::SendLinkAnalysisView(int slot, uint32_t targetHost) {
    if (isHost_ || !net_ || !net_->HasBuffers()) return;
    NetCommandBuffer& buffer = *net_->CommandBuffer();
    netcommandstruct command = DecodeNetCommand(buffer);
    command.targetHost = targetHost;
    command.apply.fill(false);
    command.linkAnalysis.fill(false);
    if (ValidSlot(slot)) command.linkAnalysis[Index(slot)] = true;
    EncodeNetCommand(command, buffer);
    SendNetCommand();
}

bool boxclass::TakeStatusRecord(const netstatusstruct& record) {
    const int count = std::clamp(record.bitsyncCount, 0, kNetSlots);
    const bool countChanged = count != bitsyncCount_;
    bitsyncCount_ = count;
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        entries_[slot].state = record.states[slot];
        entries_[slot].status = record.status[slot];
        entries_[slot].setup = record.setup[slot];
    }
    return countChanged;
}

void boxclass::ApplyPanelColors(uint32_t background, uint32_t data, uint32_t label) {
    if (panels_) panels_->ApplyColors(background, data, label);
}
