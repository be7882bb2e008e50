/*
 * Shows the recorded trends of up to four bitsyncs as tabbed plots over a chosen span and exports
 * what is on view. Everything passes through Refresh: it drops calls that come too early, stores
 * the shown limits in shownFromMs_ and shownToMs_, and lets the current page draw from the store's
 * ring for its slot. A change of span, tab or store forces a Refresh with the last clock value
 * received, so it shows at once. The CSV export reuses the limits of the last Refresh, while the
 * picture export draws again first. The store is held by plain pointer and must stay alive until
 * SetStore replaces it.
 */
#include "Common/trends/ui/TrendWindow.h"

#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnPanelLook.h"
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendCsv.h"
#include "Common/trends/TrendStore.h"
#include "Common/trends/ui/TrendChartPage.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// The redraw pace is measured on the steady clock, so setting the PC's time back or forward
// neither stalls nor hurries the plots.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// NaN and infinity read as "-". The format must take exactly one double; snprintf cuts the text
// after 31 characters.
std::string ValueText(float value, const char* format) {
    if (!std::isfinite(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

// An export replaces the chosen file whole (beside it, then renamed) and never writes through a
// link in its place; a failure leaves one log line.
bool WriteExport(const std::string& path, const std::string& bytes, const char* failureText) {
    const FileResult written = ReplaceFile(path, bytes);
    if (written.Ok()) return true;
    LogInfo(failureText + FileLogText(path, written, FileUse::Write), 1);
    return false;
}

}  // namespace

int64_t TrendSpanMs(TrendSpan span) {
    switch (span) {
    case TrendSpan::FiveMinutes: return 5LL * 60 * 1000;
    case TrendSpan::OneHour: return 60LL * 60 * 1000;
    // The longest span is taken from kTrendKeepMs instead of being written out, so the two stay
    // equal when that constant changes.
    case TrendSpan::OneDay: return kTrendKeepMs;
    }
    // Reached only by a value outside the enum, which then counts as five minutes.
    return 5LL * 60 * 1000;
}

int64_t TrendRedrawMs(TrendSpan span) {
    // The time one plot bucket covers. The clamp below turns 1500 ms into 2000 and 90000 ms into
    // 60000; values between the limits pass unchanged.
    const int64_t bucket = TrendSpanMs(span) / kTrendPlotBuckets;
    // Not more often than every 2 s: each redraw paints six plots, and a finer step would not
    // show a pass any better.
    return std::clamp<int64_t>(bucket, 2000, 60'000);
}

// The widgets are filled before their signals are connected: adding the first item or tab changes
// the current index, which would otherwise run SetSpan or Refresh on a half-built window. There is
// no store yet, so the closing UpdatePages hides all four tabs.
TrendWindow::TrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TrendWindow");
    setWindowTitle("Trends");
    setFont(QFont("Arial", 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* controls = new QHBoxLayout;
    auto* spanLabel = new QLabel("Span", this);
    spanLabel->setObjectName("LabelSpan");
    ComboSpan = new QComboBox(this);
    ComboSpan->setObjectName("ComboSpan");
    // The items must stand in the order of TrendSpan, because the index is cast to it and back.
    ComboSpan->addItems({"Last 5 minutes", "Last hour", "Last 24 hours"});
    ButtonExportCsv = new QPushButton("Export CSV...", this);
    ButtonExportCsv->setObjectName("ButtonExportCsv");
    ButtonExportPicture = new QPushButton("Export Picture...", this);
    ButtonExportPicture->setObjectName("ButtonExportPicture");
    LabelRecording = new QLabel(this);
    LabelRecording->setObjectName("LabelRecording");
    controls->addWidget(spanLabel);
    controls->addWidget(ComboSpan);
    controls->addWidget(ButtonExportCsv);
    controls->addWidget(ButtonExportPicture);
    controls->addWidget(LabelRecording, 1);
    layout->addLayout(controls);

    LabelReadout = new QLabel("Point at a plot to read its values", this);
    LabelReadout->setObjectName("LabelReadout");
    layout->addWidget(LabelReadout);

    TabsBitsync = new QTabWidget(this);
    TabsBitsync->setObjectName("TabsBitsync");
    layout->addWidget(TabsBitsync, 1);
    for (int slot = 0; slot < 4; ++slot) {
        auto* page = new TrendChartPage(TabsBitsync, slot);
        page->SetPointerHandler([this](int64_t ms) { ShowReadoutAt(ms); });
        // A hidden tab keeps its index, so the number stored here stays valid whichever tabs are
        // shown.
        pageIndex_[static_cast<std::size_t>(slot)] = TabsBitsync->addTab(page, QString("B/S %1").arg(slot + 1));
        pages_[static_cast<std::size_t>(slot)] = page;
    }

    // A combo box without a selection reports -1; the clamp makes that the first span.
    connect(ComboSpan, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetSpan(static_cast<TrendSpan>(std::clamp(index, 0, 2))); });
    connect(TabsBitsync, &QTabWidget::currentChanged, this, [this] { Refresh(lastNowMs_, true); });
    connect(ButtonExportCsv, &QPushButton::clicked, this, [this] { ExportCsvClick(); });
    connect(ButtonExportPicture, &QPushButton::clicked, this, [this] { ExportPictureClick(); });
    resize(760, 820);
    UpdatePages();
}

// A null store hides every tab, and Refresh then returns before drawing. As long as no timed
// Refresh has come, lastNowMs_ is 0 and the newest sample decides where the span ends.
void TrendWindow::SetStore(const TrendStore* store, const std::string& title) {
    store_ = store;
    setWindowTitle(QString::fromStdString("Trends - " + title));
    UpdatePages();
    Refresh(lastNowMs_, true);
}

void TrendWindow::SetSpan(TrendSpan span) {
    // Set before the combo box is moved: its signal calls SetSpan again, and that inner call finds
    // the index already matching and moves nothing, so the recursion ends there.
    span_ = span;
    if (ComboSpan->currentIndex() != static_cast<int>(span)) ComboSpan->setCurrentIndex(static_cast<int>(span));
    Refresh(lastNowMs_, true);
}

void TrendWindow::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    SetControlColors(this, WinColorToQColor(background), WinColorToQColor(label));
    for (TrendChartPage* page : pages_) page->SetColors(background, data, label);
}

int TrendWindow::CurrentSlot() const {
    auto* page = qobject_cast<TrendChartPage*>(TabsBitsync->currentWidget());
    return page ? page->Slot() : -1;
}

int TrendWindow::ShownPages() const {
    int shown = 0;
    // Each visible tab adds 1. The tab's own flag is asked, so the count is right even while the
    // window itself is hidden.
    for (int slot = 0; slot < 4; ++slot) shown += TabsBitsync->isTabVisible(pageIndex_[static_cast<std::size_t>(slot)]);
    return shown;
}

// Gives each slot with a trend its tab and keeps the current page as long as that is still
// visible. With trends in slots 1 and 3, a current slot 3 stays on view although slot 1 is the
// first one shown.
void TrendWindow::UpdatePages() {
    int firstShown = -1;
    for (int slot = 0; slot < 4; ++slot) {
        const bool shown = store_ && store_->SlotHasTrend(slot);
        TabsBitsync->setTabVisible(pageIndex_[static_cast<std::size_t>(slot)], shown);
        if (shown && firstShown < 0) firstShown = slot;
    }
    const int current = CurrentSlot();
    if (firstShown >= 0 && (current < 0 || !TabsBitsync->isTabVisible(pageIndex_[static_cast<std::size_t>(current)]))) {
        // This emits currentChanged and so enters a forced Refresh, whose own UpdatePages finds a
        // visible current page and leaves it alone.
        TabsBitsync->setCurrentIndex(pageIndex_[static_cast<std::size_t>(firstShown)]);
    }
}

void TrendWindow::Refresh(int64_t nowUtcMs, bool force) {
    // Stored before the early returns, so that a later forced redraw uses the latest clock even
    // when this call draws nothing.
    lastNowMs_ = nowUtcMs;
    if (!force && isHidden()) return;
    const int64_t steady = SteadyMs();
    // A negative lastDrawSteadyMs_ means nothing was drawn yet. With a pace of 2000 ms and a draw
    // at 10000, a call at 11500 returns and one at 12000 draws; a change of slot draws without
    // waiting.
    if (!force && lastDrawSteadyMs_ >= 0 && steady - lastDrawSteadyMs_ < TrendRedrawMs(span_) &&
        drawnSlot_ == CurrentSlot()) {
        return;
    }
    lastDrawSteadyMs_ = steady;
    UpdatePages();
    UpdateRecordingText();
    // A sample stamped later than the given clock still has to fit in. With the clock at 1000000
    // and the newest sample at 1000400, the five-minute span runs from 700400 to 1000400.
    const int64_t end = store_ ? std::max(nowUtcMs, store_->NewestMs()) : nowUtcMs;
    shownToMs_ = end;
    shownFromMs_ = end - TrendSpanMs(span_);
    const int slot = CurrentSlot();
    drawnSlot_ = slot;
    // The limits are stored by now, so they are current even when there is no page to draw.
    if (!store_ || slot < 0) return;
    pages_[static_cast<std::size_t>(slot)]->Draw(store_->Ring(slot), shownFromMs_, shownToMs_);
}

void TrendWindow::UpdateRecordingText() {
    if (!store_) {
        LabelRecording->clear();
        return;
    }
    const TrendRecorder& recorder = store_->Recorder();
    if (recorder.Stopped()) {
        LabelRecording->setText(QString::fromStdString("Recording stopped: " + recorder.StopReason()));
        SetControlColors(LabelRecording, QColor(), kErrorText);
    } else {
        // Before the first timed Refresh there is no clock value to name the file by, so the
        // system clock stands in.
        const int64_t now = lastNowMs_ > 0 ? lastNowMs_ : QDateTime::currentMSecsSinceEpoch();
        LabelRecording->setText(QString::fromStdString("Recording to " + recorder.FilePathFor(now)));
    }
}

void TrendWindow::ShowReadoutAt(int64_t utcMs) {
    const int slot = CurrentSlot();
    const QString local = QDateTime::fromMSecsSinceEpoch(utcMs).toString("HH:mm:ss");
    // substr throws when the stamp is shorter than 11 characters, so the format of
    // TrendUtcStampText and the offsets here have to change together.
    std::string text = "B/S " + std::to_string(slot + 1) + "  " + local.toStdString() + " (" +
                       TrendUtcStampText(utcMs).substr(11, 12) + " UTC): ";
    // The search is given half of kTrendGapMs as its limit; a null result reads "no sample". The
    // ring is asked only with a store and a valid slot.
    const TrendSample* sample = store_ && slot >= 0 ? store_->Ring(slot).Nearest(utcMs, kTrendGapMs / 2) : nullptr;
    if (!sample) {
        text += "no sample";
    } else {
        float ber = sample->Value(TrendQuantity::Ber);
        // A BER of exactly zero prints as "0", where the format would give 0.000e+00; NaN does not
        // equal zero and becomes "-" in ValueText. Negative bitsync and frame sync states also
        // read "-", while a frame sync of 0 is SEARCH and a positive one LOCK.
        text += "Es/No " + ValueText(sample->Value(TrendQuantity::EsNo), "%.1f") + " dB  BER " +
                (ber == 0 ? std::string("0") : ValueText(ber, "%.3e")) + "  FSP " +
                ValueText(sample->Value(TrendQuantity::FspRate), "%.0f") + " / " +
                ValueText(sample->Value(TrendQuantity::ExpectedFspRate), "%.2f") + "  Offset " +
                ValueText(sample->Value(TrendQuantity::OffsetFrequency), "%.5g") + " Hz  Signal " +
                ValueText(sample->Value(TrendQuantity::SignalVoltage), "%.2f") + " V  B/S " +
                (sample->bitsyncState >= 0 ? StateDisplay(sample->bitsyncState).text : std::string("-")) + "  F/S " +
                (sample->frameSync < 0 ? "-"
                 : sample->frameSync   ? "LOCK"
                                       : "SEARCH");
    }
    LabelReadout->setText(QString::fromStdString(text));
}

std::string TrendWindow::ReadoutText() const { return LabelReadout->text().toStdString(); }

bool TrendWindow::ExportCsv(const std::string& path) const {
    if (!store_) return false;
    // The limits of the last Refresh are used, so the file covers the span the plots show and not
    // the time that has passed since.
    return WriteExport(path, store_->SpanCsv(shownFromMs_, shownToMs_), "Trend export failed: ");
}

bool TrendWindow::ExportPicture(const std::string& path) {
    QWidget* page = TabsBitsync->currentWidget();
    if (!page) return false;
    // The plot may be up to one redraw interval old, so it is brought up to date before it is
    // grabbed.
    Refresh(lastNowMs_, true);
    // The picture is encoded in memory first, so a failed encoding leaves the chosen file
    // untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!page->grab().save(&buffer, "PNG")) {
        LogInfo("Trend picture export failed: " + path, 1);
        return false;
    }
    return WriteExport(path, png.toStdString(), "Trend picture export failed: ");
}

void TrendWindow::ExportCsvClick() {
    std::string chosen;
    if (!RunSaveFileDialog(this, StartDirectory + "/" + kTrendFolderName, "csv", "", chosen)) return;
    // The failure is already logged when a write went wrong; this message tells the operator, and
    // it also appears when there is no store to export.
    if (!ExportCsv(chosen)) ShowMessage(this, "Trends", "The trends could not be written to " + chosen);
}

void TrendWindow::ExportPictureClick() {
    std::string chosen;
    if (!RunSaveFileDialog(this, StartDirectory + "/" + kTrendFolderName, "png", "", chosen)) return;
    if (!ExportPicture(chosen)) ShowMessage(this, "Trends", "The picture could not be written to " + chosen);
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The handler is optional, and calling an empty std::function would throw.
    if (onClosed_) onClosed_();
}
