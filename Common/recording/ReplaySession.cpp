#include "Common/recording/ReplaySession.h"

#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexNetUtils.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t SystemSteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string ReplayAddressText(const Ipv4Address& address) { return DottedIpText(address); }

ReplaySession::ReplaySession(uint16_t statusPort, StatusRecordHandler onStatusRecord, std::function<int64_t()> steadyUs,
                             QObject* parent)
    : QObject(parent), statusPort_(statusPort), onStatusRecord_(std::move(onStatusRecord)),
      steadyUs_(steadyUs ? std::move(steadyUs) : std::function<int64_t()>(SystemSteadyUs)), player_(MakePlayer()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplaySession::Pump);
}

ReplaySession::~ReplaySession() = default;

std::unique_ptr<RecordingPlayer> ReplaySession::MakePlayer() {
    return std::make_unique<RecordingPlayer>(steadyUs_, statusPort_, [this](const RecordedDatagram& record) {
        if (onStatusRecord_) {
            onStatusRecord_(ReplayAddressText(record.datagram.source.address), record.datagram.payload, record.utcUs);
        }
    });
}

bool ReplaySession::Open(const std::vector<std::string>& paths, std::vector<std::string>& problems) {
    // A new player, so that a choice of which nothing plays leaves the replay open as it was.
    std::unique_ptr<RecordingPlayer> player = MakePlayer();
    if (!player->Open(paths, problems)) return false;
    player->SetSpeed(player_->Speed());
    // The receiver may open other files while the player hands it a record: the old player then
    // stays until that call has returned into it.
    if (pumping_) retired_.push_back(std::move(player_));
    player_ = std::move(player);
    paths_ = player_->Paths();
    Changed();
    return true;
}

void ReplaySession::Play() {
    if (!IsOpen()) return;
    if (player_->Finished()) player_->Seek(player_->StartUs());
    player_->Play();
    Changed();
}

void ReplaySession::Pause() {
    player_->Pause();
    Changed();
}

void ReplaySession::SetSpeed(int speed) {
    player_->SetSpeed(speed);
    Changed();
}

void ReplaySession::Seek(int64_t utcUs) {
    if (!IsOpen()) return;
    player_->Seek(utcUs);
    Changed();
}

void ReplaySession::Changed() {
    emit StateChanged();
    NoticeTime();
    Arm();
}

void ReplaySession::NoticeTime() {
    lastNoticeSteadyUs_ = steadyUs_();
    emit TimeChanged(player_->NowUs());
}

void ReplaySession::Pump() {
    if (pumping_) return;  // a nested event loop of the receiver: the outer pass sets the timer
    {
        FlagGuard pumping(pumping_);
        const bool wasFinished = player_->Finished();
        player_->Advance();
        if (player_->Finished() && !wasFinished) {
            emit StateChanged();
            NoticeTime();
        } else if (player_->Playing() && steadyUs_() - lastNoticeSteadyUs_ >= kReplayTimeNoticeUs) {
            NoticeTime();
        }
    }
    retired_.clear();
    Arm();
}

void ReplaySession::Arm() {
    if (pumping_) return;
    if (!player_->Playing()) {
        timer_.stop();
        return;
    }
    // Wake for the next record due, or for the next time notice when that comes first (a gap in
    // the recording still moves the time line).
    const int64_t untilNotice = lastNoticeSteadyUs_ + kReplayTimeNoticeUs - steadyUs_();
    const int64_t wait = player_->WaitUs();
    const int64_t us = std::min(wait < 0 ? kReplayTimeNoticeUs : wait, untilNotice);
    const int64_t ms = std::clamp<int64_t>((us + 999) / 1000, kReplayMinTimerMs, kReplayTimeNoticeUs / 1000);
    timer_.start(static_cast<int>(ms));
}

int ReplaySession::TimerIntervalMs() const { return timer_.isActive() ? timer_.interval() : -1; }
