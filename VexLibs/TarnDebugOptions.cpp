/*
 * Loads the debug options file into the global DebugOptions and uses its flags to decide which
 * trace lines reach the log. LoadDebugOptions fills the flags; LogFunctionEntry and
 * LogBitsyncDebug test them on each call and return without logging when theirs is off. Until a
 * file has been loaded the defaults apply, and with them neither function logs.
 */
#include "VexLibs/TarnDebugOptions.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"

DebugOptionsSet DebugOptions;

namespace {

constexpr const char* kDisableSection = "DISABLE FUNCTIONS";
constexpr const char* kKindSection = "KIND OF LOGGING";
constexpr const char* kBitsyncSection = "ENABLE BITSYNC NUMBER LOG ENTRIES";
constexpr const char* kMiscSection = "MISC ADDITIONAL LOG ENTRIES";

constexpr int kBypassCodes[] = {0xED, 0xE0, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8};

// Builds the key from the low byte, high digit first: for 0xE5 the shift gives 14, the digit E,
// and the mask gives 5, hence "0xE5".
std::string BypassKey(int code)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(code >> 4) & 0xF] + digits[code & 0xF];
}

std::string FileNamePart(const char* path)
{
    if (path == nullptr) {
        return std::string();
    }
    const std::string text(path);
    // Both kinds of separator are looked for; a path with neither is returned whole.
    const std::string::size_type slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

void LoadDebugOptions(const std::string& path)
{
    // Starting from the defaults keeps flags of an earlier load from surviving when the file is
    // gone or lacks their keys.
    DebugOptions = DebugOptionsSet{};
    // Read once, before anything else: a FIFO, a device or a huge file in its place is refused
    // (one log line) and counts as no file, so it can neither hang the start nor fill the memory.
    const ProfileReader file(path);
    DebugOptions.DebugFilePresent = file.Found();
    if (!DebugOptions.DebugFilePresent) {
        return;
    }
    LogInfo("--------=============   DEBUG LOG ENTRIES ENABLED  ============--------", 0);
    LogInfo("  Remove the file " + path + " to get back to normal log entries", 0);
    if (!StartDirectory.empty()) {
        ChangeToDirectory(StartDirectory);
    }
    for (int code : kBypassCodes) {
        // A missing key leaves the flag alone, but a value other than exactly YES sets it to
        // false. The code itself is the index into BypassRequest.
        file.ReadYesNo(kDisableSection, BypassKey(code), DebugOptions.BypassRequest[static_cast<size_t>(code)]);
    }
    file.ReadYesNo(kKindSection, "DebugPrnStuff", DebugOptions.DebugPrnStuff);
    file.ReadYesNo(kKindSection, "DebugProcCalls", DebugOptions.DebugProcCalls);
    for (size_t i = 0; i < DebugOptions.LogBitsync.size(); ++i) {
        file.ReadYesNo(kBitsyncSection, "Bitsync " + std::to_string(i + 1), DebugOptions.LogBitsync[i]);
    }
    file.ReadYesNo(kMiscSection, "LogEntryReadSpecialStatusByte", DebugOptions.LogEntryReadSpecialStatusByte);
    file.ReadYesNo(kMiscSection, "LogEntryGetSignalVoltageStatus", DebugOptions.LogEntryGetSignalVoltageStatus);
    file.ReadYesNo(kMiscSection, "LogEntryGetEstimatedEsNoStatus", DebugOptions.LogEntryGetEstimatedEsNoStatus);
}

void LogFunctionEntry(const char* sourceFile, int line, const char* method, int bitsync, std::string_view text)
{
    if (!DebugOptions.DebugProcCalls) {
        return;
    }
    std::string label;
    // Numbers 0 to 3 also need their own bitsync flag, -1 does not, and other numbers are dropped.
    if (bitsync >= 0 && bitsync <= 3) {
        if (!DebugOptions.LogBitsync[static_cast<size_t>(bitsync)]) {
            return;
        }
        label = " Bitsync #" + std::to_string(bitsync + 1) + " : ";
    } else if (bitsync == -1) {
        label = " Main Board : ";
    } else {
        return;
    }
    std::string composed = "[" + FileNamePart(sourceFile) + ":" + std::to_string(line) + " " +
                           (method != nullptr ? method : "") + "()] ";
    composed += "-- ";
    composed += " ";
    composed += "Function for";
    composed += label;
    composed += text;
    composed += "--";
    if (bitsync < 0) {
        composed += " CARDNUM in Effect is " + std::to_string(bitsync);
    }
    LogInfo(composed, bitsync);
}

void LogBitsyncDebug(int bitsync, bool lineSwitch, std::string_view text)
{
    // The range is tested before LogBitsync is indexed. DebugFilePresent is needed as well,
    // because the LogBitsync flags are true by default.
    if (!DebugOptions.DebugFilePresent || bitsync < 0 || bitsync > 3 ||
        !DebugOptions.LogBitsync[static_cast<size_t>(bitsync)] || !lineSwitch) {
        return;
    }
    LogInfo(text, bitsync);
}
