#pragma once
// The entry points of the fuzz targets: one per decoder of bytes that reach the programs from the
// network, the cards or hand-edited files. Each takes any bytes, feeds them to the decoder and the
// code that uses its result, and checks what must hold for every input (FUZZ_CHECK). The same
// entry points run under libFuzzer (fuzz/) and, over the committed corpus and regression inputs,
// in the normal test suite (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;  // folder of its corpus and regression inputs, and fuzz_<name> executable
    FuzzEntry entry;
};

// Network records and what the programs do with them.
int FuzzStatusRecord(const uint8_t* data, size_t size);
int FuzzCommandRecord(const uint8_t* data, size_t size);
int FuzzStatusDisplay(const uint8_t* data, size_t size);
// Recordings of network records, as the replay reads them.
int FuzzRecordingReader(const uint8_t* data, size_t size);
// Card replies and the setup command bytes.
int FuzzCardReplies(const uint8_t* data, size_t size);
int FuzzCardPoll(const uint8_t* data, size_t size);
int FuzzSetupCommand(const uint8_t* data, size_t size);
int FuzzControlReply(const uint8_t* data, size_t size);
// Profile files and the files read through them.
int FuzzProfileText(const uint8_t* data, size_t size);
int FuzzSetupFile(const uint8_t* data, size_t size);
int FuzzPlatformConfig(const uint8_t* data, size_t size);
int FuzzDebugOptions(const uint8_t* data, size_t size);
int FuzzComConfigFile(const uint8_t* data, size_t size);
int FuzzHostList(const uint8_t* data, size_t size);
int FuzzAlarmLimits(const uint8_t* data, size_t size);
// Status records through the alarms, with operator actions between them.
int FuzzAlarmEvaluator(const uint8_t* data, size_t size);
// Texts typed by operators or stored in settings.
int FuzzNumberText(const uint8_t* data, size_t size);
int FuzzPromptRules(const uint8_t* data, size_t size);
int FuzzIpText(const uint8_t* data, size_t size);
// What a client sends to the metrics endpoint.
int FuzzMetricsRequest(const uint8_t* data, size_t size);

// Every target, in the order scripts/fuzz.sh runs them (in fuzz/targets/ui, beside the targets
// that need the widget libraries).
const std::vector<FuzzTarget>& AllFuzzTargets();
