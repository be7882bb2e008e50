#pragma once
// The debug options file "Config/Tarn.Debug": trace lines and bypassed card requests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct DebugOptionsSet {
    bool DebugFilePresent = false;
    std::array<bool, 256> BypassRequest{};  // indexed by request code (0xED, 0xE0, 0xE2 .. 0xE8)
    bool DebugPrnStuff = false;
    bool DebugProcCalls = false;
    std::array<bool, 4> LogBitsync{true, true, true, true};
    bool LogEntryReadSpecialStatusByte = true;
    bool LogEntryGetSignalVoltageStatus = true;
    bool LogEntryGetEstimatedEsNoStatus = true;
};

extern DebugOptionsSet DebugOptions;

void LoadDebugOptions(const std::string& path);
// Trace line at the start of a driver operation; bitsync 0..3 or -1 for "Main Board".
void LogFunctionEntry(const char* sourceFile, int line, const char* method, int bitsync,
                      std::string_view text);
// Card-addressed debug line, written only in debug mode for an enabled bitsync 0..3.
void LogBitsyncDebug(int bitsync, bool lineSwitch, std::string_view text);
