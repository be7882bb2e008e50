#include "VexLibs/VexWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

void SleepMs(int milliseconds)
{
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void PumpingWait(int milliseconds)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        SleepMs(milliseconds);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::max<long long>(remaining, 0)));
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        // processEvents returns as soon as nothing is pending; nap briefly instead of spinning.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<long long>(left, 1000)));
    }
}
