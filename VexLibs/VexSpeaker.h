#pragma once
// The speaker: the beep patterns both programs use for clicks, warnings and failures. A pattern
// is a list of tones and pauses handed whole to the installed sound output (PC speaker, generated
// audio or the desktop bell, chosen at start-up); the call lasts as long as the pattern, whether
// or not the machine can sound it. "Beep=NO" in Config/Platform.cfg silences every pattern.
#include <memory>
#include <string>
#include <vector>

// One step of a pattern: a tone of `frequency` Hz, or a pause when frequency is 0.
struct SpeakerTone {
    int frequency = 0;
    int durationMs = 0;
    bool operator==(const SpeakerTone&) const = default;
};
using SpeakerPattern = std::vector<SpeakerTone>;

inline constexpr int kLowestSpeakerTone = 37;  // Hz; lower requests sound at this frequency

// The summed length of the steps, in milliseconds.
int PatternLengthMs(const SpeakerPattern& pattern);

// Where the patterns sound. Play may return at once (the sound goes on elsewhere) or take up to
// the pattern's length; it must not take longer. It may be called from any thread.
class SpeakerOutput {
public:
    virtual ~SpeakerOutput() = default;
    virtual void Play(const SpeakerPattern& pattern) = 0;
};

// The output the patterns use; none = silence that keeps the patterns' timing. Tests install a
// recorder here, the programs the real output (SpeakerOutputSetup, VexLibs/sound), named by a
// description that the log's start writes as "Speaker output: <description>" (none when empty).
void SetSpeakerOutput(std::shared_ptr<SpeakerOutput> output, const std::string& description = std::string());
std::shared_ptr<SpeakerOutput> CurrentSpeakerOutput();
std::string SpeakerOutputDescription();

class vexspeakerclass {
public:
    vexspeakerclass();   // sounds a beep of frequency 0 for 0 ms, as the speaker's reset
    ~vexspeakerclass();  // the same on the way out
    vexspeakerclass(const vexspeakerclass&) = delete;
    vexspeakerclass& operator=(const vexspeakerclass&) = delete;

    bool silent = false;
    // One tone; a frequency below 37 Hz sounds at 37 Hz.
    void Beep(int frequency, int durationMs);
    // A whole pattern (tones already at or above the lowest frequency, pauses as 0); blocks the
    // calling thread for the pattern's length. Nothing happens while silent or with "Beep=NO".
    void PlayPattern(const SpeakerPattern& pattern);
};
extern vexspeakerclass* TheSpeaker;  // created by StartErrorLog, or by the first pattern

// The patterns' tones, for the patterns themselves and their tests.
SpeakerPattern BeepClickPattern();
SpeakerPattern BeepChimePattern();
SpeakerPattern BeepTwoTonePattern();
SpeakerPattern BeepErrorPattern();
SpeakerPattern BeepAlarmPattern();

void BeepClick();    // short click: 37 Hz, 1 ms
void BeepChime();    // remote shutdown: 880, 1320, 1760, 2200 Hz, 100 ms each
void BeepTwoTone();  // value prompt: 800 then 700 Hz, 50 ms each
void BeepError();    // failure: 100 Hz 50 ms, 250 Hz 10 ms, pause 100 ms, the pair again
// A new alarm: two short 1250 Hz tones and a longer 1660 Hz one, 70/50/70/50/140 ms: higher than
// every other pattern and the only one with a rhythm of separate beeps rising at the end.
void BeepAlarm();
