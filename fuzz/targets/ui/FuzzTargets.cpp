/*
 * Pairs the name of each fuzz target listed here with the function that runs it, and hands the
 * whole table out for reading only.
 */
#include "fuzz/targets/FuzzTargets.h"

const std::vector<FuzzTarget>& AllFuzzTargets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers need no copy.
    static const std::vector<FuzzTarget> targets = {
        {"status_record", &FuzzStatusRecord},
        {"command_record", &FuzzCommandRecord},
        {"status_display", &FuzzStatusDisplay},
        {"recording_reader", &FuzzRecordingReader},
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
        {"alarm_limits", &FuzzAlarmLimits},
        {"alarm_evaluator", &FuzzAlarmEvaluator},
        {"number_text", &FuzzNumberText},
        {"prompt_rules", &FuzzPromptRules},
        {"ip_text", &FuzzIpText},
        {"metrics_request", &FuzzMetricsRequest},
    };
    return targets;
}
