/*
 * Finds an input device that can sound tones and plays patterns on it through Linux input events.
 * FindPcSpeakerDevice supplies a path, Open turns it into an object that owns the descriptor, and
 * Play switches the tone on and off with sleeps between. The caller is therefore blocked for the
 * length of the pattern, and the mutex makes patterns from several threads follow one another.
 */
#include "VexLibs/sound/PcSpeakerOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// capabilities/snd: hexadecimal words, the lowest bits last ("6" for a speaker with bell and tone).
bool AdvertisesTone(const std::filesystem::path& capabilities)
{
    std::ifstream in(capabilities);
    std::string word;
    std::string last;
    while (in >> word) {
        last = word;
    }
    // Nothing read, as when the file is missing or cannot be opened, counts as no tone support.
    if (last.empty()) {
        return false;
    }
    unsigned long bits = 0;
    std::istringstream hex(last);
    hex >> std::hex >> bits;
    // SND_TONE is a bit number, so it is shifted into a mask: with bit 2 the mask is 4, and "6"
    // contains it.
    return !hex.fail() && (bits & (1UL << SND_TONE)) != 0;
}

// "event12" -> 12; -1 for other names.
int EventNumber(const std::string& name)
{
    if (name.rfind("event", 0) != 0 || name.size() == 5) {
        return -1;
    }
    int number = 0;
    for (char c : name.substr(5)) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::string FindPcSpeakerDevice(const std::string& sysInputRoot, const std::string& devInputRoot)
{
    std::error_code error;
    std::vector<int> events;
    // With the error code, a root that cannot be opened yields no entries instead of an exception,
    // and the function then returns an empty string.
    for (const auto& entry : std::filesystem::directory_iterator(sysInputRoot, error)) {
        const int number = EventNumber(entry.path().filename().string());
        if (number >= 0) {
            events.push_back(number);
        }
    }
    // Directory order is unspecified; sorting the numbers makes the choice repeatable and puts
    // event2 before event10, which sorting by name would not.
    std::sort(events.begin(), events.end());
    for (int number : events) {
        const std::string name = "event" + std::to_string(number);
        if (AdvertisesTone(std::filesystem::path(sysInputRoot) / name / "device" / "capabilities" / "snd")) {
            return devInputRoot + "/" + name;
        }
    }
    return std::string();
}

std::shared_ptr<PcSpeakerOutput> PcSpeakerOutput::Open(const std::string& devicePath)
{
    if (devicePath.empty()) {
        return nullptr;
    }
    const int fd = ::open(devicePath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    return std::shared_ptr<PcSpeakerOutput>(new PcSpeakerOutput(fd));
}

PcSpeakerOutput::~PcSpeakerOutput()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The tone must be switched off while the descriptor is still open.
    WriteTone(0);
    ::close(fd_);
}

void PcSpeakerOutput::WriteTone(int frequency)
{
    input_event events[2] = {};
    events[0].type = EV_SND;
    events[0].code = SND_TONE;
    events[0].value = frequency;
    // The report event closes the packet that carries the tone; a frequency of 0 means silence.
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    ssize_t written = 0;
    do {
        written = ::write(fd_, events, sizeof events);
    } while (written < 0 && errno == EINTR);
    // A device that refuses the tone leaves the pattern silent; its timing is kept by the caller.
}

void PcSpeakerOutput::Play(const SpeakerPattern& pattern)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (const SpeakerTone& step : pattern) {
        const auto length = std::chrono::milliseconds(std::max(0, step.durationMs));
        if (step.frequency > 0 && step.durationMs > 0) {
            WriteTone(step.frequency);
            std::this_thread::sleep_for(length);
            WriteTone(0);
        } else if (step.frequency > 0) {
            WriteTone(0);  // a tone of no length only makes sure the speaker is quiet
        } else {
            std::this_thread::sleep_for(length);
        }
    }
}
