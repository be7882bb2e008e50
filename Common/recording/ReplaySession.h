#pragma once
// The replay of recordings in a running program: a RecordingPlayer over the files opened, driven
// by the program's event loop. A single-shot timer is set from the time until the next record is
// due (never shorter than kReplayMinTimerMs, never longer than the time notice's period), and
// each status record due is handed on to the receiver as the datagram its host sent: the sender's
// address, the bytes as recorded, the recorded time. The replay's time is told by TimeChanged at
// most every kReplayTimeNoticeUs while it plays, and at once after every operator action; nothing
// is sent and no port is bound.
//
// The receiver, and whatever is connected to the signals, runs on the event loop's thread and
// may call Play, Pause, Seek and SetSpeed; it must not destroy the session (deleteLater does).
#include "Common/recording/RecordingPlayer.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kReplayMinTimerMs = 5;
inline constexpr int64_t kReplayTimeNoticeUs = 250'000;

// "127.0.0.2": an IPv4 address in plain decimal.
std::string ReplayAddressText(const Ipv4Address& address);

class ReplaySession : public QObject {
    Q_OBJECT
public:
    // senderAddress: the host's IPv4 address in plain decimal ("127.0.0.2"); datagram: the bytes
    // as they were received, a key trailer included; recordedUtcUs: when they were.
    using StatusRecordHandler = std::function<void(const std::string& senderAddress,
                                                   const std::vector<uint8_t>& datagram, int64_t recordedUtcUs)>;

    // statusPort: the port the status records went to (the others are the commands, passed over).
    // steadyUs: a monotonic clock in microseconds; empty: the system's.
    ReplaySession(uint16_t statusPort, StatusRecordHandler onStatusRecord, std::function<int64_t()> steadyUs = {},
                  QObject* parent = nullptr);
    ~ReplaySession() override;

    // Opens the recordings and stands paused at the first status record. Files that cannot be
    // replayed are left out and named in problems. False when none can be: the replay open
    // before (if any) stays as it was.
    bool Open(const std::vector<std::string>& paths, std::vector<std::string>& problems);
    bool IsOpen() const { return !paths_.empty(); }
    // The files that play, in the order given.
    const std::vector<std::string>& Paths() const { return paths_; }

    // Plays on from the replay's time; at the end, from the start again.
    void Play();
    void Pause();
    bool Playing() const { return player_->Playing(); }
    // 1x to 60x (clamped).
    void SetSpeed(int speed);
    int Speed() const { return player_->Speed(); }
    // The next records handed on are the first at or after the time (clamped to the replay's span).
    void Seek(int64_t utcUs);

    int64_t NowUs() const { return player_->NowUs(); }
    int64_t StartUs() const { return player_->StartUs(); }
    int64_t EndUs() const { return player_->EndUs(); }
    bool Finished() const { return player_->Finished(); }

    // What the timer does: hands on the records due, tells the time when that is due, and sets
    // the timer again. Tests on a fake clock call it instead of waiting for the timer.
    void Pump();
    // The timer's interval while it is set; -1 when it is not (paused, finished, nothing open).
    int TimerIntervalMs() const;

signals:
    // The replay's UTC time, for a caption and a time line.
    void TimeChanged(qint64 utcUs);
    // Opened, played, paused, finished, or a new speed.
    void StateChanged();

private:
    std::unique_ptr<RecordingPlayer> MakePlayer();
    void Changed();
    void NoticeTime();
    void Arm();

    uint16_t statusPort_;
    StatusRecordHandler onStatusRecord_;
    std::function<int64_t()> steadyUs_;
    std::unique_ptr<RecordingPlayer> player_;
    std::vector<std::unique_ptr<RecordingPlayer>> retired_;  // replaced while handing on a record
    std::vector<std::string> paths_;
    QTimer timer_;
    int64_t lastNoticeSteadyUs_ = 0;
    bool pumping_ = false;  // set while Pump runs: the receiver's calls leave the timer to it
};
