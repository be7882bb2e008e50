#pragma once
// Time source of the emulated cards: the steady clock for demonstrations, a hand-driven clock
// for tests so that every run sees the same card behaviour.
#include <chrono>

class emulatedclock {
public:
    virtual ~emulatedclock() = default;
    virtual double Seconds() const = 0;  // since the clock's start
};

class steadyemulatedclock : public emulatedclock {
public:
    double Seconds() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class manualemulatedclock : public emulatedclock {
public:
    double Seconds() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }
    void AdvanceMs(double milliseconds) { now_ += milliseconds / 1000.0; }

private:
    double now_ = 0;
};
