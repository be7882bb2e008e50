#include "tests/VexLibs/sound/ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>

namespace {

struct Stretch {
    size_t begin = 0;  // first loud sample
    size_t end = 0;    // one past the last loud sample
};

// The loud stretches, quiet gaps up to `bridge` samples joined.
std::vector<Stretch> LoudStretches(const std::vector<float>& samples, double threshold, size_t bridge)
{
    std::vector<Stretch> stretches;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) {
            continue;
        }
        if (!stretches.empty() && i - stretches.back().end <= bridge) {
            stretches.back().end = i + 1;
        } else {
            stretches.push_back({i, i + 1});
        }
    }
    return stretches;
}

// Zero crossings inside [begin, end) as fractional sample positions. A crossing counts once the
// signal has gone from one side of +-hysteresis to the other, so ripple around zero is not a
// crossing; its position is where the signal last passed zero on the way.
std::vector<double> Crossings(const std::vector<float>& samples, const Stretch& stretch, double hysteresis)
{
    std::vector<double> crossings;
    int side = 0;
    double lastZero = static_cast<double>(stretch.begin);
    for (size_t i = stretch.begin; i < stretch.end; ++i) {
        const double x = samples[i];
        if (i > stretch.begin) {
            const double previous = samples[i - 1];
            if ((previous > 0.0 && x <= 0.0) || (previous < 0.0 && x >= 0.0)) {
                lastZero = static_cast<double>(i - 1) + previous / (previous - x);
            }
        }
        const int now = x > hysteresis ? 1 : (x < -hysteresis ? -1 : 0);
        if (now != 0 && side != 0 && now != side) {
            crossings.push_back(lastZero);
        }
        if (now != 0) {
            side = now;
        }
    }
    return crossings;
}

bool Differs(double a, double b, double step) { return std::fabs(a - b) > step * b; }

}  // namespace

std::vector<MeasuredTone> FindTones(const std::vector<float>& samples, int sampleRate,
                                    const ToneAnalysisLimits& limits)
{
    std::vector<MeasuredTone> tones;
    if (sampleRate <= 0) {
        return tones;
    }
    const double msPerSample = 1000.0 / sampleRate;
    const auto bridge = static_cast<size_t>(limits.bridgeMs * sampleRate / 1000.0);
    for (const Stretch& stretch : LoudStretches(samples, limits.threshold, bridge)) {
        const std::vector<double> crossings = Crossings(samples, stretch, limits.threshold / 2.0);
        // Boundaries of the half periods: the stretch's start, each crossing, its end. The first
        // and last half periods may be cut short by the start and end, so only the ones between
        // two crossings set a tone's frequency.
        std::vector<double> bounds;
        bounds.push_back(static_cast<double>(stretch.begin));
        bounds.insert(bounds.end(), crossings.begin(), crossings.end());
        bounds.push_back(static_cast<double>(stretch.end));

        // Runs of whole half periods (bounds index k .. k+1, k = 1 .. crossings - 1) of one spacing.
        struct Run {
            size_t first = 0;  // first half period
            size_t last = 0;   // last half period
            double sum = 0.0;
        };
        std::vector<Run> runs;
        const size_t whole = crossings.size() >= 2 ? crossings.size() - 1 : 0;
        for (size_t k = 1; k <= whole; ++k) {
            const double length = bounds[k + 1] - bounds[k];
            if (!runs.empty()) {
                Run& run = runs.back();
                const double mean = run.sum / static_cast<double>(run.last - run.first + 1);
                // A new tone needs two half periods that agree with each other and not with the
                // run; a single odd one is taken as jitter.
                bool newTone = false;
                if (Differs(length, mean, limits.spacingStep) && k + 1 <= whole) {
                    const double next = bounds[k + 2] - bounds[k + 1];
                    newTone = Differs(next, mean, limits.spacingStep) && !Differs(next, length, limits.spacingStep);
                }
                if (!newTone) {
                    run.last = k;
                    run.sum += length;
                    continue;
                }
            }
            runs.push_back({k, k, length});
        }

        auto peakOf = [&samples](double from, double to) {
            double peak = 0.0;
            const auto first = static_cast<size_t>(std::max(0.0, std::floor(from)));
            const auto last = std::min(samples.size(), static_cast<size_t>(std::ceil(to)));
            for (size_t i = first; i < last; ++i) {
                peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
            }
            return peak;
        };
        if (runs.empty()) {
            // Less than a whole half period between two crossings: a burst.
            const double from = bounds.front();
            const double to = bounds.back();
            tones.push_back({from * msPerSample, (to - from) * msPerSample, 0.0, peakOf(from, to)});
            continue;
        }
        for (size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            // The stretch's cut half periods belong to its first and last tones.
            const double from = r == 0 ? bounds.front() : bounds[run.first];
            const double to = r + 1 == runs.size() ? bounds.back() : bounds[run.last + 1];
            const double halfPeriods = static_cast<double>(run.last - run.first + 1);
            const double frequency = halfPeriods / (2.0 * run.sum / sampleRate);
            tones.push_back({from * msPerSample, (to - from) * msPerSample, frequency, peakOf(from, to)});
        }
    }
    return tones;
}

std::string DescribeTones(const std::vector<MeasuredTone>& tones)
{
    std::ostringstream out;
    for (const MeasuredTone& t : tones) {
        out << "[at " << t.startMs << " ms, " << t.lengthMs << " ms, " << t.frequencyHz << " Hz, peak " << t.peak
            << "] ";
    }
    return out.str();
}
