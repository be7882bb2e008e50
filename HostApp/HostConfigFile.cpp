/*
 * Keeps the host's two settings in a small profile file. Reading overwrites a value only when its
 * key can be read, and writing backs the old file up before an edit replaces it.
 */
#include "HostApp/HostConfigFile.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexSysUtils.h"

#include <cstdio>

namespace {
constexpr const char* kSection = "Common Area";
constexpr const char* kCountKey = "Num Bitsyncs";
constexpr const char* kComKey = "gComVia232";
}  // namespace

std::string HostConfigPath() { return ConfigPath("HostConfig.cfg"); }

bool ReadHostConfigFile(const std::string& path, HostConfigValues& values) {
    values.bitsyncCount = 0;
    const ProfileReader file(path);
    if (!file.Found()) return false;
    int32_t count = 0;
    if (file.ReadInt(kSection, kCountKey, count)) {
        // A stored 9 becomes 4 and a stored -1 becomes 0.
        values.bitsyncCount = ClampToRange<int32_t>(0, 4, count);
    }
    bool flag = values.comVia232;
    if (file.ReadYesNo(kSection, kComKey, flag)) values.comVia232 = flag;
    return true;
}

bool WriteHostConfigFile(const std::string& path, const HostConfigValues& values) {
    // The copy has to be made before Commit, which puts the new content in the file's place.
    BackupFile(path);
    ProfileFileEdit edit(path, true);
    edit.WriteInt(kSection, kCountKey, values.bitsyncCount);
    edit.WriteYesNo(kSection, kComKey, values.comVia232);
    return edit.Commit();
}
