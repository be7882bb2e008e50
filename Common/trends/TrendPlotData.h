#pragma once
// What a plot draws of a ring over a span, without any widget: the lines of a quantity as
// separate segments (a missing value or a pause breaks the line, nothing is drawn across), and
// the lock states as coloured runs. A span with more samples than the plot has room for is cut
// into kTrendPlotBuckets buckets: each bucket keeps its lowest and highest value (so a short dip
// stays visible) and its least-locked state; a bucket without a measured value is a gap.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendRing.h"

#include <cstdint>
#include <vector>

struct TrendPoint {
    int64_t ms = 0;
    double value = 0;
};
using TrendSegment = std::vector<TrendPoint>;

// The lines of the quantity between fromMs and toMs.
std::vector<TrendSegment> TrendLineSegments(const TrendRing& ring, TrendQuantity quantity, int64_t fromMs, int64_t toMs,
                                            int buckets = kTrendPlotBuckets);

// A run of one lock state from fromMs to toMs. For the bitsync band the state is the
// bitsyncstate (0..6); for the frame-sync band 1 = locked, 0 = searching.
struct TrendRun {
    int64_t fromMs = 0;
    int64_t toMs = 0;
    int state = 0;
};
enum class TrendBand { Bitsync, FrameSync };
std::vector<TrendRun> TrendStateRuns(const TrendRing& ring, TrendBand band, int64_t fromMs, int64_t toMs,
                                     int buckets = kTrendPlotBuckets);

// How locked a bitsync state is, 0 = fully locked; the larger, the worse.
int TrendStateBadness(int state);
