/*
 * Loads one host position's setups from a file and, when that fails, looks for another position
 * with a full set to tell a foreign setup file from an unusable one.
 */
#include "RemoteApp/RemoteSetupFiles.h"

#include "RemoteApp/RemoteHostList.h"

namespace {
bool HasAllSections(const ProfileReader& file, int position) {
    for (int slot = 1; slot <= 4; ++slot) {
        // One missing section disqualifies the position, so three out of four count as none.
        if (!file.HasSection(BitsyncSectionName(position, slot))) return false;
    }
    return true;
}
}  // namespace

HostSetupLoad LoadHostSetupFile(const std::string& file, int position, BoxEntries& entries) {
    // Read once for the look at the other positions; a refused file has had its log line.
    const ProfileReader reader(file);
    if (!reader.Found() && !reader.Result().Missing()) return HostSetupLoad::Invalid;
    std::string unusedLastFile;
    if (LoadBoxSetupFile(false, file, unusedLastFile, position, entries)) return HostSetupLoad::Loaded;
    if (!reader.Found()) return HostSetupLoad::Invalid;
    for (int other = 0; other < kMaxRemoteHosts; ++other) {
        if (other != position && HasAllSections(reader, other)) return HostSetupLoad::OtherPositionsOnly;
    }
    return HostSetupLoad::Invalid;
}
