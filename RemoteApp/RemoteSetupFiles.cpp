#include "RemoteApp/RemoteSetupFiles.h"

#include "RemoteApp/RemoteHostList.h"

namespace {
bool HasAllSections(const std::string& file, int position) {
    for (int slot = 1; slot <= 4; ++slot) {
        if (!SetupFileHasSection(file, BitsyncSectionName(position, slot))) return false;
    }
    return true;
}
}  // namespace

HostSetupLoad LoadHostSetupFile(const std::string& file, int position, BoxEntries& entries) {
    std::string unusedLastFile;
    if (LoadBoxSetupFile(false, file, unusedLastFile, position, entries)) return HostSetupLoad::Loaded;
    for (int other = 0; other < kMaxRemoteHosts; ++other) {
        if (other != position && HasAllSections(file, other)) return HostSetupLoad::OtherPositionsOnly;
    }
    return HostSetupLoad::Invalid;
}
