#pragma once
// The trends of one box: the sample ring of each of its four slots and the box's recording.
// The program hands it the box's entries on every run-loop tick (host) or status record
// (remote); it takes at most one sample per UTC second of each installed slot, puts it in the
// slot's ring and in the recording, and writes the recording out when that is due.
#include "Common/trends/TrendRecorder.h"
#include "Common/trends/TrendRing.h"

#include <array>
#include <cstdint>
#include <string>

class TrendStore {
public:
    // folder: the recording folder; host: the address that names the box's files and lines.
    TrendStore(std::string folder, std::string host);

    // One look at the box. readoutsCurrent[slot]: the link-analysis readouts of the slot are
    // measurements of now (see TrendSampleOf). utcMs: the wall clock; steadyMs: a monotonic clock
    // for the recording's write-out. Slots at or above bitsyncCount are not sampled (a gap).
    void Take(const std::array<bitsyncentrystruct, 4>& entries, int bitsyncCount,
              const std::array<bool, 4>& readoutsCurrent, int64_t utcMs, int64_t steadyMs);

    const TrendRing& Ring(int slot) const { return rings_[Index(slot)]; }
    TrendRecorder& Recorder() { return recorder_; }
    const TrendRecorder& Recorder() const { return recorder_; }
    // Time of the newest sample of any slot; -1 when there is none.
    int64_t NewestMs() const;
    // Bitsync count at the last look.
    int BitsyncCount() const { return bitsyncCount_; }
    // Whether the slot is installed or still has samples to show.
    bool SlotHasTrend(int slot) const { return slot < bitsyncCount_ || !Ring(slot).Empty(); }

    // The trends of every slot between fromMs and toMs as CSV (header first, the recording's
    // columns), in time order: a row per sample of the full-resolution hour, and a row per 10 s
    // bucket beyond it (its start, the mean of each value, the least-locked states).
    std::string SpanCsv(int64_t fromMs, int64_t toMs) const;

private:
    static std::size_t Index(int slot) { return static_cast<std::size_t>(slot & 3); }

    std::array<TrendRing, 4> rings_;
    std::array<int64_t, 4> lastSecond_;
    TrendRecorder recorder_;
    int bitsyncCount_ = 0;
    bool clockStepLogged_ = false;
};
