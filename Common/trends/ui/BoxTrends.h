#pragma once
// The trends a main window keeps: the stores of the boxes it hears of (BoxTrendStores), fed
// from the window's run loop, and the trend window of the box on view, opened from the window's
// "View > Trends" menu item. The trend window is made on its first opening, so a program whose
// operator never opens it pays only for the samples and the recording.
#include "Common/box/boxclass.h"
#include "Common/trends/BoxTrendStores.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;
class TrendWindow;

class BoxTrends {
public:
    // owner: the main window, parent of the trend window. folder: the recording folder; empty:
    // "Trends" beside "ErrorLogs" in the program folder as it is when a box is first heard of.
    explicit BoxTrends(QWidget* owner, std::string folder = {});
    ~BoxTrends();
    BoxTrends(const BoxTrends&) = delete;
    BoxTrends& operator=(const BoxTrends&) = delete;

    // Adds the "View" menu with its "Trends" item to the bar, before the item `before` (null:
    // at the end). Returns the item.
    QAction* AddMenu(QMenuBar* bar, QAction* before);

    // Host: one look at its own box after a poll; the link-analysis readouts count when the box
    // read them lately.
    void TakeHostBox(boxclass& box, const std::string& host);
    // Remote: the box of a host whose status record has just come in; its readouts count where
    // TrendReadoutsReadByHost says the host reads them.
    void TakeRecord(const std::string& host, const BoxEntryArray& entries, int bitsyncCount);

    // Remote: the host list changed; the trends of hosts no longer listed are dropped (their
    // recordings stay on disk), so at most the listed hosts' trends are kept.
    void KeepOnly(const std::vector<std::string>& hosts);

    // From now on no trend recording is written (a replay); the samples are still shown.
    void StopRecording(const std::string& why) { stores_.StopRecording(why); }

    // The box on view in the trend window (the remote's selected host); "" shows none.
    void ShowBox(const std::string& host);
    // From the run loop: redraws the trend window when it is open and a redraw is due.
    void Refresh();
    // The user's colours (Windows values 0x00BBGGRR).
    void SetColors(uint32_t background, uint32_t data, uint32_t label);

    // Opens (or raises) the trend window on the box on view.
    void Open();
    bool WindowOpen() const;
    // Null until the first Open.
    TrendWindow* Window() const { return window_; }
    // The store of a host; null when none was fed yet.
    const TrendStore* Store(const std::string& host) const { return stores_.Store(host); }

    // Clocks, for tests: wall clock in UTC milliseconds and a monotonic clock in milliseconds;
    // an empty function puts the system's clock back.
    void SetClocks(std::function<int64_t()> utcMs, std::function<int64_t()> steadyMs);

private:
    void AttachWindow();

    QWidget* owner_;
    BoxTrendStores stores_;
    std::string shownHost_;
    TrendWindow* window_ = nullptr;
    uint32_t background_ = 0xC0C0C0, data_ = 0xFF0000, label_ = 0;
};
