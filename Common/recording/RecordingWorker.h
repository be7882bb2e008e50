#pragma once
// The recorder's disk work that may take long, off the run loop: compressing a closed hour
// (CompressRecording) and writing appended bytes through to the disk. One thread; the writes
// through go before a waiting compression and between its steps, so a long compression never
// holds them up by more than a step. Ending the worker stops a running compression at its next
// step (the plain hour stays, the next start compresses it) and waits for nothing else.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingWorker {
public:
    RecordingWorker();
    ~RecordingWorker();
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    // Compresses the plain hour file; a failure is logged once ("Recording: ... was not
    // compressed: ..."), and the plain file stays.
    void Compress(const std::string& plainPath);
    // Runs a short job (a write through to the disk) as soon as the worker can.
    void Run(std::function<void()> job);
    // Whether the plain hour file waits for or is in its compression.
    bool Busy(const std::string& plainPath) const;
    // Waits until nothing is queued or running; false after timeoutMs.
    bool WaitIdle(int64_t timeoutMs);

private:
    void Loop();
    // Runs the queued short jobs; the lock is held on entry and on return.
    void RunJobs(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> compressions_;
    std::vector<std::function<void()>> jobs_;
    std::string running_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
