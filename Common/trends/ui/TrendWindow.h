#pragma once
// The trend window of the box on view: a page of plots per bitsync that has a trend (installed,
// or removed but still with samples), the span shown (the last 5 minutes, hour or day), the
// values under the pointer, the state of the recording, and exports of the shown span as CSV and
// as a PNG picture of the plots. It only reads a TrendStore; the program feeds the store and
// calls Refresh from its run loop, which redraws the page on view when that is due.
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TrendChartPage;
class TrendStore;

enum class TrendSpan { FiveMinutes, OneHour, OneDay };
int64_t TrendSpanMs(TrendSpan span);
// How often a span is redrawn: every 2 s for 5 minutes, less often for the longer spans (never
// more often than a bucket of the plot changes).
int64_t TrendRedrawMs(TrendSpan span);

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    // parent: the main window (the trend window is a window of its own above it).
    explicit TrendWindow(QWidget* parent);

    // The box shown; null shows none. title names it in the caption ("Trends - <title>").
    void SetStore(const TrendStore* store, const std::string& title);
    const TrendStore* Store() const { return store_; }
    void SetSpan(TrendSpan span);
    TrendSpan Span() const { return span_; }
    // Windows colour values 0x00BBGGRR.
    void SetColors(uint32_t background, uint32_t data, uint32_t label);

    // From the run loop: redraws the page on view when its redraw is due (or at once when forced).
    // nowUtcMs: the wall clock; the span ends there (or at the newest sample when that is later).
    void Refresh(int64_t nowUtcMs, bool force = false);
    // The values of the bitsync on view at a time, in the read-out line.
    void ShowReadoutAt(int64_t utcMs);
    std::string ReadoutText() const;

    // The shown span of every bitsync as CSV / the page on view as a PNG picture.
    bool ExportCsv(const std::string& path) const;
    bool ExportPicture(const std::string& path);

    // Called when the operator closes the window.
    void SetClosedHandler(std::function<void()> handler) { onClosed_ = std::move(handler); }

    int ShownPages() const;
    TrendChartPage* Page(int slot) const { return pages_[static_cast<std::size_t>(slot & 3)]; }
    int CurrentSlot() const;
    int64_t ShownFromMs() const { return shownFromMs_; }
    int64_t ShownToMs() const { return shownToMs_; }

    QComboBox* ComboSpan = nullptr;
    QTabWidget* TabsBitsync = nullptr;
    QLabel* LabelReadout = nullptr;
    QLabel* LabelRecording = nullptr;
    QPushButton* ButtonExportCsv = nullptr;
    QPushButton* ButtonExportPicture = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ExportCsvClick();
    void ExportPictureClick();
    void UpdatePages();
    void UpdateRecordingText();

    const TrendStore* store_ = nullptr;
    TrendSpan span_ = TrendSpan::FiveMinutes;
    std::array<TrendChartPage*, 4> pages_{};
    std::array<int, 4> pageIndex_{};
    int64_t lastDrawSteadyMs_ = -1;
    int64_t lastNowMs_ = 0;
    int64_t shownFromMs_ = 0;
    int64_t shownToMs_ = 0;
    int drawnSlot_ = -1;
    std::function<void()> onClosed_;
};
