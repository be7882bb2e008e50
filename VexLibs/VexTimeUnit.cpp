/*
 * Turns clock readings into the seconds-into-the-year scale and into UTC text. The timer reads the
 * wall clock only in Rebase and afterwards adds steady-clock elapsed time to that start value, so
 * later wall-clock adjustments do not make its time jump. UpdateTime passes the result of GetTime
 * to SetTime, which clamps it, sets the valid flag and shifts the old reading into the previous
 * one. The UTC functions at the end use none of this state.
 */
#include "VexLibs/VexTimeUnit.h"

#include "VexLibs/VexNumberUnit.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

// Out-of-range input is replaced, not reported: a month outside 1 to 12 counts as January, and a
// day past the month's end becomes the 1st. For example, 1 March 2024 gives 59 + 1, plus one for
// the leap day, so 61.
int DayOfYear(int year, int month, int day)
{
    const bool leap = (year % 4) == 0;
    const int februaryDays = leap ? 29 : 28;
    if (month > 12 || month < 1) {
        month = 1;
    }
    int limit = 31;
    if (month == 2) {
        limit = februaryDays;
    } else if (month == 4 || month == 6 || month == 9 || month == 11) {
        limit = 30;
    }
    if (day > limit) {
        day = 1;
    }
    int result = kDaysBeforeMonth[month - 1] + day;
    if (month >= 3 && leap) {
        ++result;
    }
    return result;
}

// Works in local time. Both failure paths return 0.0, which no real reading gives, since 1 January
// already starts at 86400.
double SecondsIntoYear()
{
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0.0;
    }
    const auto sinceEpoch = now.time_since_epoch();
    long long ms = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    if (ms < 0) {
        ms += 1000;
    }
    const double value = DayOfYear(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400.0 +
                         local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms * 0.001;
    if (value < 0.0 || value > kMaxSecondsIntoYear) {
        return 0.0;
    }
    return value;
}

bool SplitSeconds(double value, int& day, int& hours, int& minutes, double& seconds)
{
    if (!std::isfinite(value) || value > kMaxSecondsIntoYear || value < 0.0) {
        day = hours = minutes = 0;
        seconds = 0.0;
        return false;
    }
    day = static_cast<int>(FloorToInt(value / 86400.0));
    double rest = value - day * 86400.0;
    hours = static_cast<int>(FloorToInt(rest / 3600.0));
    rest -= hours * 3600.0;
    minutes = static_cast<int>(FloorToInt(rest / 60.0));
    seconds = rest - minutes * 60.0;
    // Carries upward so that no field is left at its own limit: 23:59 with 60 seconds becomes
    // 00:00:00 of the next day.
    if (seconds >= 60.0) {
        seconds = 0.0;
        ++minutes;
    }
    if (minutes > 59) {
        minutes = 0;
        ++hours;
    }
    if (hours > 23) {
        hours = 0;
        ++day;
    }
    return true;
}

Ctimeclass::Ctimeclass()
{
    // The system timer period needs no raising here: steady_clock has sub-microsecond resolution.
    SetTime(SecondsIntoYear());
    // SetTime has just moved the initial zero into previous_; the copy makes both readings equal
    // at the start.
    previous_ = current_;
}

void Ctimeclass::SetTime(double value)
{
    // NaN fails every ordered comparison, so without its own test it would end up in the valid
    // branch.
    if (value < 0.0 || std::isnan(value)) {
        valid_ = false;
        value = 0.0;
    } else if (value > kMaxSecondsIntoYear) {
        valid_ = false;
        value = kMaxSecondsIntoYear;
    } else {
        valid_ = true;
    }
    previous_ = current_;
    current_ = value;
}

Ctimerclass::Ctimerclass()
{
    // GetTime builds on base_ and startTime_, so both must be set before the first update.
    Rebase();
    UpdateTime();
}

void Ctimerclass::Rebase()
{
    base_ = std::chrono::steady_clock::now();
    startTime_ = SecondsIntoYear();
}

double Ctimerclass::GetElapsed() const
{
    const auto now = std::chrono::steady_clock::now();
    const auto diff = now >= base_ ? now - base_ : base_ - now;
    return std::chrono::duration<double>(diff).count();
}

double Ctimerclass::GetTime()
{
    if (!lock_.try_lock_for(std::chrono::milliseconds(30))) {
        return -1.0;
    }
    const double value = GetElapsed() + startTime_;
    lock_.unlock();
    return value;
}

void Ctimerclass::UpdateTime()
{
    // A lock timeout arrives here as -1.0, which SetTime stores as 0.0 with the valid flag
    // cleared.
    SetTime(GetTime());
}

namespace {

struct UtcParts {
    int year, month, day, hour, minute, second, millisecond;
};

UtcParts SplitUtc(int64_t utcMs)
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{utcMs}};
    // floor rounds towards the earlier day, so the time of day stays non-negative before 1970 too:
    // -1 ms gives 1969-12-31 23:59:59.999.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()),
            static_cast<int>(clock.subseconds().count())};
}

}  // namespace

std::string UtcStampText(int64_t utcMs)
{
    const UtcParts t = SplitUtc(utcMs);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string UtcDateText(int64_t utcMs)
{
    const UtcParts t = SplitUtc(utcMs);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

int64_t UtcNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t UtcNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
