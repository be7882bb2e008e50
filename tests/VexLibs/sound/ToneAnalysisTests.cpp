// The tone measurement the speaker's sound test relies on, over synthetic recordings whose tones
// are known: square waves as the speaker renders them, sines with noise, a click, silence.
#include "tests/VexLibs/sound/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns lists of pieces into samples with a known answer, hands them to FindTones and compares the
// start, length, frequency and peak that come back with the expected ones. Synthesize lays the
// pieces down, AddNoise disturbs the result for the cases that ask for it, and the expected times
// follow from the lengths of the pieces before each tone. A second test feeds input that has no
// tones to give.
enum class Shape { Square, Sine };

struct Piece {
    double frequency;  // 0 = silence
    double ms;
};

// The pieces one after the other at `level`; each tone starts at phase 0 (a square wave high).
std::vector<float> Synthesize(const std::vector<Piece>& pieces, int rate, Shape shape, double level = 0.3)
{
    std::vector<float> samples;
    for (const Piece& piece : pieces) {
        // Each piece is rounded to whole frames on its own: 30.3 ms at 48000 per second is 1454.4,
        // so 1454 frames.
        const auto frames = static_cast<long>(std::lround(piece.ms * rate / 1000.0));
        for (long i = 0; i < frames; ++i) {
            double x = 0.0;
            if (piece.frequency > 0) {
                // fmod keeps the phase from 0 up to, but not including, 1: a 1000 Hz square at
                // 48000 turns low at frame 24, where the phase reaches 0.5.
                const double phase = std::fmod(static_cast<double>(i) * piece.frequency / rate, 1.0);
                x = shape == Shape::Square ? (phase < 0.5 ? level : -level)
                                           : level * std::sin(2.0 * std::numbers::pi * phase);
            }
            samples.push_back(static_cast<float>(x));
        }
    }
    return samples;
}

// Deterministic noise of the given amplitude (a small linear congruential generator).
void AddNoise(std::vector<float>& samples, double amplitude)
{
    unsigned state = 12345;
    for (float& x : samples) {
        state = state * 1103515245u + 12345u;
        // The remainder runs from 0 to 2000, so what is added lies between minus and plus the
        // amplitude.
        x += static_cast<float>(amplitude * ((state >> 16) % 2001 / 1000.0 - 1.0));
    }
}

TEST(ToneAnalysis, FindsEachToneWithItsStartLengthAndFrequency)
{
    struct Expected {
        double startMs, lengthMs, frequencyHz;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        int rate;
        Shape shape;
        double noise;
        std::vector<Expected> tones;
    };
    // The 10 ms dropout outlasts the default 2 ms bridge and splits the tone. Going from 800 to
    // 700 Hz widens the crossings by about 14 percent, past the 6 percent step. The click, 1 ms of
    // a 37 Hz square, ends before its first crossing.
    const Case cases[] = {
        {"four tones without a pause", {{0, 20}, {880, 100}, {1320, 100}, {1760, 100}, {2200, 100}, {0, 20}}, 48000,
         Shape::Square, 0.0, {{20, 100, 880}, {120, 100, 1320}, {220, 100, 1760}, {320, 100, 2200}}},
        {"two tones an eighth apart", {{800, 50}, {700, 50}}, 48000, Shape::Square, 0.0, {{0, 50, 800}, {50, 50, 700}}},
        {"pairs around a pause",
         {{0, 5}, {100, 50}, {250, 10}, {0, 100}, {100, 50}, {250, 10}},
         48000,
         Shape::Square,
         0.0,
         {{5, 50, 100}, {55, 10, 250}, {165, 50, 100}, {215, 10, 250}}},
        {"another rate", {{880, 100}, {1320, 100}}, 44100, Shape::Square, 0.0, {{0, 100, 880}, {100, 100, 1320}}},
        {"a sine in noise, cut mid-period", {{0, 10}, {440, 30.3}, {0, 10}}, 48000, Shape::Sine, 0.01,
         {{10, 30.3, 440}}},
        {"a dropout inside a tone", {{1000, 40}, {0, 10}, {1000, 40}}, 48000, Shape::Square, 0.0,
         {{0, 40, 1000}, {50, 40, 1000}}},
        {"a click", {{0, 10}, {37, 1}, {0, 10}}, 48000, Shape::Square, 0.0, {{10, 1, 0}}},
        {"silence and noise below the threshold", {{0, 50}}, 48000, Shape::Square, 0.02, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = Synthesize(c.pieces, c.rate, c.shape);
        if (c.noise > 0) {
            AddNoise(samples, c.noise);
        }
        const std::vector<MeasuredTone> tones = FindTones(samples, c.rate);
        // Fatal, because the loop below indexes both lists by i.
        ASSERT_EQ(tones.size(), c.tones.size()) << DescribeTones(tones);
        for (size_t i = 0; i < tones.size(); ++i) {
            SCOPED_TRACE("tone " + std::to_string(i));
            const double sample = 1000.0 / c.rate;
            // Edges within a sample or so (a sine is quiet for a moment around its ends).
            const double edge = c.shape == Shape::Sine ? 0.2 : 2 * sample;
            EXPECT_NEAR(tones[i].startMs, c.tones[i].startMs, edge);
            // A length carries the error of both its ends, hence twice the edge.
            EXPECT_NEAR(tones[i].lengthMs, c.tones[i].lengthMs, 2 * edge);
            // For the click the tolerance is 1 percent of 0, so its frequency must be exactly 0.
            EXPECT_NEAR(tones[i].frequencyHz, c.tones[i].frequencyHz, 0.01 * c.tones[i].frequencyHz);
            EXPECT_NEAR(tones[i].peak, 0.3, c.noise + 0.001);
        }
    }
}

TEST(ToneAnalysis, NothingToMeasure)
{
    EXPECT_TRUE(FindTones({}, 48000).empty());
    // These samples are far above the threshold, so the empty result comes from the rate alone:
    // without one, a frame count gives no time.
    EXPECT_TRUE(FindTones({0.5f, -0.5f, 0.5f, -0.5f}, 0).empty()) << "no rate, no tones";
}

}  // namespace
