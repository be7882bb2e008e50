#pragma once
// Finds the tones in recorded samples, so a test can say what a listener would have heard: the
// stretches where the signal stands above a threshold, and within each stretch the runs of zero
// crossings of one spacing, each run a tone of its own (a square wave that changes frequency
// without a pause is two tones).
#include <string>
#include <vector>

struct MeasuredTone {
    double startMs = 0.0;
    double lengthMs = 0.0;
    double frequencyHz = 0.0;  // 0: a burst too short for a whole period (a click)
    double peak = 0.0;         // largest magnitude in the tone
};

struct ToneAnalysisLimits {
    double threshold = 0.05;    // of full scale: quieter samples count as silence
    double bridgeMs = 2.0;      // a quieter gap up to this long (a crossing) does not end a stretch
    double spacingStep = 0.06;  // crossings whose spacing differs by more than this share start a new tone
};

// samples: one channel, full scale -1..1. The tones come in the order they sound.
std::vector<MeasuredTone> FindTones(const std::vector<float>& samples, int sampleRate,
                                    const ToneAnalysisLimits& limits = {});

// The tones as one line for a failure message: start, length, frequency and peak of each.
std::string DescribeTones(const std::vector<MeasuredTone>& tones);
