#pragma once
// One running copy per lock folder: an exclusive flock on a lock file, held for the life of
// this object (or of the process). A second holder, in this or another process, is refused.
#include <string>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when the lock is now held. False when another holder has it, or the lock file cannot
    // be used (errorNumber then holds errno and Fault() the log line; 0 means "held elsewhere").
    // The lock file is a regular file of this user, opened without following links (LockFiles.h).
    bool Acquire(const std::string& lockDir, const std::string& fileName);
    void Release();
    bool Held() const { return fd_ >= 0; }
    int ErrorNumber() const { return errorNumber_; }
    const std::string& Path() const { return path_; }
    // Why the lock file could not be used and what to do, naming its path.
    const std::string& Fault() const { return fault_; }

private:
    int fd_ = -1;
    int errorNumber_ = 0;
    std::string path_;
    std::string fault_;
};

