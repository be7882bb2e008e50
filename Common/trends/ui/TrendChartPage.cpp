/*
 * Builds six stacked charts on a shared time range and fills them from a trend ring. The
 * constructor makes the charts and axes first, then binds lines and bands to them; the line series
 * themselves are created while drawing, as many as the data has pieces. Each draw sets the time
 * range, replaces the points, fits the value scales to those points and finally lines up the plot
 * areas if a scale has changed. Colours are kept per line, so series created later match the
 * existing ones.
 */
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
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// These values index the chart, view, title and time-axis arrays and are the plot numbers
// DrawnSegments accepts, so their order is also the order on screen.
enum Plot { kEsNoPlot, kBerPlot, kFspPlot, kOffsetPlot, kVoltagePlot, kBandPlot };

// A plot that reports the time under the pointer.
class TrendChartView : public QChartView {
public:
    TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
        // Without tracking, Qt reports moves only while a mouse button is held down.
        setMouseTracking(true);
        setRenderHint(QPainter::Antialiasing, false);
    }
    std::function<void(int64_t)> onPointer;

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        QChartView::mouseMoveEvent(event);
        // The mapping below needs a series to find its axes, so an empty chart reports nothing.
        if (!onPointer || chart()->series().isEmpty()) return;
        // Goes from view to scene to chart coordinates; positions over labels or margins are then
        // dropped, as they stand for no time in the range.
        const QPointF inChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        if (!chart()->plotArea().contains(inChart)) return;
        // The time axis holds milliseconds since the epoch, so the x value is already the UTC
        // time.
        onPointer(static_cast<int64_t>(chart()->mapToValue(inChart, chart()->series().first()).x()));
    }
};

// A span of exactly six hours still shows seconds; only longer ones drop them.
QString TimeFormatFor(int64_t spanMs) { return spanMs > 6LL * 60 * 60 * 1000 ? "HH:mm" : "HH:mm:ss"; }

// Chart margins outside the axes; a plot with narrower value labels gets more on the left.
constexpr int kMarginLeft = 4, kMarginRight = 20;

// Band rows of the lock plot: the bitsync state above, the frame sync below.
constexpr double kBitsyncLow = 1.15, kBitsyncHigh = 1.85, kFrameLow = 0.15, kFrameHigh = 0.85;

}  // namespace

TrendChartPage::TrendChartPage(QWidget* parent, int slot) : QWidget(parent), slot_(slot) {
    setObjectName(QString("TrendPage%1").arg(slot + 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    esNoAxis_ = new QValueAxis;
    // The BER plot draws the decade logarithm of the ratio on a value axis labelled in powers of
    // ten: a logarithmic scale whose labels stay legible in a plot this low.
    berAxis_ = new QValueAxis;
    fspAxis_ = new QValueAxis;
    offsetAxis_ = new QValueAxis;
    voltageAxis_ = new QValueAxis;
    auto* bandAxis = new QCategoryAxis;
    bandAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    // Each number is the upper end of its category: F/S covers 0 to 1 and B/S covers 1 to 2. The
    // band heights leave 0.15 free at both edges of their row, so they must move with these
    // numbers.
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

    // Needs the charts and time axes that MakeChart has just stored. It creates no series;
    // DrawLine adds them when there are pieces to draw.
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
        // An area series does not own its bounding lines: they go with it.
        band.upper->setParent(band.area);
        band.lower->setParent(band.area);
        band.area->setPen(Qt::NoPen);
        band.area->setBrush(RgbToQColor(rgb));
        // A starting point only; DrawBands replaces both bounding lines on every draw.
        band.lower->append(0, low);
        // The area must belong to the chart before axes can be attached to it.
        bandChart->addSeries(band.area);
        band.area->attachAxis(timeAxes_[kBandPlot]);
        band.area->attachAxis(bandAxis_);
        bands.push_back(band);
    };
    // Grouping by colour keeps the number of area series down to the number of distinct colours,
    // and the map makes their order depend on the colour value, not on the state number.
    std::map<uint32_t, std::vector<int>> statesByColor;
    for (int state = 0; state < static_cast<int>(gBitsyncStateColor.size()); ++state) {
        statesByColor[gBitsyncStateColor[static_cast<std::size_t>(state)]].push_back(state);
    }
    for (const auto& [rgb, states] : statesByColor) addBand(bitsyncBands_, states, rgb, kBitsyncLow);
    addBand(frameBands_, {1}, 0x00FF00, kFrameLow);  // the F/S lamp's colours
    addBand(frameBands_, {0}, 0x0000FF, kFrameLow);

    // Titles keep their natural height and the plots, all with stretch 1, share what is left.
    for (int plot = 0; plot < kPlotCount; ++plot) {
        layout->addWidget(titles_[static_cast<std::size_t>(plot)]);
        layout->addWidget(views_[static_cast<std::size_t>(plot)], 1);
    }
    // Gives every line its colour before the first draw creates a pen from it.
    ApplyLineColors();
}

QChart* TrendChartPage::MakeChart(const QString& title, QAbstractAxis* yAxis, int plot) {
    auto* chart = new QChart;
    // The title is a label above the plot: a chart's own title is cut to its plot area.
    auto* label = new QLabel(title, this);
    label->setObjectName(QString("TrendTitle%1").arg(plot + 1));
    label->setContentsMargins(6, 2, 0, 0);
    titles_[static_cast<std::size_t>(plot)] = label;
    chart->legend()->hide();
    chart->setMargins(QMargins(kMarginLeft, 0, kMarginRight, 0));
    chart->setBackgroundRoundness(0);
    QFont small = chart->titleFont();
    small.setPointSize(8);

    auto* time = new QDateTimeAxis;
    time->setTickCount(7);
    time->setLabelsFont(small);
    time->setLabelsVisible(plot == kBandPlot);  // the time labels once, under the last plot
    chart->addAxis(time, Qt::AlignBottom);
    yAxis->setLabelsFont(small);
    chart->addAxis(yAxis, Qt::AlignLeft);
    // The lock bands' category axis is a value axis too: its rows keep their own range.
    auto* values = qobject_cast<QCategoryAxis*>(yAxis) ? nullptr : qobject_cast<QValueAxis*>(yAxis);
    if (values) {
        values->setTickCount(3);
        values->setLabelFormat("%.4g");
        values->setRange(0, 1);
    }
    // Overrides the general settings above. The axis value is an exponent, so -3 is labelled 1e-3
    // and 0 stands for a ratio of 1.
    if (yAxis == berAxis_) {
        berAxis_->setLabelFormat("1e%.0f");
        berAxis_->setRange(std::log10(kTrendBerFloor), 0);
    }

    // The view takes ownership of the chart, and the page owns the view as its parent.
    auto* view = new TrendChartView(chart, this);

    view->setObjectName(QString("TrendPlot%1").arg(plot + 1));
    view->setMinimumHeight(plot == kBandPlot ? 90 : 80);
    // Looks the handler up at each move, so it may be set or replaced after the page is built.
    view->onPointer = [this](int64_t ms) {
        if (onPointer_) onPointer_(ms);
    };
    views_[static_cast<std::size_t>(plot)] = view;
    charts_[static_cast<std::size_t>(plot)] = chart;
    timeAxes_[static_cast<std::size_t>(plot)] = time;
    return chart;
}

void TrendChartPage::AlignPlots() {
    // The charts lay out lazily: lay each out now so its plot area goes with its margins. A
    // chart's "natural" space is what its axes take beside the plot area without the margins.
    std::array<double, kPlotCount> left{}, right{};
    double widestLeft = 0, widestRight = 0;
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        QChart* chart = charts_[i];
        if (chart->layout()) chart->layout()->activate();
        // Taking off the current margin leaves only the space used by the axis. Repeated calls
        // therefore start from the same figures, and the margins do not grow from one call to the
        // next.
        left[i] = chart->plotArea().left() - chart->margins().left();
        right[i] = chart->size().width() - chart->plotArea().right() - chart->margins().right();
        widestLeft = std::max(widestLeft, left[i]);
        widestRight = std::max(widestRight, right[i]);
    }
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        // Pads each chart by what it lacks to the widest one. With axis widths of 40 and 55 the
        // left margins become 19 and 4, and both plot areas start at 59.
        const QMargins margins(kMarginLeft + static_cast<int>(std::lround(widestLeft - left[i])), 0,
                               kMarginRight + static_cast<int>(std::lround(widestRight - right[i])), 0);
        if (charts_[i]->margins() == margins) continue;
        charts_[i]->setMargins(margins);
        if (charts_[i]->layout()) charts_[i]->layout()->activate();
    }
}

void TrendChartPage::Draw(const TrendRing& ring, int64_t fromMs, int64_t toMs) {
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    for (QDateTimeAxis* axis : timeAxes_) {
        axis->setFormat(TimeFormatFor(toMs - fromMs));
        axis->setRange(from, to);
    }
    // NaN tells DrawLine to plot values as they are; only the BER line passes a floor and is drawn
    // as a logarithm.
    const double none = std::numeric_limits<double>::quiet_NaN();
    DrawLine(esNo_, ring, static_cast<int>(TrendQuantity::EsNo), fromMs, toMs, none);
    DrawLine(ber_, ring, static_cast<int>(TrendQuantity::Ber), fromMs, toMs, kTrendBerFloor);
    DrawLine(fsp_, ring, static_cast<int>(TrendQuantity::FspRate), fromMs, toMs, none);
    DrawLine(expectedFsp_, ring, static_cast<int>(TrendQuantity::ExpectedFspRate), fromMs, toMs, none);
    DrawLine(offset_, ring, static_cast<int>(TrendQuantity::OffsetFrequency), fromMs, toMs, none);
    DrawLine(voltage_, ring, static_cast<int>(TrendQuantity::SignalVoltage), fromMs, toMs, none);
    // Fitting reads the points now held by the series, so it has to come after the DrawLine calls.
    // Both FSP lines go into one fit because they share an axis.
    FitValueAxis(esNoAxis_, {&esNo_});
    FitValueAxis(fspAxis_, {&fsp_, &expectedFsp_});
    FitValueAxis(offsetAxis_, {&offset_});
    FitValueAxis(voltageAxis_, {&voltage_});

    // The BER scale: from the decade below the smallest ratio shown up to 1, a label every decade
    // while they fit, every second decade over a wider range.
    double smallest = 0;
    // The points are already logarithms, so a ratio of 1 is 0 and smaller ratios are negative.
    // With no points the minimum stays 0 and the scale shows one decade.
    for (int i = 0; i < ber_.used; ++i) {
        for (const QPointF& point : ber_.series[static_cast<std::size_t>(i)]->points()) {
            smallest = std::min(smallest, point.y());
        }
    }
    // At most three labels fit the plot's height: a label every decade, or every few.
    const int decades = static_cast<int>(std::lround(std::min(-std::log10(kTrendBerFloor), 1 - std::floor(smallest))));
    // Half the decades, rounded up, so at most two steps cover them. If the smallest ratio is
    // 2e-6, its logarithm of about -5.7 rounds down to -6 and gives 7 decades, provided the floor
    // allows that many. The step is then 4, two steps are needed, and the axis runs from -8 to 0
    // with labels at 1e-8, 1e-4 and 1.
    const int step = std::max(1, (decades + 1) / 2);
    const int labelled = (decades + step - 1) / step;
    berAxis_->setRange(-static_cast<double>(labelled * step), 0);
    berAxis_->setTickCount(labelled + 1);

    DrawBands(ring, fromMs, toMs);
    // The value labels, and so the space they take, change only with the value scales.
    std::vector<double> scales;
    for (QValueAxis* axis : {esNoAxis_, berAxis_, fspAxis_, offsetAxis_, voltageAxis_}) {
        scales.insert(scales.end(), {axis->min(), axis->max(), static_cast<double>(axis->tickCount())});
    }
    // The stored scales start empty, so the first draw lines the plots up. Later draws skip the
    // costly layout while all ranges and tick counts stay the same.
    if (scales != alignedScales_) {
        AlignPlots();
        alignedScales_ = std::move(scales);
    }
}

void TrendChartPage::DrawLine(Line& line, const TrendRing& ring, int quantity, int64_t fromMs, int64_t toMs,
                              double floor) {
    // Each segment gets its own series, because a single series would join its points across a
    // gap.
    const std::vector<TrendSegment> segments =
        TrendLineSegments(ring, static_cast<TrendQuantity>(quantity), fromMs, toMs);
    // The pool only grows, up to the largest number of pieces seen so far. As with the bands, a
    // series joins the chart before its axes are attached.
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
    // Runs over the whole pool, not just the segments, so that leftovers are emptied. After a draw
    // with three pieces, a draw with one clears the second and third series, which would otherwise
    // still show old data.
    for (std::size_t i = 0; i < line.series.size(); ++i) {
        QList<QPointF> points;
        if (i < segments.size()) {
            points.reserve(static_cast<qsizetype>(segments[i].size()));
            for (const TrendPoint& point : segments[i]) {
                // Raising the value to the floor first keeps a ratio of 0 drawable, since its
                // logarithm would be minus infinity.
                const double value = std::isnan(floor) ? point.value : std::log10(std::max(point.value, floor));
                points.append(QPointF(static_cast<double>(point.ms), value));
            }
        }
        line.series[i]->replace(points);
    }
    // Readers of the series stop at this count; those beyond it are empty.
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
    // A tenth of the data's range, but at least 1 % of the highest value's size, or 0.01 when that
    // size is below 1. A flat line thus still gets a span above zero, which the logarithm below
    // needs.
    const double margin = std::max((high - low) * 0.1, std::max(std::fabs(high), 1.0) * 0.01);
    // Round steps of 1, 2 or 5 times a power of ten, at most two of them: Qt Charts cuts the
    // labels of a low plot with more to "...".
    const double span = (high - low) + 2 * margin;
    // Starts from the power of ten at or below half the span, as two steps have to cover it.
    // Values from 4 to 9 get a margin of 0.5 and a span of 6, so the step starts at 1.
    double step = std::pow(10.0, std::floor(std::log10(span / 2)));
    // Takes the first factor that covers the padded range in two steps. For 3.5 to 9.5, factor 1
    // needs 7 steps, 2 needs 4 and 5 needs 2, giving an axis from 0 to 10. Factor 10 can fail when
    // the range straddles multiples of the step; 20 then fits, because the span is less than 20
    // times the starting step.
    for (double factor : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        if (std::ceil((high + margin) / (step * factor)) - std::floor((low - margin) / (step * factor)) <= 2) {
            step *= factor;
            break;
        }
    }
    const double from = std::floor((low - margin) / step) * step;
    const double to = std::ceil((high + margin) / step) * step;
    axis->setRange(from, to);
    // One tick more than there are steps puts each label on a multiple of the step. Rounding
    // absorbs floating-point error in the division.
    axis->setTickCount(static_cast<int>(std::lround((to - from) / step)) + 1);
}

void TrendChartPage::DrawBands(const TrendRing& ring, int64_t fromMs, int64_t toMs) {
    // Draws all runs of one band as a single outline that rests on the lower line and rises for
    // each matching run. Where it rests, the area has no height and nothing shows. In a window
    // from 0 to 100, a bitsync run from 20 to 50 goes along 1.15 to 20, up to 1.85, across to 50,
    // down again and on to 100.
    auto fill = [&](std::vector<Band>& bands, TrendBand which, double low, double high) {
        const std::vector<TrendRun> runs = TrendStateRuns(ring, which, fromMs, toMs);
        for (Band& band : bands) {
            QList<QPointF> upper;
            upper.append(QPointF(static_cast<double>(fromMs), low));
            for (const TrendRun& run : runs) {
                // A run whose state belongs to no band is left blank.
                if (std::find(band.states.begin(), band.states.end(), run.state) == band.states.end()) continue;
                // Clips runs that reach beyond the window; one left with no width is skipped.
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

// Stores the line and label colours before ApplyLineColors reads them at the end. The view has its
// own background besides the chart's, so both are set.
void TrendChartPage::SetColors(uint32_t background, uint32_t data, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    dataColor_ = WinColorToQColor(data);
    labelColor_ = WinColorToQColor(label);
    SetControlColors(this, back, labelColor_);
    for (QChart* chart : charts_) {
        chart->setBackgroundBrush(back);
        chart->setPlotAreaBackgroundVisible(false);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsColor(labelColor_);
            axis->setLinePenColor(labelColor_);
            QColor grid = labelColor_;
            // Grid lines use the label colour at 60 of 255 opacity, so they stay fainter than the
            // data.
            grid.setAlpha(60);
            axis->setGridLineColor(grid);
        }
    }
    for (QChartView* view : views_) view->setBackgroundBrush(back);
    for (QLabel* title : titles_) SetControlColors(title, back, labelColor_);
    ApplyLineColors();
}

// Updates the stored colour as well as the existing pens, because DrawLine takes the stored one
// for series it adds later.
void TrendChartPage::ApplyLineColors() {
    esNo_.color = ber_.color = fsp_.color = offset_.color = voltage_.color = dataColor_;
    expectedFsp_.color = labelColor_;  // the expected rate in the label colour, dashed
    for (Line* line : {&esNo_, &ber_, &fsp_, &expectedFsp_, &offset_, &voltage_}) {
        for (QLineSeries* series : line->series) {
            // Changes a copy of the current pen, so the width and the solid or dashed style
            // survive.
            QPen pen = series->pen();
            pen.setColor(line->color);
            series->setPen(pen);
        }
    }
}

// Counts pieces from the last draw, not pooled series. The FSP plot reports its measured line
// without the expected one, and the band plot or an unknown number gives 0.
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
