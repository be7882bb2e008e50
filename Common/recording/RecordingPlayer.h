#pragma once
// The replay of one or more recordings: their status records merged by time and handed on, each
// at its due time on the replay's time line, as if the hosts were live. Play, pause, seek to a
// time, speed 1x to 60x; the time line runs on an injected monotonic clock, and the run loop
// calls Advance to have what is due handed on. No socket, nothing sent.
//
// A file is read block by block as the replay reaches it. A file named as the recorder names its
// hours ("YYYY-MM-DDTHH.pcapng[.gz]") whose first record lies in that hour is taken to end with
// the hour, so a seek reads only the files around the time sought; any other file (a capture,
// a renamed recording) is read through once when it is opened, to learn where it ends.
#include "Common/recording/RecordingReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kReplayMinSpeed = 1;
inline constexpr int kReplayMaxSpeed = 60;

// "2026-12-15 14:32:05": a replay's UTC time to the second.
std::string ReplayTimeText(int64_t utcUs);
// "REPLAY 2026-12-15 14:32:05": the caption of a replay at that UTC time.
std::string ReplayCaptionText(int64_t utcUs);

class RecordingPlayer {
public:
    // Hands on one status record: the datagram as recorded (sender address and port, the bytes
    // with their key trailer when they had one) and its recorded time.
    using Deliver = std::function<void(const RecordedDatagram&)>;

    // steadyUs: a monotonic clock in microseconds. statusPort: status records are the datagrams
    // to this port; the others (commands) are passed over.
    RecordingPlayer(std::function<int64_t()> steadyUs, uint16_t statusPort, Deliver deliver);
    ~RecordingPlayer();
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    // Opens the recordings; the player then stands paused at the first status record. A file
    // that cannot be read, or holds no status record, is left out and named in problems; false
    // when no file is left.
    bool Open(const std::vector<std::string>& paths, std::vector<std::string>& problems);
    // The files that play, in the order given.
    std::vector<std::string> Paths() const;

    void Play();
    void Pause();
    bool Playing() const { return playing_; }
    // 1x to 60x (clamped); the time line goes on from where it is.
    void SetSpeed(int speed);
    int Speed() const { return speed_; }
    // Goes to the time (clamped to the replay's span): the next records handed on are the first
    // ones at or after it. Playing or paused stays as it was.
    void Seek(int64_t utcUs);

    // The replay's UTC time now.
    int64_t NowUs() const;
    int64_t StartUs() const { return startUs_; }
    int64_t EndUs() const { return endUs_; }
    // Every record has been handed on; the player has paused at the end.
    bool Finished() const { return finished_; }

    // Hands on every record due by now, in time order; returns how many.
    std::size_t Advance();
    // Steady microseconds until the next record is due; -1 while paused or finished.
    int64_t WaitUs() const;

private:
    struct Source;
    void Anchor(int64_t replayUs);
    bool ReadHead(Source& source);
    bool Reopen(Source& source);
    void Close(Source& source, bool reachedEnd);
    Source* NextDue(int64_t nowUs);

    std::function<int64_t()> steadyUs_;
    uint16_t statusPort_;
    Deliver deliver_;
    std::vector<std::unique_ptr<Source>> sources_;
    int64_t startUs_ = 0;
    int64_t endUs_ = 0;
    int64_t anchorReplayUs_ = 0;
    int64_t anchorSteadyUs_ = 0;
    int speed_ = 1;
    bool playing_ = false;
    bool finished_ = false;
    uint64_t generation_ = 0;  // +1 at every seek and pause, so Advance stops handing on
};
