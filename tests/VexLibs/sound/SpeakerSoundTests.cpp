// The speaker as a listener hears it: a sound server of the test's own with a null sink stands
// in for the sound card, the program's own output (as SpeakerOutputSetup chooses it) plays each
// pattern, the sink's monitor is recorded, and the tones found in the recording are compared
// with the pattern's.
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/sound/SpeakerOutputSetup.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/VexLibs/sound/PrivateSoundServer.h"
#include "tests/VexLibs/sound/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

constexpr int kRate = 48000;
constexpr double kTolerance = 0.10;

// The recording's tones, split into the sounds of separate patterns wherever 300 ms are quiet.
std::vector<std::vector<MeasuredTone>> SplitByPattern(const std::vector<MeasuredTone>& tones)
{
    std::vector<std::vector<MeasuredTone>> patterns;
    for (const MeasuredTone& tone : tones) {
        if (patterns.empty() ||
            tone.startMs - (patterns.back().back().startMs + patterns.back().back().lengthMs) > 300.0) {
            patterns.emplace_back();
        }
        patterns.back().push_back(tone);
    }
    return patterns;
}

class SpeakerSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.Ready()) {
            GTEST_SKIP() << "No sound server can be started here: " << server_.Reason();
        }
        // Before the first use of Qt's audio: its connection to the sound server is made once.
        ::setenv("PULSE_SERVER", server_.Address().c_str(), 1);
        vextest::App();
        savedStart_ = StartDirectory;
        folder_.MakeCurrent();
        folder_.MakeFolder("ErrorLogs");
        PlatformConfig config;
        config.Beep = true;
        SetPlatformConfig(config);
    }
    void TearDown() override
    {
        EndErrorLog();
        StartDirectory = savedStart_;
        PlatformConfig quiet;
        quiet.Beep = false;
        SetPlatformConfig(quiet);
    }

    PrivateSoundServer server_;
    vextest::TempDir folder_;
    vextest::TempDir noPcSpeaker_;  // an input device tree without a speaker
    std::string savedStart_;
};

TEST_F(SpeakerSoundTest, EveryPatternIsHeardWholeThroughTheChosenOutput)
{
    SpeakerOutputSetup setup(noPcSpeaker_.Path(), noPcSpeaker_.Path());
    ASSERT_EQ(setup.Description().rfind("generated audio on ", 0), 0u) << setup.Description();
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    EXPECT_NE(vextest::ReadFile(CurrentLogPath()).find("Speaker output: " + setup.Description()), std::string::npos)
        << "the log names the output";

    std::string failure;
    ASSERT_TRUE(server_.StartRecording(failure)) << failure;
    struct Case {
        const char* name;
        std::function<void()> play;
        SpeakerPattern pattern;
        int followOnAt = -1;  // tone that may come after a silence of up to the stream's buffer
    };
    const Case cases[] = {
        {"BeepClick", BeepClick, BeepClickPattern()},
        {"BeepChime", BeepChime, BeepChimePattern()},
        {"BeepTwoTone", BeepTwoTone, BeepTwoTonePattern()},
        {"BeepError", BeepError, BeepErrorPattern()},
        {"BeepAlarm", BeepAlarm, BeepAlarmPattern()},
        // The second is given while the first still sounds (the call returns after the pattern's
        // length, while the sound runs behind by up to the stream's buffer): it follows, and
        // neither is cut.
        {"BeepTwoTone twice", [] { BeepTwoTone(); BeepTwoTone(); }, {{800, 50}, {700, 50}, {800, 50}, {700, 50}}, 2},
    };
    for (const Case& c : cases) {
        c.play();
        // Quiet between the patterns, so the recording shows where each one starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    const std::vector<float> samples = server_.StopRecording(kRate, failure);
    ASSERT_FALSE(samples.empty()) << failure;
    // Once the last pattern has been played the stream stops, leaving the device to others (well
    // before the limit that stops it however the server fares).
    int streams = -1;
    for (int i = 0; i < 25 && streams != 0; ++i) {
        streams = server_.PlayingStreams();
        if (streams != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(streams, 0) << "the speaker's stream still plays after its patterns";

    const std::vector<MeasuredTone> all = FindTones(samples, kRate);
    const std::vector<std::vector<MeasuredTone>> heard = SplitByPattern(all);
    ASSERT_EQ(heard.size(), std::size(cases)) << "one sound per pattern: " << DescribeTones(all);
    for (size_t p = 0; p < std::size(cases); ++p) {
        const Case& c = cases[p];
        SCOPED_TRACE(c.name);
        const std::vector<MeasuredTone>& tones = heard[p];
        std::cout << c.name << ": " << DescribeTones(tones) << "\n";
        if (c.pattern == BeepClickPattern()) {
            // 1 ms of 37 Hz is less than a period: a burst, as the PC speaker's click is.
            ASSERT_EQ(tones.size(), 1u) << DescribeTones(tones);
            EXPECT_EQ(tones[0].frequencyHz, 0.0);
            EXPECT_GE(tones[0].lengthMs, 0.5);
            EXPECT_LE(tones[0].lengthMs, 5.0);
            EXPECT_GT(tones[0].peak, 0.1);
            continue;
        }
        std::vector<SpeakerTone> expected;
        std::vector<int> pauseBefore;  // ms of pause before each expected tone
        int pause = 0;
        for (const SpeakerTone& step : c.pattern) {
            if (step.frequency == 0) {
                pause += step.durationMs;
                continue;
            }
            expected.push_back(step);
            pauseBefore.push_back(pause);
            pause = 0;
        }
        ASSERT_EQ(tones.size(), expected.size()) << DescribeTones(tones);
        for (size_t i = 0; i < tones.size(); ++i) {
            SCOPED_TRACE("tone " + std::to_string(i));
            EXPECT_NEAR(tones[i].frequencyHz, expected[i].frequency, kTolerance * expected[i].frequency);
            EXPECT_NEAR(tones[i].lengthMs, expected[i].durationMs, kTolerance * expected[i].durationMs);
            if (i == 0) {
                continue;
            }
            const double gap = tones[i].startMs - (tones[i - 1].startMs + tones[i - 1].lengthMs);
            if (static_cast<int>(i) == c.followOnAt) {
                EXPECT_GE(gap, -0.1);
                EXPECT_LE(gap, 250.0);
            } else {
                EXPECT_NEAR(gap, pauseBefore[i], kTolerance * std::max(pauseBefore[i], 10));
            }
        }
    }
}

}  // namespace
