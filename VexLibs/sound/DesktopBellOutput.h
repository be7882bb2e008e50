#pragma once
// The desktop bell as the speaker's last-resort output: it cannot play frequencies, so each
// pattern that holds a tone rings the bell once.
#include "VexLibs/VexSpeaker.h"

class DesktopBellOutput : public SpeakerOutput {
public:
    void Play(const SpeakerPattern& pattern) override;
};
