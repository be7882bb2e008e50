/*
 * Turns the optional keys of Platform.cfg into one process-wide settings object.
 * LoadPlatformConfig starts from the built-in defaults and lets each usable key overwrite its
 * field, so a missing file or key leaves the default standing. ThePlatformConfig caches the result
 * in a holder guarded by a mutex and loads it again when the start directory changes, unless
 * SetPlatformConfig has pinned a configuration. LockFolder and SplitCommandLine turn single
 * settings into what callers need: a folder and an argument vector.
 */
#include "VexLibs/PlatformConfig.h"

#include "VexLibs/LockFiles.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNumberUnit.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

// Changes only the ASCII letters a to z, so the result does not depend on the locale.
std::string UpperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// An absent key leaves out untouched, while a key with an empty value sets it to empty; that is
// how the operator clears a setting such as PowerOffCommand.
void ReadText(const ProfileReader& settings, const char* section, const char* key, std::string& out)
{
    settings.ReadString(section, key, out);
}

void ReadPort(const ProfileReader& settings, const char* key, uint16_t& out)
{
    uint32_t value = 0;
    if (!settings.ReadUnsigned("Network", key, 10, value)) {
        return;
    }
    // The range is tested before the cast, because 70000 cut to 16 bits would become port 4464.
    // Text that is no decimal number has already returned above, without a log line.
    if (value >= 1 && value <= 65535) {
        out = static_cast<uint16_t>(value);
    } else {
        LogInfo(std::string("Platform.cfg: ") + key + " out of range, using " + std::to_string(out), 0);
    }
}

// Journal day files are kept from one day to a hundred years; anything else keeps the default.
void ReadJournalKeepDays(const ProfileReader& settings, int& out)
{
    std::string text;
    if (!settings.ReadString("Journal", "KeepDays", text)) {
        return;
    }
    bool ok = false;
    const int32_t days = TextToSigned(text, 10, ok);
    if (ok && !text.empty() && days >= 1 && days <= 36500) {
        out = days;
    } else {
        LogInfo("Platform.cfg: [Journal] KeepDays=" + text + " is not a number of days from 1 to 36500, using " +
                    std::to_string(out),
                0);
    }
}

// Every entry is kept as written, mistyped ones too: the sender filter refuses what it cannot
// read, so a mistyped list stays restrictive instead of opening the host to any sender (or the
// metrics endpoint to any scraper).
std::vector<std::string> ParseAddressList(const std::string& text)
{
    std::vector<std::string> addresses;
    std::string item;
    // The added comma ends the last item, so no flush is needed after the loop. "a, b" gives two
    // entries: the blank after the comma finds item empty and adds nothing.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) {
                addresses.push_back(item);
            }
            item.clear();
        } else {
            item += c;
        }
    }
    return addresses;
}

// An empty value is no setting (0 would keep every file for ever).
void ReadRecordingKeepDays(const ProfileReader& settings, int& out)
{
    std::string text;
    uint32_t value = 0;
    if (!settings.ReadString("Recording", "KeepDays", text) || text.empty() ||
        !settings.ReadUnsigned("Recording", "KeepDays", 10, value)) {
        return;
    }
    // 0 is accepted here, unlike in the journal's KeepDays, whose lowest value is 1.
    if (value <= 3650) {
        out = static_cast<int>(value);
    } else {
        LogInfo("Platform.cfg: [Recording] KeepDays out of range (0..3650), using " + std::to_string(out), 0);
    }
}

// YES or NO in any case; anything else leaves the setting as it was.
void ReadFlag(const ProfileReader& settings, const char* section, const char* key, bool& out)
{
    std::string text;
    if (!settings.ReadString(section, key, text)) {
        return;
    }
    const std::string flag = UpperCase(text);
    if (flag == "NO") {
        out = false;
    } else if (flag == "YES") {
        out = true;
    }
}

// The cached configuration and how it got here; mutex guards the other fields. loadedFrom is the
// directory of the last load from a file, and setByCaller stops a change of directory from
// replacing a configuration that was handed in.
struct ConfigHolder {
    std::mutex mutex;
    PlatformConfig config;
    bool loaded = false;
    bool setByCaller = false;
    std::string loadedFrom;
};

// A function-local static is built on the first call, so the holder is ready even when a static
// initialiser elsewhere asks for a setting.
ConfigHolder& Holder()
{
    static ConfigHolder holder;
    return holder;
}

// The session's runtime folder, else a private folder of this user in the temporary folder.
std::string DefaultLockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] != '\0' ? std::string(runtime) : PrivateLockFolder();
}

// Falls back to "." when getcwd fails, for instance because the path does not fit the buffer.
std::string ConfigDirectory()
{
    if (!StartDirectory.empty()) {
        return StartDirectory;
    }
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

}  // namespace

// Index 0 is COM1: ComDevice[0] becomes /dev/ttyS0 and ComDevice[31] becomes /dev/ttyS31. LockDir
// is worked out from the environment at construction, so a configuration that no file has touched
// has one too.
PlatformConfig::PlatformConfig()
{
    for (size_t i = 0; i < ComDevice.size(); ++i) {
        ComDevice[i] = "/dev/ttyS" + std::to_string(i);
    }
    LockDir = DefaultLockFolder();
}

PlatformConfig LoadPlatformConfig(const std::string& path)
{
    PlatformConfig config;
    const ProfileReader settings(path);
    ReadText(settings, "Devices", "LptPort", config.LptPort);
    for (size_t i = 0; i < config.ComDevice.size(); ++i) {
        ReadText(settings, "Devices", ("COM" + std::to_string(i + 1)).c_str(), config.ComDevice[i]);
    }
    ReadText(settings, "Network", "BroadcastAddress", config.BroadcastAddress);
    ReadPort(settings, "StatusPort", config.StatusPort);
    ReadPort(settings, "CommandPort", config.CommandPort);
    std::string remotes;
    if (settings.ReadString("Network", "AllowedRemotes", remotes)) {
        config.AllowedRemotes = ParseAddressList(remotes);
    }
    ReadText(settings, "Network", "HostAddress", config.HostAddress);
    ReadText(settings, "Network", "KeyFile", config.KeyFile);
    ReadText(settings, "System", "PowerOffCommand", config.PowerOffCommand);
    ReadText(settings, "System", "LogViewer", config.LogViewer);
    ReadText(settings, "System", "LogViewerFallback", config.LogViewerFallback);
    std::string lockDir;
    // Unlike the ReadText settings, an empty LockDir counts as not set and keeps the folder chosen
    // by the constructor.
    if (settings.ReadString("System", "LockDir", lockDir) && !lockDir.empty()) {
        config.LockDir = lockDir;
    }
    // The environment's TARN_METRICS_LISTEN is the default (the host service sets it to
    // loopback); the file's key, even empty, decides.
    if (const char* listen = std::getenv("TARN_METRICS_LISTEN")) config.MetricsListen = listen;
    ReadText(settings, "Metrics", "Listen", config.MetricsListen);
    std::string scrapers;
    if (settings.ReadString("Metrics", "AllowedScrapers", scrapers)) {
        config.MetricsAllowedScrapers = ParseAddressList(scrapers);
    }
    ReadFlag(settings, "System", "Beep", config.Beep);
    ReadFlag(settings, "Recording", "Enabled", config.RecordingEnabled);
    ReadRecordingKeepDays(settings, config.RecordingKeepDays);
    ReadJournalKeepDays(settings, config.JournalKeepDays);
    ReadFlag(settings, "Journal", "Enabled", config.JournalEnabled);
    ReadFlag(settings, "Alarms", "Enabled", config.AlarmsEnabled);
    return config;
}

const PlatformConfig& ThePlatformConfig()
{
    ConfigHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    // Read on first use, and again once StartDirectory names a different installation.
    const std::string directory = ConfigDirectory();
    // After SetPlatformConfig both loaded and setByCaller are true, so neither half of this test
    // holds and the file is not read over the caller's configuration.
    if (!holder.loaded || (!holder.setByCaller && holder.loadedFrom != directory)) {
        holder.config = LoadPlatformConfig(directory + "/Config/Platform.cfg");
        holder.loaded = true;
        holder.loadedFrom = directory;
    }
    return holder.config;
}

// Also clears setByCaller, so a configuration set by hand gives way to the file.
void ReloadPlatformConfig()
{
    ConfigHolder& holder = Holder();
    {
        // The inner block releases the mutex before ThePlatformConfig locks it again; std::mutex
        // is not recursive, so holding it across that call would deadlock.
        std::lock_guard<std::mutex> guard(holder.mutex);
        holder.loaded = false;
        holder.setByCaller = false;
    }
    ThePlatformConfig();
}

void SetPlatformConfig(const PlatformConfig& config)
{
    ConfigHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    holder.config = config;
    holder.loaded = true;
    holder.setByCaller = true;
}

// The fallback serves a configuration passed to SetPlatformConfig with an empty LockDir; a loaded
// one got its default from the constructor.
std::string LockFolder()
{
    const std::string configured = ThePlatformConfig().LockDir;
    return configured.empty() ? DefaultLockFolder() : configured;
}

// Quotes are dropped and may start inside a word: view "my log" a"b c" gives the three arguments
// view, my log and ab c. There is no escape character, and a quote left open groups everything up
// to the end of the text.
std::vector<std::string> SplitCommandLine(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    // Tells an empty argument from no argument: a pair of quotes with nothing between them yields
    // an empty argument, while a run of blanks yields none.
    bool haveArg = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            haveArg = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (haveArg) {
                args.push_back(current);
                current.clear();
                haveArg = false;
            }
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (haveArg) {
        args.push_back(current);
    }
    return args;
}
