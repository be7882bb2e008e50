#pragma once
// Minutes of link-quality history for the screenshots of the trend window: the host's trends are
// given what four bitsyncs would have shown over the last minutes (one FSP card, three on BER
// tests, a fade, a signal lost for a while and a pause of the status records), so the pictures
// show every plot with lines, gaps and lock bands without running the cards that long.
#include <cstdint>

class BoxTrends;

// Feeds one sample a second ending a second before nowUtcMs; call before the host's first tick.
void FeedTrendHistory(BoxTrends& trends, int minutes, int64_t nowUtcMs);
