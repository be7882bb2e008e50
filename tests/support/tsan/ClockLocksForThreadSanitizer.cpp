// Only in the ThreadSanitizer build (TARN_SANITIZE=thread). The standard library's timed locks
// (std::timed_mutex::try_lock_for, std::shared_timed_mutex) wait with pthread_mutex_clocklock and
// pthread_rwlock_clock*lock, which the ThreadSanitizer of clang 14 and gcc 12 does not intercept:
// every lock taken that way is invisible to it, so it reports the unlock and every access the lock
// guards. Defined here, those calls take the same lock with the pthread_*_timed* calls it does
// intercept, the deadline moved to the real-time clock. Nothing is suppressed.
#include <pthread.h>
#include <time.h>

namespace {

timespec RealTimeDeadline(clockid_t clock, const timespec* deadline)
{
    if (clock == CLOCK_REALTIME) return *deadline;
    timespec now{};
    timespec real{};
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &real);
    long long left = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    if (left < 0) left = 0;
    const long long at = static_cast<long long>(real.tv_nsec) + left;
    real.tv_sec += static_cast<time_t>(at / 1000000000LL);
    real.tv_nsec = static_cast<long>(at % 1000000000LL);
    return real;
}

}  // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline)
{
    const timespec real = RealTimeDeadline(clock, deadline);
    return pthread_mutex_timedlock(mutex, &real);
}

extern "C" int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* deadline)
{
    const timespec real = RealTimeDeadline(clock, deadline);
    return pthread_rwlock_timedrdlock(lock, &real);
}

extern "C" int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* deadline)
{
    const timespec real = RealTimeDeadline(clock, deadline);
    return pthread_rwlock_timedwrlock(lock, &real);
}
