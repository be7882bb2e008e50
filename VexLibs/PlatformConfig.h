#pragma once
// "Config/Platform.cfg": devices, network addresses and system commands of this installation.
// Only the operator writes it; every key is optional.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformConfig {
    std::string LptPort = "/dev/port";            // "/dev/port", "emulated" or a ppdev path
    std::array<std::string, 32> ComDevice;         // COM1..COM32 -> /dev/ttyS0..31 by default
    std::string BroadcastAddress = "255.255.255.255";
    uint16_t StatusPort = 35328;
    uint16_t CommandPort = 35072;
    std::vector<std::string> AllowedRemotes;       // IPv4 texts; empty = senders on this PC's own networks
    std::string KeyFile;                           // site key file; empty = records without a key trailer
    std::string HostAddress;                       // this PC's IPv4 address; empty = found (VexLocalAddress.h)
    std::string PowerOffCommand = "systemctl poweroff";  // empty = only close the program
    std::string LogViewer = "Peruse";             // "View Logs": program and leading arguments
    std::string LogViewerFallback = "xdg-open";   // tried when LogViewer cannot be started
    std::string LockDir;                           // $XDG_RUNTIME_DIR, else PrivateLockFolder()
    bool Beep = true;
    // The Prometheus endpoint: "address:port" or a bare port (loopback), kept as written and
    // read by the endpoint itself (Common/metrics); empty = off.
    std::string MetricsListen;
    std::vector<std::string> MetricsAllowedScrapers;  // IPv4 texts; empty = any scraper
    bool RecordingEnabled = true;                  // [Recording] Enabled: NO records no network records
    int RecordingKeepDays = 30;                    // [Recording] KeepDays: 0..3650, 0 keeps every hour file
    int JournalKeepDays = 90;                      // [Journal] KeepDays: day files kept, 1..36500
    bool JournalEnabled = true;                    // [Journal] Enabled: NO writes no journal
    bool AlarmsEnabled = true;                     // [Alarms] Enabled: NO raises no alarms

    PlatformConfig();
};

PlatformConfig LoadPlatformConfig(const std::string& path);
// The settings of StartDirectory + "/Config/Platform.cfg", read on first use.
const PlatformConfig& ThePlatformConfig();
void ReloadPlatformConfig();                        // read the file again (tests, start-up)
void SetPlatformConfig(const PlatformConfig& config);  // tests

// The folder of the lock files: the LockDir setting, else $XDG_RUNTIME_DIR, else a private
// folder of this user in the temporary folder (LockFiles.h).
std::string LockFolder();

// Splits a command setting into an argument vector (blanks separate, double quotes group).
std::vector<std::string> SplitCommandLine(const std::string& text);
