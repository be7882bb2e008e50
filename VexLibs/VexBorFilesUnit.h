#pragma once
// Profile files: "[Section]" headings followed by "key=value" lines. Every call opens,
// reads or updates and closes the file itself. Reads accept LF and CR LF; writes use CR LF.
#include <cstdint>
#include <string>

inline constexpr const char* kProfileMissing = "BOGUS SECTION or KEY";

// The platform pair: case-blind section and key names, trimmed value, one pair of quotes removed,
// first match wins; a missing file/section/key yields defaultText. Values are cut to 1023 chars.
std::string PlatformReadProfile(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& defaultText);
// Replaces the key's value in place, appends the key at the end of its section, or appends the
// section at the end of the file; creates the file when missing (its folder must exist).
bool PlatformWriteProfile(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value);

// Reads return true when found (and converted); on false the output is left untouched.
bool ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                       std::string& out);
bool ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                    int32_t& out);
bool ReadProfileUnsigned(const std::string& file, const std::string& section, const std::string& key,
                         int radix, uint32_t& out);
bool ReadProfileYesNo(const std::string& file, const std::string& section, const std::string& key,
                      bool& out);

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& text);
bool WriteProfileInt(const std::string& file, const std::string& section, const std::string& key,
                     int32_t value);
bool WriteProfileNumber(const std::string& file, const std::string& section, const std::string& key,
                        int radix, uint32_t value);
bool WriteProfileYesNo(const std::string& file, const std::string& section, const std::string& key,
                       bool flag);

// True when an existing file may not be overwritten by this process.
bool IsFileWriteProtected(const std::string& path);
// The file's name without folder and without anything from its first ".".
std::string FileTitleOf(const std::string& path);
