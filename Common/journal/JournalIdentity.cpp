/*
 * Looks up the login and PC names from the system, with fallbacks that keep both results from
 * being empty.
 */
#include "Common/journal/JournalIdentity.h"

#include "VexLibs/VexNetUtils.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string CurrentLoginName() {
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report. If the buffer is still too small,
    // getpwuid_r fails and the environment is tried next.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    for (const char* variable : {"LOGNAME", "USER"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "uid " + std::to_string(uid);
}

std::string CurrentPcName() {
    std::string name;
    return GetLocalHostName(name) && !name.empty() ? name : std::string("unknown");
}
