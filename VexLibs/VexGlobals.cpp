/*
 * Holds the process-wide values and relays messages to the main window through one replaceable
 * handler. The handler sits behind a mutex; a direct send or a queued delivery copies it under the
 * lock and calls the copy afterwards. A direct send runs in the caller's thread, a posted one in
 * the thread of the application object.
 */
#include "VexLibs/VexGlobals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <utility>

std::string StartDirectory;
void* MainWindowHandle = nullptr;

bool ProgramClosing = false;
bool SimulationMode = false;
bool SetupInProgress = false;
bool gComVia232 = false;

std::string StartPath(const std::string& relative)
{
    std::string::size_type first = relative.find_first_not_of('/');
    if (first == std::string::npos) {
        // An empty text or one of slashes alone gives an empty remainder here, where substr(npos)
        // would throw.
        first = relative.size();
    }
    return StartDirectory + "/" + relative.substr(first);
}

std::string ConfigPath(const std::string& fileName)
{
    return StartDirectory + "/Config/" + fileName;
}

namespace {

std::mutex& HandlerMutex()
{
    static std::mutex m;
    return m;
}

MainWindowMessageHandler& Handler()
{
    static MainWindowMessageHandler h;
    return h;
}

// Returns a copy so that the lock is free again before the call: a handler may itself install or
// clear the handler without a deadlock.
MainWindowMessageHandler CurrentHandler()
{
    std::lock_guard<std::mutex> guard(HandlerMutex());
    return Handler();
}

}  // namespace

void SetMainWindowMessageHandler(MainWindowMessageHandler handler)
{
    std::lock_guard<std::mutex> guard(HandlerMutex());
    Handler() = std::move(handler);
}

void SendMainWindowMessage(int message, int wParam, int lParam)
{
    MainWindowMessageHandler handler = CurrentHandler();
    if (handler) {
        handler(message, wParam, lParam);
    }
}

void PostMainWindowMessage(int message, int wParam, int lParam)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // The handler is looked up when the event loop delivers the call, so a window that went
    // away in the meantime (handler cleared) receives nothing.
    QMetaObject::invokeMethod(
        app,
        [message, wParam, lParam]() {
            MainWindowMessageHandler handler = CurrentHandler();
            if (handler) {
                handler(message, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
}
