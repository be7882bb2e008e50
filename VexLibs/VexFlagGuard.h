#pragma once
// Scope guards for the re-entrancy flags of the windows, panels and receivers: a flag that is set
// for the length of an operation is put back on every way out of it, an exception included, so
// a fault caught by the run loop can never leave a timer, a receiver or a close waiting on it.
#include <functional>
#include <utility>

class FlagGuard {
public:
    // Sets flag to value; on leaving the scope it goes back to the value it had.
    explicit FlagGuard(bool& flag, bool value = true) : FlagGuard(flag, value, flag) {}
    // Sets flag to value; on leaving the scope it becomes after.
    FlagGuard(bool& flag, bool value, bool after) : flag_(flag), after_(after) { flag_ = value; }
    ~FlagGuard() {
        if (!kept_) flag_ = after_;
    }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

    // The flag keeps its present value when the scope ends.
    void Keep() { kept_ = true; }

private:
    bool& flag_;
    bool after_;
    bool kept_ = false;
};

// Runs an action on every way out of a scope.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (action_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> action_;
};
