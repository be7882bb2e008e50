#pragma once
// The PC speaker as the speaker's sound output: the kernel's input device that takes tones
// (EV_SND / SND_TONE, the pcspkr driver), written one tone at a time.
#include "VexLibs/VexSpeaker.h"

#include <memory>
#include <mutex>
#include <string>

// The first event device under devInputRoot whose capabilities under sysInputRoot
// (eventN/device/capabilities/snd) include tones; empty when there is none. Whether it can be
// written is for PcSpeakerOutput::Open to find out.
std::string FindPcSpeakerDevice(const std::string& sysInputRoot = "/sys/class/input",
                                const std::string& devInputRoot = "/dev/input");

class PcSpeakerOutput : public SpeakerOutput {
public:
    // Null when the device cannot be opened for writing.
    static std::shared_ptr<PcSpeakerOutput> Open(const std::string& devicePath);
    ~PcSpeakerOutput() override;  // silences the speaker and closes the device
    PcSpeakerOutput(const PcSpeakerOutput&) = delete;
    PcSpeakerOutput& operator=(const PcSpeakerOutput&) = delete;

    // Sounds the pattern step by step and returns when it has ended; patterns from several
    // threads take turns.
    void Play(const SpeakerPattern& pattern) override;

private:
    explicit PcSpeakerOutput(int fd) : fd_(fd) {}
    void WriteTone(int frequency);  // 0 = silence

    std::mutex mutex_;
    int fd_ = -1;
};
