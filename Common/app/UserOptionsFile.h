#pragma once
// "Config/UserOptions.opt": the three user colours, kept as Windows colour values 0x00BBGGRR.
#include <cstdint>
#include <string>

struct UserColorSet {
    uint32_t background = 12632256;  // 0xC0C0C0 silver
    uint32_t data = 16711680;        // 0xFF0000 blue
    uint32_t label = 0;              // black
};

UserColorSet DefaultUserColors();

// Each colour found in the file replaces that colour; a missing or unreadable one keeps it.
void ReadUserOptionsFile(const std::string& path, UserColorSet& colors);
// Keeps the previous file as ".BAK" and replaces it with BackgroundColor, LabelColor, DataColor;
// false (logged, the file as it was) when it could not be written.
bool WriteUserOptionsFile(const std::string& path, const UserColorSet& colors);

std::string UserOptionsPath();  // StartDirectory + "/Config/UserOptions.opt"
