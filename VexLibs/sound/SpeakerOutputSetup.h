#pragma once
// Chooses the speaker's sound output when a program starts and keeps it for the program's life:
// the PC speaker device when there is one that can be written, else generated audio on the
// default audio output, else the desktop bell. With "Beep=NO" nothing is opened at all. The
// choice is named in the log when it starts ("Speaker output: ...").
// Create it after the application object and let it go before the application does.
#include <string>

class SpeakerOutputSetup {
public:
    // The PC speaker is looked for under sysInputRoot and opened under devInputRoot (tests point
    // both at folders of their own).
    explicit SpeakerOutputSetup(const std::string& sysInputRoot = "/sys/class/input",
                                const std::string& devInputRoot = "/dev/input");
    ~SpeakerOutputSetup();  // the patterns go silent again (keeping their timing)
    SpeakerOutputSetup(const SpeakerOutputSetup&) = delete;
    SpeakerOutputSetup& operator=(const SpeakerOutputSetup&) = delete;

    // "PC speaker <device>", "generated audio on <audio device>", "desktop bell" or
    // "silenced by Beep=NO".
    const std::string& Description() const { return description_; }

private:
    std::string description_;
};
