#include "Common/trends/ui/TrendChartPage.h"

#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnPanelLook.h"
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendPlotData.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

enum Plot { kEsNoPlot, kBerPlot, kFspPlot, kOffsetPlot, kVoltagePlot, kBandPlot };

// A plot that reports the time under the pointer.
class TrendChartView : public QChartView {
public:
    TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
        setMouseTracking(true);
        setRenderHint(QPainter::Antialiasing, false);
    }
    std::function<void(int64_t)> onPointer;

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        QChartView::mouseMoveEvent(event);
        if (!onPointer || chart()->series().isEmpty()) return;
        const QPointF inChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        if (!chart()->plotArea().contains(inChart)) return;
        onPointer(static_cast<int64_t>(chart()->mapToValue(inChart, chart()->series().first()).x()));
    }
};

QString TimeFormatFor(int64_t spanMs) { return spanMs > 6LL * 60 * 60 * 1000 ? "HH:mm" : "HH:mm:ss"; }

// Band rows of the lock plot: the bitsync state above, the frame sync below.
constexpr double kBitsyncLow = 1.15, kBitsyncHigh = 1.85, kFrameLow = 0.15, kFrameHigh = 0.85;

}  // namespace

TrendChartPage::TrendChartPage(QWidget* parent, int slot) : QWidget(parent), slot_(slot) {
    setObjectName(QString("TrendPage%1").arg(slot + 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    esNoAxis_ = new QValueAxis;
    berAxis_ = new QLogValueAxis;
    berAxis_->setBase(10);
    berAxis_->setLabelFormat("%.0e");
    fspAxis_ = new QValueAxis;
    offsetAxis_ = new QValueAxis;
    voltageAxis_ = new QValueAxis;
    auto* bandAxis = new QCategoryAxis;
    bandAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    bandAxis->append("F/S", 1.0);
    bandAxis->append("B/S", 2.0);
    bandAxis->setRange(0, 2);
    bandAxis_ = bandAxis;

    MakeChart("Es/No (dB)", esNoAxis_, kEsNoPlot);
    MakeChart("BER", berAxis_, kBerPlot);
    MakeChart("FSP rate (per s) and expected rate", fspAxis_, kFspPlot);
    MakeChart("Offset frequency (Hz)", offsetAxis_, kOffsetPlot);
    MakeChart("Signal voltage (V)", voltageAxis_, kVoltagePlot);
    MakeChart("Lock state", bandAxis_, kBandPlot);

    auto lineOf = [this](Line& line, int plot, QAbstractAxis* yAxis, Qt::PenStyle style) {
        line.chart = charts_[static_cast<std::size_t>(plot)];
        line.xAxis = timeAxes_[static_cast<std::size_t>(plot)];
        line.yAxis = yAxis;
        line.style = style;
    };
    lineOf(esNo_, kEsNoPlot, esNoAxis_, Qt::SolidLine);
    lineOf(ber_, kBerPlot, berAxis_, Qt::SolidLine);
    lineOf(fsp_, kFspPlot, fspAxis_, Qt::SolidLine);
    lineOf(expectedFsp_, kFspPlot, fspAxis_, Qt::DashLine);
    lineOf(offset_, kOffsetPlot, offsetAxis_, Qt::SolidLine);
    lineOf(voltage_, kVoltagePlot, voltageAxis_, Qt::SolidLine);

    // One filled band per colour: states that share a colour share a band.
    QChart* bandChart = charts_[kBandPlot];
    auto addBand = [&](std::vector<Band>& bands, const std::vector<int>& states, uint32_t rgb, double low) {
        Band band;
        band.states = states;
        band.upper = new QLineSeries;
        band.lower = new QLineSeries;
        band.area = new QAreaSeries(band.upper, band.lower);
        band.area->setPen(Qt::NoPen);
        band.area->setBrush(RgbToQColor(rgb));
        band.lower->append(0, low);
        bandChart->addSeries(band.area);
        band.area->attachAxis(timeAxes_[kBandPlot]);
        band.area->attachAxis(bandAxis_);
        bands.push_back(band);
    };
    std::map<uint32_t, std::vector<int>> statesByColor;
    for (int state = 0; state < static_cast<int>(gBitsyncStateColor.size()); ++state) {
        statesByColor[gBitsyncStateColor[static_cast<std::size_t>(state)]].push_back(state);
    }
    for (const auto& [rgb, states] : statesByColor) addBand(bitsyncBands_, states, rgb, kBitsyncLow);
    addBand(frameBands_, {1}, 0x00FF00, kFrameLow);  // the F/S lamp's colours
    addBand(frameBands_, {0}, 0x0000FF, kFrameLow);

    for (QChartView* view : views_) layout->addWidget(view, 1);
    ApplyLineColors();
}

QChart* TrendChartPage::MakeChart(const QString& title, QAbstractAxis* yAxis, int plot) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 0, 4, 0));
    chart->setBackgroundRoundness(0);
    QFont small = chart->titleFont();
    small.setPointSize(8);
    chart->setTitleFont(small);

    auto* time = new QDateTimeAxis;
    time->setTickCount(7);
    time->setLabelsFont(small);
    time->setLabelsVisible(plot == kBandPlot);  // the time labels once, under the last plot
    chart->addAxis(time, Qt::AlignBottom);
    yAxis->setLabelsFont(small);
    chart->addAxis(yAxis, Qt::AlignLeft);
    if (auto* values = qobject_cast<QValueAxis*>(yAxis)) {
        values->setTickCount(3);
        values->setLabelFormat("%.4g");
        values->setRange(0, 1);
    }
    if (auto* log = qobject_cast<QLogValueAxis*>(yAxis)) log->setRange(kTrendBerFloor, 1);

    auto* view = new TrendChartView(chart, this);
    view->setObjectName(QString("TrendPlot%1").arg(plot + 1));
    view->setMinimumHeight(plot == kBandPlot ? 90 : 80);
    view->onPointer = [this](int64_t ms) {
        if (onPointer_) onPointer_(ms);
    };
    views_[static_cast<std::size_t>(plot)] = view;
    charts_[static_cast<std::size_t>(plot)] = chart;
    timeAxes_[static_cast<std::size_t>(plot)] = time;
    return chart;
}

void TrendChartPage::Draw(const TrendRing& ring, int64_t fromMs, int64_t toMs) {
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    for (QDateTimeAxis* axis : timeAxes_) {
        axis->setFormat(TimeFormatFor(toMs - fromMs));
        axis->setRange(from, to);
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    DrawLine(esNo_, ring, static_cast<int>(TrendQuantity::EsNo), fromMs, toMs, none);
    DrawLine(ber_, ring, static_cast<int>(TrendQuantity::Ber), fromMs, toMs, kTrendBerFloor);
    DrawLine(fsp_, ring, static_cast<int>(TrendQuantity::FspRate), fromMs, toMs, none);
    DrawLine(expectedFsp_, ring, static_cast<int>(TrendQuantity::ExpectedFspRate), fromMs, toMs, none);
    DrawLine(offset_, ring, static_cast<int>(TrendQuantity::OffsetFrequency), fromMs, toMs, none);
    DrawLine(voltage_, ring, static_cast<int>(TrendQuantity::SignalVoltage), fromMs, toMs, none);
    FitValueAxis(esNoAxis_, {&esNo_});
    FitValueAxis(fspAxis_, {&fsp_, &expectedFsp_});
    FitValueAxis(offsetAxis_, {&offset_});
    FitValueAxis(voltageAxis_, {&voltage_});

    // The BER scale: from the decade below the smallest ratio shown up to 1.
    double smallest = 1;
    for (int i = 0; i < ber_.used; ++i) {
        for (const QPointF& point : ber_.series[static_cast<std::size_t>(i)]->points()) {
            smallest = std::min(smallest, point.y());
        }
    }
    berAxis_->setRange(std::max(kTrendBerFloor, std::pow(10.0, std::floor(std::log10(smallest)) - 1)), 1);

    DrawBands(ring, fromMs, toMs);
}

void TrendChartPage::DrawLine(Line& line, const TrendRing& ring, int quantity, int64_t fromMs, int64_t toMs,
                              double floor) {
    const std::vector<TrendSegment> segments =
        TrendLineSegments(ring, static_cast<TrendQuantity>(quantity), fromMs, toMs);
    while (line.series.size() < segments.size()) {
        auto* series = new QLineSeries;
        line.chart->addSeries(series);
        series->attachAxis(line.xAxis);
        series->attachAxis(line.yAxis);
        QPen pen(line.color);
        pen.setStyle(line.style);
        pen.setWidthF(1.5);
        series->setPen(pen);
        line.series.push_back(series);
    }
    for (std::size_t i = 0; i < line.series.size(); ++i) {
        QList<QPointF> points;
        if (i < segments.size()) {
            points.reserve(static_cast<qsizetype>(segments[i].size()));
            for (const TrendPoint& point : segments[i]) {
                const double value = std::isnan(floor) ? point.value : std::max(point.value, floor);
                points.append(QPointF(static_cast<double>(point.ms), value));
            }
        }
        line.series[i]->replace(points);
    }
    line.used = static_cast<int>(segments.size());
}

void TrendChartPage::FitValueAxis(QValueAxis* axis, const std::vector<const Line*>& lines) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Line* line : lines) {
        for (int i = 0; i < line->used; ++i) {
            for (const QPointF& point : line->series[static_cast<std::size_t>(i)]->points()) {
                low = std::min(low, point.y());
                high = std::max(high, point.y());
            }
        }
    }
    if (!std::isfinite(low)) return;  // nothing measured: the scale stays as it was
    const double margin = std::max((high - low) * 0.1, std::max(std::fabs(high), 1.0) * 0.01);
    axis->setRange(low - margin, high + margin);
}

void TrendChartPage::DrawBands(const TrendRing& ring, int64_t fromMs, int64_t toMs) {
    auto fill = [&](std::vector<Band>& bands, TrendBand which, double low, double high) {
        const std::vector<TrendRun> runs = TrendStateRuns(ring, which, fromMs, toMs);
        for (Band& band : bands) {
            QList<QPointF> upper;
            upper.append(QPointF(static_cast<double>(fromMs), low));
            for (const TrendRun& run : runs) {
                if (std::find(band.states.begin(), band.states.end(), run.state) == band.states.end()) continue;
                const double start = static_cast<double>(std::max(run.fromMs, fromMs));
                const double end = static_cast<double>(std::min(run.toMs, toMs));
                if (end <= start) continue;
                upper.append({QPointF(start, low), QPointF(start, high), QPointF(end, high), QPointF(end, low)});
            }
            upper.append(QPointF(static_cast<double>(toMs), low));
            band.upper->replace(upper);
            band.lower->replace({QPointF(static_cast<double>(fromMs), low), QPointF(static_cast<double>(toMs), low)});
        }
    };
    fill(bitsyncBands_, TrendBand::Bitsync, kBitsyncLow, kBitsyncHigh);
    fill(frameBands_, TrendBand::FrameSync, kFrameLow, kFrameHigh);
}

void TrendChartPage::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    dataColor_ = WinColorToQColor(data);
    labelColor_ = WinColorToQColor(label);
    SetControlColors(this, back, labelColor_);
    for (QChart* chart : charts_) {
        chart->setBackgroundBrush(back);
        chart->setPlotAreaBackgroundVisible(false);
        chart->setTitleBrush(labelColor_);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsColor(labelColor_);
            axis->setLinePenColor(labelColor_);
            QColor grid = labelColor_;
            grid.setAlpha(60);
            axis->setGridLineColor(grid);
        }
    }
    for (QChartView* view : views_) view->setBackgroundBrush(back);
    ApplyLineColors();
}

void TrendChartPage::ApplyLineColors() {
    esNo_.color = ber_.color = fsp_.color = offset_.color = voltage_.color = dataColor_;
    expectedFsp_.color = labelColor_;  // the expected rate in the label colour, dashed
    for (Line* line : {&esNo_, &ber_, &fsp_, &expectedFsp_, &offset_, &voltage_}) {
        for (QLineSeries* series : line->series) {
            QPen pen = series->pen();
            pen.setColor(line->color);
            series->setPen(pen);
        }
    }
}

int TrendChartPage::DrawnSegments(int plot) const {
    switch (plot) {
    case kEsNoPlot: return esNo_.used;
    case kBerPlot: return ber_.used;
    case kFspPlot: return fsp_.used;
    case kOffsetPlot: return offset_.used;
    case kVoltagePlot: return voltage_.used;
    default: return 0;
    }
}
