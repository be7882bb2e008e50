#pragma once
// How both main windows close, whatever is open and whatever runs: a close request (the window's
// close box, SIGTERM/SIGINT/SIGHUP, a remote shutdown) ends every open dialog, prompt and menu as
// Cancel, and the close itself runs once nothing beneath it would still use the window: no
// dialog's event loop, no pumping wait and none of the window's own flags. What holds the close
// back is asked again every 100 ms; after 2 s of deferral the program closes anyway, and one log
// line names what held it.
#include <chrono>
#include <functional>
#include <string>

class QObject;

// Closes every open pop-up menu and rejects every open dialog (message boxes, prompts, the
// program's own forms), so each returns as Cancel once control is back in its event loop.
void EndOpenDialogsAndMenus();

// What runs beneath the current call and would still use the window after it returns: "an open
// dialog" (its event loop is on the stack) or "a pumping wait"; empty when nothing does.
std::string RunningBeneath();

class BoundedClose {
public:
    static constexpr int kRetryMs = 100;
    static constexpr std::chrono::milliseconds kLimit{2000};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // holder names what holds a close back now (one of the window's flags, or RunningBeneath());
    // empty: nothing. closeNow runs the close; forced is set when it goes ahead although
    // something still held it. Retries run on context's thread and end with it.
    BoundedClose(QObject* context, std::function<std::string()> holder, std::function<void(bool forced)> closeNow);
    BoundedClose(const BoundedClose&) = delete;
    BoundedClose& operator=(const BoundedClose&) = delete;

    // Tests give their own clock.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Asks for the close (again): ends the open dialogs and menus, then closes at once when
    // nothing holds the close back, else tries again in kRetryMs.
    void Request();
    // One try: what the retry runs.
    void Attempt();

    bool Requested() const { return requested_; }
    bool Done() const { return done_; }
    // How often the close was put off.
    int Deferrals() const { return deferrals_; }

private:
    void ScheduleRetry();

    QObject* context_;
    std::function<std::string()> holder_;
    std::function<void(bool)> closeNow_;
    Clock clock_;
    bool requested_ = false;
    bool done_ = false;
    bool retryScheduled_ = false;
    bool deferring_ = false;
    std::chrono::steady_clock::time_point firstDeferral_{};
    int deferrals_ = 0;
};
