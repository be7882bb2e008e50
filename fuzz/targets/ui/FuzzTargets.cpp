#include "fuzz/targets/FuzzTargets.h"

const std::vector<FuzzTarget>& AllFuzzTargets()
{
    static const std::vector<FuzzTarget> targets = {
        {"status_record", &FuzzStatusRecord},
        {"command_record", &FuzzCommandRecord},
        {"status_display", &FuzzStatusDisplay},
        {"card_replies", &FuzzCardReplies},
        {"card_poll", &FuzzCardPoll},
        {"setup_command", &FuzzSetupCommand},
        {"control_reply", &FuzzControlReply},
        {"profile_text", &FuzzProfileText},
        {"setup_file", &FuzzSetupFile},
        {"platform_config", &FuzzPlatformConfig},
        {"debug_options", &FuzzDebugOptions},
        {"com_config", &FuzzComConfigFile},
        {"host_list", &FuzzHostList},
        {"number_text", &FuzzNumberText},
        {"prompt_rules", &FuzzPromptRules},
        {"ip_text", &FuzzIpText},
    };
    return targets;
}
