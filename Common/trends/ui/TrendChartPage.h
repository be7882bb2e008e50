#pragma once
// The plots of one bitsync in the trend window, one above the other on a common time axis:
// Es/No, bit error ratio (logarithmic), FSP rate against the expected rate, offset frequency,
// signal voltage, and the bitsync and frame-sync lock states as coloured bands. Draws what
// TrendPlotData gives it; missing stretches are gaps.
#include "Common/trends/TrendRing.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAreaSeries;
class QLabel;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QAbstractAxis;
class QValueAxis;

class TrendChartPage : public QWidget {
    Q_OBJECT
public:
    TrendChartPage(QWidget* parent, int slot);

    // Draws the ring's samples between fromMs and toMs (UTC milliseconds).
    void Draw(const TrendRing& ring, int64_t fromMs, int64_t toMs);
    // Colours as Windows values 0x00BBGGRR: background, lines, labels and axes.
    void SetColors(uint32_t background, uint32_t data, uint32_t label);
    // Called with the time (UTC ms) under the pointer when it moves over a plot.
    void SetPointerHandler(std::function<void(int64_t)> handler) { onPointer_ = std::move(handler); }

    int Slot() const { return slot_; }
    // The number of line pieces drawn for a plot (0 Es/No .. 4 signal voltage), for tests.
    int DrawnSegments(int plot) const;
    QChartView* PlotView(int plot) const { return views_[static_cast<std::size_t>(plot)]; }
    static constexpr int kPlotCount = 6;  // five value plots and the lock bands

private:
    // One line of a plot drawn as as many series as it has pieces; series are kept and reused.
    struct Line {
        QChart* chart = nullptr;
        QAbstractAxis* xAxis = nullptr;
        QAbstractAxis* yAxis = nullptr;
        std::vector<QLineSeries*> series;
        int used = 0;
        QColor color;
        Qt::PenStyle style = Qt::SolidLine;
    };
    struct Band {
        QAreaSeries* area = nullptr;
        QLineSeries* upper = nullptr;
        QLineSeries* lower = nullptr;
        std::vector<int> states;
    };

    QChart* MakeChart(const QString& title, QAbstractAxis* yAxis, int plot);
    // logFloor: draw the decade logarithm of the values, those below logFloor on it; NaN: as they are.
    void DrawLine(Line& line, const TrendRing& ring, int quantity, int64_t fromMs, int64_t toMs, double logFloor);
    void FitValueAxis(QValueAxis* axis, const std::vector<const Line*>& lines);
    void DrawBands(const TrendRing& ring, int64_t fromMs, int64_t toMs);
    void ApplyLineColors();
    void AlignPlots();

    int slot_;
    std::array<QChartView*, kPlotCount> views_{};
    std::array<QLabel*, kPlotCount> titles_{};
    std::vector<double> alignedScales_;  // the value scales the plots were last lined up for
    std::array<QChart*, kPlotCount> charts_{};
    std::array<QDateTimeAxis*, kPlotCount> timeAxes_{};
    QValueAxis* esNoAxis_ = nullptr;
    QValueAxis* berAxis_ = nullptr;  // decade logarithm of the BER
    QValueAxis* fspAxis_ = nullptr;
    QValueAxis* offsetAxis_ = nullptr;
    QValueAxis* voltageAxis_ = nullptr;
    QAbstractAxis* bandAxis_ = nullptr;
    Line esNo_, ber_, fsp_, expectedFsp_, offset_, voltage_;
    std::vector<Band> bitsyncBands_;
    std::vector<Band> frameBands_;
    std::function<void(int64_t)> onPointer_;
    QColor dataColor_{0, 0, 255};
    QColor labelColor_{0, 0, 0};
};
