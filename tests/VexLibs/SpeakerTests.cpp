// The speaker: each pattern's tones and pauses as the sound output receives them, the lowest
// tone, "Beep=NO", the PC speaker device (found in a sysfs tree, written as input events) and the
// generated audio's samples.
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/sound/GeneratedAudioOutput.h"
#include "VexLibs/sound/PcSpeakerOutput.h"
#include "VexLibs/sound/SpeakerOutputSetup.h"
#include "tests/VexLibs/VexTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <linux/input.h>
#include <mutex>
#include <vector>

namespace {

// Keeps each pattern instead of sounding it, and returns at once, so any delay a test measures
// comes from the speaker and not from the output. The tests read patterns without taking the
// mutex, which relies on Play having finished when the beep call returns.
class RecordingOutput : public SpeakerOutput {
public:
    void Play(const SpeakerPattern& pattern) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        patterns.push_back(pattern);
    }
    std::mutex mutex;
    std::vector<SpeakerPattern> patterns;
};

class SpeakerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test environment turns beeping off for the whole program, so these tests have to
        // turn it on first.
        SetBeep(true);
        if (TheSpeaker == nullptr) {
            // The speaker is created before the recorder is installed, because its constructor
            // plays a reset pattern that would otherwise be the first one recorded. It is not
            // deleted in TearDown and serves the later tests too.
            TheSpeaker = new vexspeakerclass();
        }
        SetSpeakerOutput(recorder_);
    }
    void TearDown() override
    {
        SetSpeakerOutput(nullptr);
        SetBeep(false);
    }
    static void SetBeep(bool on)
    {
        // The configuration is replaced as a whole: all settings other than Beep go back to their
        // defaults.
        PlatformConfig config;
        config.Beep = on;
        SetPlatformConfig(config);
    }
    // Shared with the speaker code while installed. The fixture's own reference keeps the recorded
    // patterns readable.
    std::shared_ptr<RecordingOutput> recorder_ = std::make_shared<RecordingOutput>();
};

TEST_F(SpeakerTest, EachPatternSoundsItsTonesAndPauses)
{
    struct Case {
        const char* name;
        std::function<void()> play;
        SpeakerPattern tones;
    };
    // Each pair is a frequency in hertz and a length in milliseconds; a frequency of 0 is a pause.
    // BeepError, for example, is two tones, a pause of 100 ms and the same two tones again.
    const Case cases[] = {
        {"BeepClick", BeepClick, {{37, 1}}},
        {"BeepChime", BeepChime, {{880, 100}, {1320, 100}, {1760, 100}, {2200, 100}}},
        {"BeepTwoTone", BeepTwoTone, {{800, 50}, {700, 50}}},
        {"BeepError", BeepError, {{100, 50}, {250, 10}, {0, 100}, {100, 50}, {250, 10}}},
        {"BeepAlarm", BeepAlarm, {{1250, 70}, {0, 50}, {1250, 70}, {0, 50}, {1660, 140}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->patterns.clear();
        c.play();
        ASSERT_EQ(recorder_->patterns.size(), 1u) << "a pattern reaches the output whole";
        EXPECT_EQ(recorder_->patterns[0], c.tones);
    }
}

TEST_F(SpeakerTest, ToneBelowTheLowestSoundsAtTheLowest)
{
    // Anything under 37 Hz is raised to 37, zero and negative values included. So 0 given to Beep
    // is a tone, although 0 inside a pattern is a pause.
    const int asked[] = {0, -5, 10, 36, 37, 38, 1000};
    const int sounded[] = {37, 37, 37, 37, 37, 38, 1000};
    for (size_t i = 0; i < std::size(asked); ++i) {
        recorder_->patterns.clear();
        TheSpeaker->Beep(asked[i], 2);
        ASSERT_EQ(recorder_->patterns.size(), 1u);
        EXPECT_EQ(recorder_->patterns[0], (SpeakerPattern{{sounded[i], 2}})) << asked[i] << " Hz";
    }
}

TEST_F(SpeakerTest, BeepNoAndTheSilentFlagSilenceEveryPattern)
{
    SetBeep(false);
    BeepClick();
    BeepChime();
    BeepTwoTone();
    BeepError();
    BeepAlarm();
    TheSpeaker->Beep(440, 5);
    EXPECT_TRUE(recorder_->patterns.empty());

    SetBeep(true);
    vexspeakerclass quiet;
    // Constructing quiet with beeping on plays its reset pattern, which has to be cleared before
    // the flag is tested. The flag belongs to the one object, so Beep stays on in the
    // configuration here.
    recorder_->patterns.clear();
    quiet.silent = true;
    quiet.Beep(440, 5);
    quiet.PlayPattern(SpeakerPattern{{440, 5}});
    EXPECT_TRUE(recorder_->patterns.empty());
}

TEST_F(SpeakerTest, CreatingAndEndingTheSpeakerResetsIt)
{
    // The constructor and the destructor each play one tone of no length, which makes two
    // patterns. Code that counts patterns has to allow for them whenever a speaker is created or
    // ended.
    auto* speaker = new vexspeakerclass();
    delete speaker;
    ASSERT_EQ(recorder_->patterns.size(), 2u);
    EXPECT_EQ(recorder_->patterns[0], (SpeakerPattern{{37, 0}}));
    EXPECT_EQ(recorder_->patterns[1], (SpeakerPattern{{37, 0}}));
}

TEST_F(SpeakerTest, APatternHoldsItsCallerForItsLengthWhenTheOutputReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    BeepError();
    // The parts of BeepError add up to 50 + 10 + 100 + 50 + 10 = 220 ms. The recorder takes no
    // time, so the speaker itself has to wait. Just the lower bound is checked, since a sleep may
    // overrun on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(220));
}

// ---------------------------------------------------------------------------------------------
// PC speaker device

void WriteCapabilities(const vextest::TempDir& sys, const std::string& event, const std::string& snd)
{
    // Builds the part of the sysfs layout that the search reads: <event>/device/capabilities/snd,
    // with the mask as text and a line end as the kernel writes it.
    std::filesystem::create_directories(sys.File(event + "/device/capabilities"));
    vextest::WriteFile(sys.File(event + "/device/capabilities/snd"), snd + "\n");
}

TEST(PcSpeakerDevice, FoundByItsToneCapability)
{
    // The mask is hexadecimal with one bit for each sound code: SND_BELL is bit 1 (value 2) and
    // SND_TONE is bit 2 (value 4). "6" therefore has both, while "2" lacks the tone that patterns
    // need.
    vextest::TempDir sys;
    WriteCapabilities(sys, "event0", "0");    // a keyboard: no sound
    WriteCapabilities(sys, "event2", "2");    // bell only
    std::filesystem::create_directories(sys.File("event3/device"));  // no capabilities at all
    // Created before event10, so that the order of creation cannot be what makes event10 win.
    WriteCapabilities(sys, "event11", "6");   // bell and tone, but a later device
    WriteCapabilities(sys, "event10", "6");   // bell and tone
    // This entry and the next have the right mask but the wrong name: one lacks the "event"
    // prefix, the other has no number after it.
    WriteCapabilities(sys, "input10", "6");   // not an event device
    WriteCapabilities(sys, "eventx", "6");
    EXPECT_EQ(FindPcSpeakerDevice(sys.Path(), "/dev/input"), "/dev/input/event10");

    vextest::TempDir none;
    // A mask may be written as several words; with no bit set in either there is no device, and
    // the result is an empty string.
    WriteCapabilities(none, "event0", "0 0");
    EXPECT_EQ(FindPcSpeakerDevice(none.Path(), "/dev/input"), "");
    EXPECT_EQ(FindPcSpeakerDevice(none.File("missing"), "/dev/input"), "");
}

// An input_event without its timestamp, which differs from run to run, so that whole lists of
// events can be compared.
struct WrittenEvent {
    int type, code, value;
    bool operator==(const WrittenEvent&) const = default;
};

std::vector<WrittenEvent> ReadEvents(const std::string& path)
{
    const std::string bytes = vextest::ReadFile(path);
    std::vector<WrittenEvent> events;
    // The file is a plain sequence of input_event records. An incomplete record at the end would
    // be left out.
    for (size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event event{};
        // Copied rather than cast, because the string's bytes need not be aligned for an
        // input_event.
        std::memcpy(&event, bytes.data() + at, sizeof event);
        if (event.type == EV_SND) {
            events.push_back({event.type, event.code, event.value});
        } else {
            // Synchronising events are checked here and then dropped, so the expected lists name
            // sound events alone.
            EXPECT_EQ(event.type, EV_SYN);
        }
    }
    return events;
}

TEST(PcSpeakerDevice, PlaysEachToneThenSilenceAndKeepsThePause)
{
    vextest::TempDir dir;
    const std::string device = dir.File("event5");
    // An ordinary file takes the place of the device and collects what is written. It has to exist
    // beforehand, since Open gives a null pointer for a missing path instead of creating it.
    vextest::WriteFile(device, "");
    EXPECT_EQ(PcSpeakerOutput::Open(dir.File("missing")), nullptr);
    {
        // The inner block ends the speaker before the file is read, because closing it writes one
        // more event that the expected list includes.
        std::shared_ptr<PcSpeakerOutput> speaker = PcSpeakerOutput::Open(device);
        ASSERT_NE(speaker, nullptr);
        const auto start = std::chrono::steady_clock::now();
        speaker->Play({{100, 50}, {250, 10}, {0, 100}, {37, 0}});
        // 50 + 10 + 100 ms; the tone of no length adds nothing.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(160));
    }
    // Each real tone gives two events, its frequency and then 0. The pause writes none, as the
    // speaker is already quiet. With one event for the tone of no length and one for closing, that
    // makes 2 + 2 + 1 + 1 = 6.
    const std::vector<WrittenEvent> expected = {
        {EV_SND, SND_TONE, 100}, {EV_SND, SND_TONE, 0}, {EV_SND, SND_TONE, 250}, {EV_SND, SND_TONE, 0},
        {EV_SND, SND_TONE, 0},  // the tone of no length only quiets the speaker
        {EV_SND, SND_TONE, 0},  // closing leaves it quiet
    };
    EXPECT_EQ(ReadEvents(device), expected);
}

// ---------------------------------------------------------------------------------------------
// The output chosen at start and the log line that names it (generated audio and the desktop
// bell need a sound server: tests/VexLibs/sound)

TEST(SpeakerOutputChoice, TheChosenOutputIsNamedInTheLog)
{
    vextest::TempDir dir;
    dir.MakeCurrent();
    dir.MakeFolder("ErrorLogs");
    dir.MakeFolder("dev");
    // The sysfs entry and the device file are matched by their common name, event4, so both have
    // to be present for the PC speaker to be chosen.
    WriteCapabilities(dir, "sys/event4", "6");
    vextest::WriteFile(dir.File("dev/event4"), "");
    // StartDirectory is global and outlives this test, so its value is kept here and put back at
    // the end.
    const std::string savedStart = StartDirectory;
    struct Case {
        bool beep;
        std::string description;
        bool sounds;  // a pattern reaches the device
    };
    for (const Case& c : {Case{true, "PC speaker " + dir.File("dev/event4"), true},
                          Case{false, "silenced by Beep=NO", false}}) {
        SCOPED_TRACE(c.description);
        // Emptied for each case, or the events of the first would be counted in the second, which
        // expects none.
        vextest::WriteFile(dir.File("dev/event4"), "");
        PlatformConfig config;
        config.Beep = c.beep;
        // Beep has to be set before the setup is built, since the output is chosen during its
        // construction.
        SetPlatformConfig(config);
        {
            SpeakerOutputSetup setup(dir.File("sys"), dir.File("dev"));
            EXPECT_EQ(setup.Description(), c.description);
            EXPECT_EQ(SpeakerOutputDescription(), c.description);
            EXPECT_EQ(CurrentSpeakerOutput() != nullptr, c.sounds);
            StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
            // The log is read while it is still open, so the line must already have been written
            // to the file.
            const std::string log = vextest::ReadFile(CurrentLogPath());
            EXPECT_NE(log.find("Speaker output: " + c.description), std::string::npos) << log;
            BeepTwoTone();
            EndErrorLog();
        }
        // The setup owns the choice: when it goes out of scope, the output and its description are
        // both withdrawn.
        EXPECT_EQ(CurrentSpeakerOutput(), nullptr) << "the patterns go silent with the setup";
        EXPECT_EQ(SpeakerOutputDescription(), "");
        EXPECT_EQ(ReadEvents(dir.File("dev/event4")).empty(), !c.sounds);
    }
    StartDirectory = savedStart;
    // Back to silence, as the test environment had it, so that later tests do not sleep through
    // patterns.
    PlatformConfig quiet;
    quiet.Beep = false;
    SetPlatformConfig(quiet);
}

// ---------------------------------------------------------------------------------------------
// Generated audio

// Runs of one sign in the samples of one channel [from, to) frames: a square wave of f Hz over
// d ms makes 2 * f * d / 1000 of them.
int SignRuns(const std::vector<double>& levels, size_t from, size_t to)
{
    int runs = 0;
    int previous = 0;
    for (size_t i = from; i < to; ++i) {
        // A zero sample ends a run without starting one, so two positive stretches with a zero
        // between them count as two. Each call starts with no sign, so a run cut by the start of a
        // range is counted there again.
        const int sign = levels[i] > 0 ? 1 : (levels[i] < 0 ? -1 : 0);
        if (sign != 0 && sign != previous) {
            ++runs;
        }
        previous = sign;
    }
    return runs;
}

TEST(GeneratedAudio, TheErrorPatternAsSquareWavesAndSilence)
{
    struct Case {
        QAudioFormat::SampleFormat sampleFormat;
        int channels;
    };
    for (const Case& c : {Case{QAudioFormat::Int16, 1}, Case{QAudioFormat::Float, 2}, Case{QAudioFormat::UInt8, 1},
                          Case{QAudioFormat::Int32, 2}}) {
        SCOPED_TRACE(std::to_string(c.sampleFormat) + " x" + std::to_string(c.channels));
        QAudioFormat format;
        // 8000 frames a second are 8 for each millisecond, so the pattern's 220 ms give 1760
        // frames. Its parts end at frames 400, 480, 1280, 1680 and 1760, the bounds used below.
        format.setSampleRate(8000);
        format.setChannelCount(c.channels);
        format.setSampleFormat(c.sampleFormat);
        const QByteArray samples = RenderTonePattern({{100, 50}, {250, 10}, {0, 100}, {100, 50}, {250, 10}}, format);
        const int frames = 220 * 8;
        ASSERT_EQ(samples.size(), frames * format.bytesPerFrame());

        std::vector<double> first;  // channel 0 as -1..1
        for (int frame = 0; frame < frames; ++frame) {
            const char* at = samples.constData() + frame * format.bytesPerFrame();
            for (int channel = 1; channel < c.channels; ++channel) {
                // Further channels must repeat channel 0 byte for byte, which is why the sign and
                // silence checks need only the first.
                EXPECT_EQ(std::memcmp(at, at + channel * format.bytesPerSample(), format.bytesPerSample()), 0);
            }
            // Converting to one common scale lets the same checks serve integer, unsigned and
            // floating-point samples.
            first.push_back(static_cast<double>(format.normalizedSampleValue(at)));
        }
        EXPECT_EQ(SignRuns(first, 0, 400), 10);        // 100 Hz for 50 ms
        EXPECT_EQ(SignRuns(first, 400, 480), 5);       // 250 Hz for 10 ms
        for (size_t i = 480; i < 1280; ++i) {          // the 100 ms pause
            // The tolerance leaves room for the conversion from the sample format. ASSERT stops at
            // the first bad frame instead of reporting hundreds.
            ASSERT_NEAR(first[i], 0.0, 0.01) << "frame " << i;
        }
        EXPECT_EQ(SignRuns(first, 1280, 1680), 10);
        EXPECT_EQ(SignRuns(first, 1680, 1760), 5);
    }
    EXPECT_TRUE(RenderTonePattern({{440, 10}}, QAudioFormat()).isEmpty()) << "no usable format, no samples";
}

TEST(GeneratedAudio, TheStreamGivesThePatternsThenSilenceUntilDrained)
{
    QAudioFormat format;
    // At 1000 frames a second with two one-byte channels, a frame is 2 bytes and lasts 1 ms. The 8
    // ms tone is therefore 16 bytes.
    format.setSampleRate(1000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::UInt8);  // silence is 0x80, not 0
    const QByteArray tone = RenderTonePattern({{250, 8}}, format);
    ASSERT_EQ(tone.size(), 16);
    // One frame of silence, so repeated(3) below stands for 6 bytes.
    const QByteArray silence(2, '\x80');

    // The second argument is how many bytes of silence must be read after the last pattern before
    // the stream counts as drained.
    ToneStream stream(format, 10);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stream.atEnd()) << "a sink reading it never meets an end";
    stream.Append(tone);
    stream.Append(tone);
    // Nine bytes are asked for, but the read is cut to four frames, 8 bytes. A split frame would
    // shift the channels for the rest of the stream.
    EXPECT_EQ(stream.read(9), tone.left(8)) << "whole frames only";
    // The 30 bytes are the 8 left of the first tone, the 16 of the second and 6 of silence.
    EXPECT_EQ(stream.read(30), tone.mid(8) + tone + silence.repeated(3));
    EXPECT_FALSE(stream.Drained()) << "6 bytes of silence so far";
    // These 4 bytes bring the silence to 10, the amount given to the constructor, so the stream is
    // now drained.
    EXPECT_EQ(stream.read(4), silence.repeated(2));
    EXPECT_TRUE(stream.Drained());

    stream.Append(tone);  // a pattern after the drain starts it over
    EXPECT_FALSE(stream.Drained());
    EXPECT_EQ(stream.read(20), tone + silence.repeated(2));
    EXPECT_FALSE(stream.Drained());
    stream.Clear();
    // One byte is less than a frame, so nothing is returned, not even silence.
    EXPECT_EQ(stream.read(1), QByteArray());
    EXPECT_EQ(stream.read(4), silence.repeated(2));
    EXPECT_FALSE(stream.Drained()) << "cleared: silence is counted afresh";
}

}  // namespace
