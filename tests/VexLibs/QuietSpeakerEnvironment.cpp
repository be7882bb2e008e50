// Every test of the support library runs with the speaker silenced, so no pattern sleeps.
#include "VexLibs/PlatformConfig.h"

#include <gtest/gtest.h>

namespace {

class QuietSpeakerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        PlatformConfig config;
        config.Beep = false;
        SetPlatformConfig(config);
    }
};

const ::testing::Environment* const kQuietSpeaker =
    ::testing::AddGlobalTestEnvironment(new QuietSpeakerEnvironment);

}  // namespace
