/*
 * Loads and saves the three user colors as signed integers in one section of a profile file.
 * Reading changes only what the file supplies, so the caller fills the set with DefaultUserColors
 * or the current colors first.
 */
#include "Common/app/UserOptionsFile.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"


namespace {
constexpr const char* kSection = "Colors";

void ReadColor(const ProfileReader& file, const char* key, uint32_t& color) {
    // Colors with the top bit set are stored as negative numbers: 0xFF000000 is -16777216, and
    // casting back restores it.
    int32_t value = static_cast<int32_t>(color);
    if (file.ReadInt(kSection, key, value)) color = static_cast<uint32_t>(value);
}
}  // namespace

UserColorSet DefaultUserColors() { return UserColorSet{}; }

std::string UserOptionsPath() { return ConfigPath("UserOptions.opt"); }

void ReadUserOptionsFile(const std::string& path, UserColorSet& colors) {
    const ProfileReader file(path);
    ReadColor(file, "BackgroundColor", colors.background);
    ReadColor(file, "LabelColor", colors.label);
    ReadColor(file, "DataColor", colors.data);
}

bool WriteUserOptionsFile(const std::string& path, const UserColorSet& colors) {
    // Comes before the edit, so the backup is made from the last saved state.
    BackupFile(path);
    ProfileFileEdit edit(path, true);
    edit.WriteInt(kSection, "BackgroundColor", static_cast<int32_t>(colors.background));
    edit.WriteInt(kSection, "LabelColor", static_cast<int32_t>(colors.label));
    edit.WriteInt(kSection, "DataColor", static_cast<int32_t>(colors.data));
    return edit.Commit();
}
