/*
 * Turns close signals into a request on the event loop and crashes into one last log line. The
 * handlers cannot reach the object, so Install passes them what they need through globals, filled
 * before the first sigaction because a signal may arrive right after it. Uninstall goes the other
 * way: the old actions return first, then descriptors and callbacks are freed. These globals and
 * the signal actions belong to the whole process, so only one TerminationHandler can be installed
 * at a time.
 */
#include "Common/app/TerminationHandler.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexTimeUnit.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kCloseSignals{SIGTERM, SIGINT, SIGHUP};
constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the signal handlers touch is plain data set up before they are installed.
volatile sig_atomic_t gPipeWrite = -1;
// -1 also works as a switch: no log is open, or the line has been written already.
volatile sig_atomic_t gLogFd = -1;
// Log time and monotonic clock at the moment of Install. The crash handler adds the time elapsed
// since, because clock_gettime is async-signal-safe while calendar functions such as localtime are
// not.
double gBaseSeconds = 0;
timespec gBaseMono{};
std::function<void()>* gAbnormalClose = nullptr;
std::terminate_handler gPreviousTerminate = nullptr;
// Indexed by signal number; Linux signals run from 1 to 64.
struct sigaction gOldActions[65];
// A stack of its own lets the crash handler run even when the normal stack has overflowed.
std::array<char, 64 * 1024> gAltStack;

// Writes value as decimal digits, zero-filled to width; returns the next position.
char* PutNumber(char* p, int64_t value, int width) {
    // Digits are collected lowest first and copied out backwards. 5000 with width 6 gets two zeros
    // in front: "005000". A minus sign counts towards the width.
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    uint64_t v = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 20);
    if (negative) *p++ = '-';
    for (int i = n; i < width - (negative ? 1 : 0); ++i) *p++ = '0';
    while (n) *p++ = digits[--n];
    return p;
}

char* PutText(char* p, const char* text) {
    while (*text) *p++ = *text++;
    return p;
}

// The log line layout "%06d  %03d:%02d:%02d:%09.6f  text\r\n", built without stdio so the crash
// path stays async-signal-safe. Returns the length.
size_t FormatLineInto(char* out, double seconds) {
    // Written as a negation so that NaN fails the test too and becomes 0.
    if (!(seconds >= 0) || seconds > kMaxSecondsIntoYear) seconds = 0;
    // Rounding comes before the split, so 59.9999996 seconds carry into the next minute instead of
    // printing as 60.000000. 90061.5 seconds become 001:01:01:01.500000.
    int64_t micros = static_cast<int64_t>(seconds * 1e6 + 0.5);
    int64_t day = micros / 86400000000LL;
    int64_t rest = micros % 86400000000LL;
    int64_t hours = rest / 3600000000LL;
    rest %= 3600000000LL;
    int64_t minutes = rest / 60000000LL;
    rest %= 60000000LL;
    // No terminator is written and the room in out is not checked. With a three-digit day the line
    // takes 59 bytes; the callers pass 128.
    char* p = out;
    p = PutNumber(p, kAbnormalTerminationCode, 6);
    p = PutText(p, "  ");
    p = PutNumber(p, day, 3);
    *p++ = ':';
    p = PutNumber(p, hours, 2);
    *p++ = ':';
    p = PutNumber(p, minutes, 2);
    *p++ = ':';
    p = PutNumber(p, rest / 1000000, 2);
    *p++ = '.';
    p = PutNumber(p, rest % 1000000, 6);
    p = PutText(p, "  ");
    p = PutText(p, kAbnormalTerminationText);
    p = PutText(p, "\r\n");
    return static_cast<size_t>(p - out);
}

// write may change errno under the code that was interrupted, so it is put back. The pipe does not
// block: when it is full the byte is lost, but those already waiting wake the notifier anyway.
void OnCloseSignal(int sig) {
    int saved = errno;
    if (gPipeWrite >= 0) {
        unsigned char byte = static_cast<unsigned char>(sig);
        ssize_t ignored = ::write(gPipeWrite, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void OnCrashSignal(int sig) {
    if (gLogFd >= 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and the sum still holds: from 10.9 to 12.1 is 2 -
        // 0.8 = 1.2 seconds.
        double elapsed = static_cast<double>(now.tv_sec - gBaseMono.tv_sec) +
                         static_cast<double>(now.tv_nsec - gBaseMono.tv_nsec) * 1e-9;
        char line[128];
        size_t length = FormatLineInto(line, gBaseSeconds + elapsed);
        ssize_t ignored = ::write(gLogFd, line, length);
        (void)ignored;
        gLogFd = -1;  // one line, even when the re-raised signal arrives here again
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Runs outside a signal handler, so LogInfo and the close action may be used. entered sends a
// second call, for example from a failure inside the close action, straight to abort.
void OnTerminate() {
    static bool entered = false;
    if (!entered) {
        entered = true;
        gLogFd = -1;  // the SIGABRT of abort() below must not log a second line
        LogInfo(kAbnormalTerminationText, kAbnormalTerminationCode);
        if (gAbnormalClose && *gAbnormalClose) {
            try {
                (*gAbnormalClose)();
            } catch (...) {}
        }
    }
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

TerminationHandler::TerminationHandler() = default;

TerminationHandler::~TerminationHandler() { Uninstall(); }

std::string TerminationHandler::FormatAbnormalLine(double secondsIntoYear) {
    char line[128];
    size_t length = FormatLineInto(line, secondsIntoYear);
    return std::string(line, length);
}

bool TerminationHandler::Install(std::function<void()> closeRequest, std::function<void()> abnormalClose) {
    Uninstall();
    // Non-blocking on both ends: the signal handler must not hang on a full pipe, and
    // OnPipeReadable reads until the pipe is empty.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return false;
    }
    closeRequest_ = std::move(closeRequest);
    gAbnormalClose = new std::function<void()>(std::move(abnormalClose));

    gBaseSeconds = SecondsIntoYear();
    clock_gettime(CLOCK_MONOTONIC, &gBaseMono);
    // The log the run writes already, never a link or a FIFO put in its place since.
    if (TheErrorLog) {
        // O_APPEND puts the line after whatever the log has written through its own descriptor.
        // Without a started log gLogFd stays -1 and a crash is only re-raised.
        gLogFd = ::open(TheErrorLog->Path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    gPipeWrite = pipe_[1];

    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnPipeReadable(); });

    stack_t stack{};
    stack.ss_sp = gAltStack.data();
    stack.ss_size = gAltStack.size();
    // Holds for the calling thread only.
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnCloseSignal;
    // SA_RESTART lets interrupted system calls resume, since the program keeps running until its
    // close. The crash signals get SA_RESETHAND instead, so a repeated one meets the default
    // action.
    action.sa_flags = SA_RESTART;
    for (int sig : kCloseSignals) sigaction(sig, &action, &gOldActions[sig]);
    action.sa_handler = OnCrashSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kCrashSignals) sigaction(sig, &action, &gOldActions[sig]);

    gPreviousTerminate = std::set_terminate(OnTerminate);
    installed_ = true;
    return true;
}

void TerminationHandler::Uninstall() {
    // Lets the destructor, Install and the owner call this freely; only the first call after an
    // Install does anything.
    if (!installed_) return;
    installed_ = false;
    for (int sig : kCloseSignals) sigaction(sig, &gOldActions[sig], nullptr);
    for (int sig : kCrashSignals) sigaction(sig, &gOldActions[sig], nullptr);
    std::set_terminate(gPreviousTerminate);
    gPipeWrite = -1;
    if (gLogFd >= 0) ::close(gLogFd);
    gLogFd = -1;
    // The notifier goes before the pipe end it watches is closed.
    notifier_.reset();
    for (int& fd : pipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    delete gAbnormalClose;
    gAbnormalClose = nullptr;
    closeRequest_ = nullptr;
}

void TerminationHandler::OnPipeReadable() {
    unsigned char bytes[16];
    bool any = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) any = true;
    // Several signals read in one go lead to a single request.
    if (!any || !closeRequest_) return;
    // Run from the event loop, not from inside the notifier: the close it starts uninstalls this
    // handler, which deletes the notifier and the request itself.
    QTimer::singleShot(0, notifier_.get(), [this] {
        // A copy, because Uninstall clears closeRequest_ while the request is still running.
        const std::function<void()> request = closeRequest_;
        if (request) request();
    });
}
