#pragma once
// The command lock of one RS-232 card, "TARN_CARD_n_COMMAND_MUTEX": a lock file in the lock
// folder (a regular file of this user, LockFiles.h) held with flock, so every program (and every
// card object) driving card n takes turns on it. A request/reply exchange holds it; a holder that does not let go within the bound makes
// the next exchange fail instead of waiting.
#include <string>

class cardcommandlock {
public:
    static constexpr int kWaitMs = 500;
    static constexpr int kTimeoutCode = 258;  // the wait's result when the bound passed

    explicit cardcommandlock(int cardNumber);
    ~cardcommandlock();
    cardcommandlock(const cardcommandlock&) = delete;
    cardcommandlock& operator=(const cardcommandlock&) = delete;

    // The lock file is open (without it every Lock fails).
    bool Exists() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int OpenError() const { return openError_; }
    // Why the lock file was refused and what to do, naming its path (empty when it is open).
    const std::string& Fault() const { return fault_; }
    // Waits at most waitMs; result 0 when held, kTimeoutCode when the bound passed, else errno.
    int Lock(int waitMs = kWaitMs);
    void Unlock();

private:
    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
    std::string fault_;
    bool held_ = false;
};

// "TARN_CARD_" + n + "_COMMAND_MUTEX".
std::string CommandLockName(int cardNumber);
