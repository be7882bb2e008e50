#pragma once
// "Config/HostConfig.cfg": how many bitsyncs are installed and whether the cards are reached
// over RS-232. Section "Common Area", keys "Num Bitsyncs" and "gComVia232".
#include <string>

struct HostConfigValues {
    int bitsyncCount = 0;  // clamped to 0..4 when read
    bool comVia232 = false;
};

// Reads the file into values: the count starts at 0; a missing file leaves the count 0 and
// comVia232 as given. Returns whether the file exists.
bool ReadHostConfigFile(const std::string& path, HostConfigValues& values);

// Keeps the previous file as path + ".BAK", then replaces it with exactly the two keys; false
// (logged, the file as it was) when it could not be written.
bool WriteHostConfigFile(const std::string& path, const HostConfigValues& values);

std::string HostConfigPath();  // StartDirectory + "/Config/HostConfig.cfg"
