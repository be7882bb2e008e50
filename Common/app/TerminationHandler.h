#pragma once
// Ends the program in order when the system asks it to, and leaves a trace when it dies.
//  - SIGTERM, SIGINT, SIGHUP: the handler only writes to a pipe; a QSocketNotifier on the
//    user-interface thread then has the event loop run the close request (the normal close).
//  - A crashing signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): writes the pre-formatted line
//    "Abnormal Program Termination" with code 5000 to the log file with write() (async-safe),
//    then restores the default action and re-raises.
//  - std::terminate: logs the same line through LogInfo, runs the abnormal-close action once
//    (files written as far as possible) and aborts.
#include <functional>
#include <memory>

class QSocketNotifier;

class TerminationHandler {
public:
    TerminationHandler();
    ~TerminationHandler();
    TerminationHandler(const TerminationHandler&) = delete;
    TerminationHandler& operator=(const TerminationHandler&) = delete;

    // Installs the handlers; the log must already be started (its file is opened for the crash
    // line). closeRequest runs on the user-interface thread for SIGTERM/SIGINT/SIGHUP;
    // abnormalClose runs from std::terminate.
    bool Install(std::function<void()> closeRequest, std::function<void()> abnormalClose);
    void Uninstall();
    bool Installed() const { return installed_; }

    // The log line written by the crash path, for a time value in seconds into the year.
    static std::string FormatAbnormalLine(double secondsIntoYear);

private:
    void OnPipeReadable();

    bool installed_ = false;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> closeRequest_;
};

inline constexpr int kAbnormalTerminationCode = 5000;
inline constexpr const char* kAbnormalTerminationText = "Abnormal Program Termination";
