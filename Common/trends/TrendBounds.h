#pragma once
// Every bound and rule of thumb of the link-quality trends, decided here once: how long samples
// are kept, how many a bitsync may hold, when a pause becomes a gap, how often the recording is
// written out, where it goes.
#include <cstddef>
#include <cstdint>

// Samples are kept for one day, at most one per UTC second per bitsync: every sample of the last
// hour, and beyond it the lowest, highest and mean value of each 10 s (TrendRing.h).
inline constexpr int64_t kTrendKeepMs = 24LL * 60 * 60 * 1000;
inline constexpr int64_t kTrendFullResolutionMs = 60LL * 60 * 1000;
inline constexpr int64_t kTrendBucketMs = 10'000;
// The samples kept at full resolution: an hour of one a second, and the bucket that is being
// filled beyond it.
inline constexpr std::size_t kTrendMaxSamplesPerBitsync = (kTrendFullResolutionMs + kTrendBucketMs) / 1000;

// Two samples further apart than this have a gap between them: the host samples every second,
// so three seconds without one means the samples (or the host) stopped.
inline constexpr int64_t kTrendGapMs = 3000;

// A link-analysis readout is taken into a sample only when the box read it this recently: the
// host reads the readouts of a slot at most every two seconds, and a tick may come late.
inline constexpr double kTrendReadoutsFreshSeconds = 4.0;

// A clock that steps back by at most this much holds the plot until it has caught up again;
// a larger step starts the plot afresh (the recording keeps every sample with its time).
inline constexpr int64_t kTrendClockStepRestartMs = 5LL * 60 * 1000;

// The recording is written out at least this often (a crash loses at most this much).
inline constexpr int64_t kTrendFlushMs = 10'000;
// ... and sooner when this much is waiting.
inline constexpr std::size_t kTrendFlushBytes = 64 * 1024;

// The recording folder beside "ErrorLogs", below StartDirectory.
inline constexpr const char* kTrendFolderName = "Trends";

// A plot never draws more than this many time buckets across its span.
inline constexpr int kTrendPlotBuckets = 400;

// The lowest bit error ratio on the logarithmic scale; a ratio of 0 (no errors counted) is drawn
// on this floor.
inline constexpr double kTrendBerFloor = 1e-10;
