/*
 * Tries the sound outputs in order of preference in the constructor, installs the first that opens
 * with SetSpeakerOutput and takes it out again in the destructor.
 */
#include "VexLibs/sound/SpeakerOutputSetup.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/sound/DesktopBellOutput.h"
#include "VexLibs/sound/GeneratedAudioOutput.h"
#include "VexLibs/sound/PcSpeakerOutput.h"

SpeakerOutputSetup::SpeakerOutputSetup(const std::string& sysInputRoot, const std::string& devInputRoot)
{
    std::shared_ptr<SpeakerOutput> output;
    if (!ThePlatformConfig().Beep) {
        description_ = "silenced by Beep=NO";
    } else if (const std::string device = FindPcSpeakerDevice(sysInputRoot, devInputRoot);
               (output = PcSpeakerOutput::Open(device)) != nullptr) {
        description_ = "PC speaker " + device;
    } else if (std::shared_ptr<GeneratedAudioOutput> audio = GeneratedAudioOutput::Create()) {
        // The name is read before the move on the next line leaves audio null.
        description_ = "generated audio on " + audio->DeviceName();
        output = std::move(audio);
    } else {
        output = std::make_shared<DesktopBellOutput>();
        description_ = "desktop bell";
    }
    // With Beep=NO output is still null here, so the silenced case is installed by the same call.
    SetSpeakerOutput(std::move(output), description_);
}

SpeakerOutputSetup::~SpeakerOutputSetup()
{
    SetSpeakerOutput(nullptr);
}
