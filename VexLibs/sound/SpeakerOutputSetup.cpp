#include "VexLibs/sound/SpeakerOutputSetup.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/sound/DesktopBellOutput.h"
#include "VexLibs/sound/GeneratedAudioOutput.h"
#include "VexLibs/sound/PcSpeakerOutput.h"

SpeakerOutputSetup::SpeakerOutputSetup()
{
    if (!ThePlatformConfig().Beep) {
        return;
    }
    const std::string device = FindPcSpeakerDevice();
    if (std::shared_ptr<PcSpeakerOutput> speaker = PcSpeakerOutput::Open(device)) {
        SetSpeakerOutput(speaker);
        description_ = "PC speaker " + device;
        return;
    }
    if (std::shared_ptr<GeneratedAudioOutput> audio = GeneratedAudioOutput::Create()) {
        SetSpeakerOutput(audio);
        description_ = "generated audio";
        return;
    }
    SetSpeakerOutput(std::make_shared<DesktopBellOutput>());
    description_ = "desktop bell";
}

SpeakerOutputSetup::~SpeakerOutputSetup()
{
    SetSpeakerOutput(nullptr);
}
