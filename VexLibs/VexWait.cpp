/*
 * Implements the blocking and the event-processing wait around one shared pulse callback. Both
 * call RunWaitPulse on each pass, and it does nothing away from the user-interface thread.
 * PumpingWait falls back to SleepMs on other threads, so the depth counter needs no lock.
 */
#include "VexLibs/VexWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

WaitPulse& Pulse()
{
    static WaitPulse pulse;
    return pulse;
}

bool OnUserInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The longest stretch a sleep goes without running the pulse.
constexpr int kPulseSliceMs = 20;

int gPumpingDepth = 0;  // user-interface thread only

}  // namespace

void SetWaitPulse(WaitPulse pulse)
{
    Pulse() = std::move(pulse);
}

void RunWaitPulse()
{
    // A pulse that waits would run itself again: it is not re-entered.
    static bool running = false;
    if (running || !Pulse() || !OnUserInterfaceThread()) return;
    running = true;
    Pulse()();
    running = false;
}

void SleepMs(int milliseconds)
{
    // A wait of 50 ms sleeps 20, 20 and 10 ms with a pulse before each slice; zero or less returns
    // without a pulse.
    while (milliseconds > 0) {
        RunWaitPulse();
        const int slice = std::min(milliseconds, kPulseSliceMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        milliseconds -= slice;
    }
}

void PumpingWait(int milliseconds)
{
    if (!OnUserInterfaceThread()) {
        SleepMs(milliseconds);
        return;
    }
    struct Depth {
        Depth() { ++gPumpingDepth; }
        ~Depth() { --gPumpingDepth; }
    } depth;
    using Clock = std::chrono::steady_clock;
    // A negative wait counts as zero, which still gives one pulse and one round of events.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    for (;;) {
        RunWaitPulse();
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::max<long long>(remaining, 0)));
        // Measured again because event handlers may have used up the time, and in microseconds so
        // that a last 0.4 ms is not cut to zero.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        // processEvents returns as soon as nothing is pending; nap briefly instead of spinning.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<long long>(left, 1000)));
    }
}

int PumpingWaitDepth()
{
    return gPumpingDepth;
}
