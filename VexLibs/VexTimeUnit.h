#pragma once
// Time scale: seconds since the start of the year, day of year counted from 1
// (00:00 on 1 January = 86400.0). Valid values lie in [0, 31708800].
#include <chrono>
#include <cstdint>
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

// UTC texts of a time in milliseconds since 1970-01-01 00:00 UTC, for files that others read
// (recordings, the journal): "2024-05-01T14:32:05.123Z" and the day "2024-05-01".
std::string UtcStampText(int64_t utcMs);
std::string UtcDateText(int64_t utcMs);
// The wall clock now, in milliseconds (microseconds) since 1970-01-01 00:00 UTC.
int64_t UtcNowMs();
int64_t UtcNowUs();
// A monotonic clock in milliseconds, for pacing.
int64_t SteadyNowMs();

// The beep patterns live in VexSpeaker.h; callers of the time unit have always found them here.
#include "VexLibs/VexSpeaker.h"
