#pragma once
// Chooses the speaker's sound output when a program starts and keeps it for the program's life:
// the PC speaker device when there is one that can be written, else generated audio on the
// default audio output, else the desktop bell. With "Beep=NO" nothing is opened at all.
// Create it after the application object and let it go before the application does.
#include <string>

class SpeakerOutputSetup {
public:
    SpeakerOutputSetup();
    ~SpeakerOutputSetup();  // the patterns go silent again (keeping their timing)
    SpeakerOutputSetup(const SpeakerOutputSetup&) = delete;
    SpeakerOutputSetup& operator=(const SpeakerOutputSetup&) = delete;

    // "PC speaker <device>", "generated audio", "desktop bell" or "none".
    const std::string& Description() const { return description_; }

private:
    std::string description_ = "none";
};
