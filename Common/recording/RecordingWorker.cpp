/*
 * Runs short jobs and file compressions on one background thread. Callers add to two queues under
 * the mutex and wake the thread, which empties the job queue before each compression and again
 * whenever the compression calls back between steps. The mutex is released while either kind of
 * work runs.
 */
#include "Common/recording/RecordingWorker.h"

#include "Common/recording/RecordingFiles.h"
#include "VexLibs/VexErrorLog.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <sys/stat.h>

// The thread is the last member declared, so the mutex, queues and flags exist before Loop touches
// them.
RecordingWorker::RecordingWorker() : thread_([this] { Loop(); }) {}

RecordingWorker::~RecordingWorker() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Jobs already queued still run before the join returns; waiting compressions are dropped.
    thread_.join();
}

void RecordingWorker::Compress(const std::string& plainPath) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (running_ == plainPath ||
            std::find(compressions_.begin(), compressions_.end(), plainPath) != compressions_.end()) {
            return;
        }
        compressions_.push_back(plainPath);
    }
    wake_.notify_all();
}

void RecordingWorker::Run(std::function<void()> job) {
    if (!job) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

bool RecordingWorker::Busy(const std::string& plainPath) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_ == plainPath ||
           std::find(compressions_.begin(), compressions_.end(), plainPath) != compressions_.end();
}

bool RecordingWorker::WaitIdle(int64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !working_ && compressions_.empty() && jobs_.empty(); });
}

void RecordingWorker::RunJobs(std::unique_lock<std::mutex>& lock) {
    while (!jobs_.empty()) {
        std::vector<std::function<void()>> jobs;
        // Taking the whole batch lets jobs run unlocked, so a job may itself call Run; what it
        // adds is taken by the next pass.
        jobs.swap(jobs_);
        lock.unlock();
        for (auto& job : jobs) job();
        lock.lock();
    }
}

void RecordingWorker::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !compressions_.empty(); });
        // Set before RunJobs unlocks, or WaitIdle could see empty queues and report idle in the
        // middle of a job.
        working_ = true;
        RunJobs(lock);
        if (stopping_) {
            compressions_.clear();
            working_ = false;
            idle_.notify_all();
            return;
        }
        if (!compressions_.empty()) {
            // Leaves the queue and enters running_ under one lock, so Busy and the duplicate check
            // in Compress never miss the path in between.
            running_ = compressions_.front();
            compressions_.pop_front();
            const std::string path = running_;
            lock.unlock();
            // Between steps: the writes through go first, and an ending worker stops here.
            auto keepGoing = [this] {
                std::unique_lock<std::mutex> stepLock(mutex_);
                RunJobs(stepLock);
                return !stopping_;
            };
            std::string error;
            struct stat info {};
            // A plain hour that is gone (removed by the retention meanwhile) needs nothing.
            const bool present = ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
            // The second keepGoing tells a stop from a failure: a compression given up because the
            // worker is ending is not logged.
            if (present && !CompressRecording(path, keepGoing, error) && keepGoing()) {
                LogInfo("Recording: " + path + " was not compressed: " + error, 1);
            }
            lock.lock();
            running_.clear();
        }
        working_ = !jobs_.empty() || !compressions_.empty();
        if (!working_) idle_.notify_all();
    }
}
