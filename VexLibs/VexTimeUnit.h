#pragma once
// Time scale: seconds since the start of the year, day of year counted from 1
// (00:00 on 1 January = 86400.0). Valid values lie in [0, 31708800].
#include <chrono>
#include <mutex>
#include <string>

inline constexpr double kMaxSecondsIntoYear = 31708800.0;

int DayOfYear(int year, int month, int day);
double SecondsIntoYear();
bool SplitSeconds(double value, int& day, int& hours, int& minutes, double& seconds);

class Ctimeclass {
public:
    Ctimeclass();
    virtual ~Ctimeclass() = default;
    void SetTime(double value);
    double CurrentTime() const { return current_; }
    double PreviousTime() const { return previous_; }
    bool Valid() const { return valid_; }

protected:
    double current_ = 0;
    double previous_ = 0;
    bool valid_ = false;
};

class Ctimerclass : public Ctimeclass {
public:
    Ctimerclass();
    void Rebase();
    double GetElapsed() const;
    double GetTime();  // -1.0 when the clock lock is not obtained within 30 ms
    void UpdateTime();
    std::timed_mutex& Lock() { return lock_; }

private:
    std::timed_mutex lock_;
    std::chrono::steady_clock::time_point base_;
    double startTime_ = 0;
};

// The beep patterns live in VexSpeaker.h; callers of the time unit have always found them here.
#include "VexLibs/VexSpeaker.h"
