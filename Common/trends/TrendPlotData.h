#pragma once
// What a plot draws of a ring over a span, without any widget: the lines of a quantity as
// separate segments (a missing value or a pause breaks the line, nothing is drawn across), and
// the lock states as coloured runs. The span is drawn from both tiers of the ring: its samples
// where it has them, and beyond the last hour its 10 s buckets, each drawn as its lowest and
// highest value. A span with more of these than the plot has room for is cut into
// kTrendPlotBuckets plot buckets: each keeps its lowest and highest value (the envelope, so a
// short dip stays visible however old) and its least-locked state; a plot bucket without a
// measured value is a gap.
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
