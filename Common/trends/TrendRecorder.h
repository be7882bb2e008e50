#pragma once
// The recording of one box's samples: a CSV file per UTC day (TrendCsv.h) in the trend folder,
// "<folder>/<yyyy-mm-dd>_<host>.csv", appended to. Samples are gathered in memory and written
// out at most every kTrendFlushMs (or when kTrendFlushBytes are waiting, or when the day
// changes), so the run loop does no disk work on the other ticks. A write that fails (a full
// disk, a folder that cannot be made) stops the recording for the rest of the run with one log
// line; the file keeps only whole lines.
#include "Common/trends/TrendSample.h"

#include <cstdint>
#include <string>

class TrendRecorder {
public:
    // folder: where the files go (created when the first lines are written).
    TrendRecorder(std::string folder, std::string host);
    ~TrendRecorder();  // writes what is waiting
    TrendRecorder(const TrendRecorder&) = delete;
    TrendRecorder& operator=(const TrendRecorder&) = delete;

    // Gathers the sample's line; nothing is written here unless the day changed.
    void Append(const TrendSample& sample);
    // Writes out what is waiting when kTrendFlushMs have passed since the last write (steadyMs: a
    // monotonic clock), or when kTrendFlushBytes are waiting. False once the recording stopped.
    bool FlushIfDue(int64_t steadyMs);
    // Writes out what is waiting now.
    bool Flush();

    bool Stopped() const { return stopped_; }
    const std::string& StopReason() const { return stopReason_; }
    const std::string& Host() const { return host_; }
    // Writes out what is waiting and records nothing more for the rest of the run, without a
    // log line (the program decided so, a replay: its owner says why once).
    void StopRecording(const std::string& why);
    // The host's address changed (a remote's host list): later lines carry the new one.
    void SetHost(std::string host);
    std::string FilePathFor(int64_t utcMs) const;
    std::size_t WaitingBytes() const { return waiting_.size(); }

private:
    void Stop(const std::string& why);

    std::string folder_;
    std::string host_;
    std::string waiting_;      // whole lines not yet written
    std::string waitingPath_;  // the file they belong to
    int64_t lastFlushMs_ = -1;
    bool stopped_ = false;
    std::string stopReason_;
};
