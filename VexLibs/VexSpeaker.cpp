#include "VexLibs/VexSpeaker.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexWait.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

vexspeakerclass* TheSpeaker = nullptr;

namespace {

std::mutex gOutputMutex;
std::shared_ptr<SpeakerOutput> gOutput;
std::string gDescription;

vexspeakerclass& Speaker()
{
    if (TheSpeaker == nullptr) {
        TheSpeaker = new vexspeakerclass();
    }
    return *TheSpeaker;
}

}  // namespace

int PatternLengthMs(const SpeakerPattern& pattern)
{
    int length = 0;
    for (const SpeakerTone& step : pattern) {
        length += step.durationMs > 0 ? step.durationMs : 0;
    }
    return length;
}

void SetSpeakerOutput(std::shared_ptr<SpeakerOutput> output, const std::string& description)
{
    std::shared_ptr<SpeakerOutput> previous;
    {
        std::lock_guard<std::mutex> guard(gOutputMutex);
        previous = std::exchange(gOutput, std::move(output));
        gDescription = description;
    }
    // The previous output goes outside the lock: ending generated audio waits for its worker.
}

std::shared_ptr<SpeakerOutput> CurrentSpeakerOutput()
{
    std::lock_guard<std::mutex> guard(gOutputMutex);
    return gOutput;
}

std::string SpeakerOutputDescription()
{
    std::lock_guard<std::mutex> guard(gOutputMutex);
    return gDescription;
}

vexspeakerclass::vexspeakerclass()
{
    Beep(0, 0);
}

vexspeakerclass::~vexspeakerclass()
{
    Beep(0, 0);
}

void vexspeakerclass::Beep(int frequency, int durationMs)
{
    PlayPattern({{frequency < kLowestSpeakerTone ? kLowestSpeakerTone : frequency, durationMs}});
}

void vexspeakerclass::PlayPattern(const SpeakerPattern& pattern)
{
    if (silent || !ThePlatformConfig().Beep) {
        return;
    }
    // The caller is held for the pattern's length from its start: an output that plays on its own
    // thread returns at once and the rest is waited here; one that plays in Play has used it up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatternLengthMs(pattern));
    if (std::shared_ptr<SpeakerOutput> output = CurrentSpeakerOutput()) {
        output->Play(pattern);
    }
    // Through SleepMs, so that the wait pulse (the host's status records) runs meanwhile.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    SleepMs(static_cast<int>(left.count()));
}

SpeakerPattern BeepClickPattern()
{
    return {{37, 1}};
}

SpeakerPattern BeepChimePattern()
{
    return {{880, 100}, {1320, 100}, {1760, 100}, {2200, 100}};
}

SpeakerPattern BeepTwoTonePattern()
{
    return {{800, 50}, {700, 50}};
}

SpeakerPattern BeepErrorPattern()
{
    return {{100, 50}, {250, 10}, {0, 100}, {100, 50}, {250, 10}};
}

SpeakerPattern BeepAlarmPattern()
{
    return {{1250, 70}, {0, 50}, {1250, 70}, {0, 50}, {1660, 140}};
}

void BeepClick()
{
    Speaker().PlayPattern(BeepClickPattern());
}

void BeepChime()
{
    Speaker().PlayPattern(BeepChimePattern());
}

void BeepTwoTone()
{
    Speaker().PlayPattern(BeepTwoTonePattern());
}

void BeepError()
{
    Speaker().PlayPattern(BeepErrorPattern());
}

void BeepAlarm()
{
    Speaker().PlayPattern(BeepAlarmPattern());
}
