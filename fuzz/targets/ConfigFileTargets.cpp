// The two settings files an operator or service engineer edits by hand, as any bytes:
// "Config/Platform.cfg" and the debug options file. Every setting holds what the profile read
// finds for its key, or its default; nothing out of its range is taken.
#include "Common/metrics/MetricsListen.h"
#include "Common/net/RemoteSenderFilter.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/ProfileText.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexNumberUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

namespace {

// What a profile read finds for the key: the value cut to 1023 characters; nothing when the key
// is missing or its value is the missing-value text itself.
bool Read(const ProfileText& text, const char* section, const std::string& key, std::string& value)
{
    // A false result can still leave text in value, so callers use it only after true.
    if (!text.Find(section, key, value)) return false;
    // The cut comes before the comparison, so it is the shortened text that is compared with the
    // missing-value text.
    if (value.size() > 1023) value.resize(1023);
    return value != kProfileMissing;
}

// A key that is present with an empty value gives the empty string, not the fallback; the fallback
// stands in only when Read finds nothing.
std::string Stored(const ProfileText& text, const char* section, const std::string& key, const std::string& fallback)
{
    std::string value;
    return Read(text, section, key, value) ? value : fallback;
}

// The comparison is exact, so "yes" or "1" gives false even where the fallback is true. The
// fallback applies only when Read finds nothing.
bool StoredYes(const ProfileText& text, const char* section, const std::string& key, bool fallback)
{
    std::string value;
    return Read(text, section, key, value) ? value == "YES" : fallback;
}

uint16_t ExpectedPort(const ProfileText& text, const char* key, uint16_t fallback)
{
    std::string value;
    if (!Read(text, "Network", key, value)) return fallback;
    bool ok = false;
    const uint32_t port = TextToUnsigned(value, 10, ok);
    // The range is tested on the 32-bit number before it is narrowed: 65537 cast first would
    // become port 1, whereas here it gives the fallback, as 0 does.
    return ok && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : fallback;
}

// A flag that is on unless its key says NO (in any case).
bool ExpectedFlag(const ProfileText& text, const char* section, const char* key)
{
    std::string value;
    if (!Read(text, section, key, value)) return true;
    // Only ASCII letters are raised, whatever the locale, so "no" and "No" both become "NO". Any
    // other value, the empty one included, leaves the flag on.
    for (char& c : value) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return value != "NO";
}

// Zero is a valid setting here, unlike in the journal rule: "0" gives 0, "3650" gives 3650, and
// "3651" or text that does not convert gives the fallback.
int ExpectedRecordingKeepDays(const ProfileText& text, int fallback)
{
    std::string value;
    if (!Read(text, "Recording", "KeepDays", value) || value.empty()) return fallback;
    bool ok = false;
    const uint32_t days = TextToUnsigned(value, 10, ok);
    return ok && days <= 3650 ? static_cast<int>(days) : fallback;
}

// The number is read as signed and must lie in 1 to 36500, so "0", "-5" and "36501" all give 90,
// as an empty value does.
int ExpectedJournalKeepDays(const ProfileText& text)
{
    std::string value;
    if (!Read(text, "Journal", "KeepDays", value)) return 90;
    bool ok = false;
    const int32_t days = TextToSigned(value, 10, ok);
    return ok && !value.empty() && days >= 1 && days <= 36500 ? days : 90;
}

}  // namespace

// The same bytes take two paths: through a file into LoadPlatformConfig, and straight into a
// ProfileText from which the helpers above work out the expected settings. The file must be
// written before the load.
int FuzzPlatformConfig(const uint8_t* data, size_t size)
{
    // The explicit length keeps zero bytes inside the input, which a plain C string would end at.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzProgramFolder() + "/Config/FuzzPlatform.cfg";
    WriteFuzzFile(path, bytes);
    const PlatformConfig config = LoadPlatformConfig(path);
    const PlatformConfig defaults;
    const ProfileText text(bytes);

    FUZZ_CHECK(config.LptPort == Stored(text, "Devices", "LptPort", defaults.LptPort));
    for (size_t i = 0; i < config.ComDevice.size(); ++i) {
        // The keys count from 1 while the array counts from 0, so ComDevice[0] is compared with
        // key "COM1".
        FUZZ_CHECK(config.ComDevice[i] == Stored(text, "Devices", "COM" + std::to_string(i + 1), defaults.ComDevice[i]));
    }
    FUZZ_CHECK(config.BroadcastAddress == Stored(text, "Network", "BroadcastAddress", defaults.BroadcastAddress));
    FUZZ_CHECK(config.StatusPort == ExpectedPort(text, "StatusPort", defaults.StatusPort));
    FUZZ_CHECK(config.CommandPort == ExpectedPort(text, "CommandPort", defaults.CommandPort));
    FUZZ_CHECK(config.KeyFile == Stored(text, "Network", "KeyFile", defaults.KeyFile));
    FUZZ_CHECK(config.PowerOffCommand == Stored(text, "System", "PowerOffCommand", defaults.PowerOffCommand));
    FUZZ_CHECK(config.LogViewer == Stored(text, "System", "LogViewer", defaults.LogViewer));
    FUZZ_CHECK(!config.LockDir.empty());
    FUZZ_CHECK(config.Beep == ExpectedFlag(text, "System", "Beep"));
    FUZZ_CHECK(config.RecordingEnabled == ExpectedFlag(text, "Recording", "Enabled"));
    FUZZ_CHECK(config.RecordingKeepDays == ExpectedRecordingKeepDays(text, defaults.RecordingKeepDays));
    FUZZ_CHECK(config.JournalKeepDays == ExpectedJournalKeepDays(text));

    for (const std::string& remote : config.AllowedRemotes) {
        FUZZ_CHECK(!remote.empty() && remote.find_first_of(", \t") == std::string::npos);
    }
    const RemoteSenderFilter filter(config.AllowedRemotes);
    // An empty list of remotes means that every sender is accepted; one entry is enough to end
    // that.
    FUZZ_CHECK(filter.AcceptsAnySender() == config.AllowedRemotes.empty());
    for (const std::string& remote : config.AllowedRemotes) {
        // Entries that do not parse as an IPv4 address are passed over; each one that does must be
        // let through by the filter built from the list.
        if (const auto address = ParseIpv4(remote)) FUZZ_CHECK(filter.Accepts(*address));
    }

    // The metrics endpoint: Listen as written; a text it takes reads back the same in its
    // written-out form, and the scrapers' list splits as the remotes' does.
    FUZZ_CHECK(config.MetricsListen == Stored(text, "Metrics", "Listen", defaults.MetricsListen));
    if (const auto endpoint = ParseMetricsListen(config.MetricsListen)) {
        FUZZ_CHECK(endpoint->port >= 1);
        // The parse result is an optional, so this fails both when the written-out text is refused
        // and when it gives a different endpoint.
        FUZZ_CHECK(ParseMetricsListen(MetricsListenText(*endpoint)) == endpoint);
    }
    for (const std::string& scraper : config.MetricsAllowedScrapers) {
        FUZZ_CHECK(!scraper.empty() && scraper.find_first_of(", \t") == std::string::npos);
    }

    // The braced list holds copies of both strings that live until the loop ends, so the
    // references stay valid.
    for (const std::string& command : {config.PowerOffCommand, config.LogViewer}) {
        for (const std::string& argument : SplitCommandLine(command)) FUZZ_CHECK(argument.find('"') == std::string::npos);
    }
    return 0;
}

// LoadDebugOptions fills the global DebugOptions, so the result is copied for the checks and the
// global is put back to defaults at the end.
int FuzzDebugOptions(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzProgramFolder() + "/Config/Fuzz.Debug";
    WriteFuzzFile(path, bytes);
    LoadDebugOptions(path);
    const DebugOptionsSet loaded = DebugOptions;
    const DebugOptionsSet defaults;
    const ProfileText text(bytes);

    FUZZ_CHECK(loaded.DebugFilePresent);
    for (int code = 0; code < 256; ++code) {
        static const char digits[] = "0123456789ABCDEF";
        // The key has two upper-case hex digits: code 226 gives 226 >> 4 = 14, "E", and 226 & 15 =
        // 2, so "0xE2".
        const std::string key = std::string("0x") + digits[code >> 4] + digits[code & 15];
        // Only 0xE0, 0xE2, 0xE3, 0xE5 to 0xE8 and 0xED can be switched from the file. For any
        // other code, 0xE4 included, the bypass must stay off even if the file says YES.
        const bool readable = code == 0xED || code == 0xE0 || (code >= 0xE2 && code <= 0xE8 && code != 0xE4);
        const bool expected = readable && StoredYes(text, "DISABLE FUNCTIONS", key, false);
        FUZZ_CHECK(loaded.BypassRequest[static_cast<size_t>(code)] == expected);
    }
    FUZZ_CHECK(loaded.DebugPrnStuff == StoredYes(text, "KIND OF LOGGING", "DebugPrnStuff", false));
    FUZZ_CHECK(loaded.DebugProcCalls == StoredYes(text, "KIND OF LOGGING", "DebugProcCalls", false));
    // These entries and the three below are on when their key is missing, unlike the logging kinds
    // above; the first is keyed "Bitsync 1".
    for (size_t i = 0; i < loaded.LogBitsync.size(); ++i) {
        FUZZ_CHECK(loaded.LogBitsync[i] ==
                   StoredYes(text, "ENABLE BITSYNC NUMBER LOG ENTRIES", "Bitsync " + std::to_string(i + 1), true));
    }
    const char* misc = "MISC ADDITIONAL LOG ENTRIES";
    FUZZ_CHECK(loaded.LogEntryReadSpecialStatusByte == StoredYes(text, misc, "LogEntryReadSpecialStatusByte", true));
    FUZZ_CHECK(loaded.LogEntryGetSignalVoltageStatus == StoredYes(text, misc, "LogEntryGetSignalVoltageStatus", true));
    FUZZ_CHECK(loaded.LogEntryGetEstimatedEsNoStatus == StoredYes(text, misc, "LogEntryGetEstimatedEsNoStatus", true));

    // The trace writers take any bitsync number with these flags.
    for (int bitsync = -2; bitsync <= 4; ++bitsync) {
        // The loaded flags are still in the global here, so the calls run under the input's own
        // settings, with negative numbers among those tried.
        LogFunctionEntry(__FILE__, __LINE__, "FuzzDebugOptions", bitsync, "trace");
        LogBitsyncDebug(bitsync, true, "debug");
    }
    // Without this, the flags from this input would carry over into the next run in the same
    // process.
    DebugOptions = defaults;
    return 0;
}
