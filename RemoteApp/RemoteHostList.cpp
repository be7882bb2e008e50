/*
 * Keeps the remote's host list in step between its file, the host manager's cells and incoming
 * records. Reading the file and building a list from texts both go through AppendHost, which fills
 * the text and host id at one index and then raises the count, so the entries in use stay
 * contiguous from 0. Lookups compare text exactly and so rely on normalised entries, which
 * ReadHostList produces and AppendHost does not.
 */
#include "RemoteApp/RemoteHostList.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexSysUtils.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr const char* kSection = "CLIENT IP ADDRESSES";
constexpr size_t kLongestValue = 255;

std::string ClientKey(int n) { return "Client " + std::to_string(n); }
}  // namespace

std::string HostListPath() { return ConfigPath("RemHostList.host"); }

void ReadHostList(const std::string& path, RemoteHostList& list) {
    list.count = 0;
    for (std::string& text : list.ipTexts) text.clear();
    const ProfileReader file(path);
    for (int n = 0; n < kMaxRemoteHosts; ++n) {
        std::string value;
        if (!file.ReadString(kSection, ClientKey(n), value)) return;
        if (value.empty() || value.size() > kLongestValue) return;
        // A hand-edited entry that is no address would become a host 000.000.000.000 or, cut to
        // its bytes, some other PC's address; one written twice in two forms would hold two
        // positions of which only the first ever receives the host's records.
        if (!IsHostAddressText(value)) {
            LogInfo("Host list: " + ClientKey(n) + " is not a host address, skipped: " + value.substr(0, 40), 1);
            // From here the key number and the position differ: with "Client 0" skipped, "Client
            // 1" becomes position 0.
            continue;
        }
        const std::string normalised = NormalizeIpText(value);
        const auto listed = list.ipTexts.begin() + list.count;
        if (std::find(list.ipTexts.begin(), listed, normalised) != listed) continue;
        // The list cannot be full here: the count starts at 0 and at most kMaxRemoteHosts keys are
        // read.
        AppendHost(list, normalised);
    }
}

bool AppendHost(RemoteHostList& list, const std::string& text) {
    if (list.count >= kMaxRemoteHosts) return false;
    const size_t at = static_cast<size_t>(list.count);
    list.ipTexts[at] = text;
    list.hostIds[at] = ParseIpText(text)[3];
    ++list.count;
    return true;
}

bool WriteHostList(const std::string& path, const RemoteHostList& list) {
    BackupFile(path);
    if (list.count <= 0) {
        std::remove(path.c_str());
        // Success is judged by the file being gone, since remove also fails when there was none to
        // begin with.
        return !PathExists(path);
    }
    ProfileFileEdit edit(path, true);
    for (int n = 0; n < list.count && n < kMaxRemoteHosts; ++n) {
        edit.WriteString(kSection, ClientKey(n), list.ipTexts[static_cast<size_t>(n)]);
    }
    return edit.Commit();
}

int HostPositionOf(const RemoteHostList& list, const std::string& normalisedSender) {
    for (int n = 0; n < list.count && n < kMaxRemoteHosts; ++n) {
        if (list.ipTexts[static_cast<size_t>(n)] == normalisedSender) return n;
    }
    return -1;
}

bool IsHostAddressText(const std::string& text) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t') {
        return false;  // the rule allows digits and dots only
    }
    const auto bytes = ParseIpv4(text);
    return bytes && *bytes != std::array<uint8_t, 4>{255, 255, 255, 255};
}

HostEntryCheck CheckHostEntries(const std::vector<std::string>& cells) {
    HostEntryCheck check;
    int k = 0;
    for (const std::string& cell : cells) {
        if (cell.empty()) continue;
        // Empty cells do not count: for an empty cell, a valid address and "abc", k is 2 at "abc"
        // and 2 is reported.
        ++k;
        if (IsHostAddressText(cell)) {
            check.accepted.push_back(cell);
        } else {
            check.invalidHosts.push_back(k);
        }
    }
    return check;
}

RemoteHostList HostListOf(const std::vector<std::string>& texts) {
    RemoteHostList list;
    for (const std::string& text : texts) {
        // A full list stays full, so the first refusal ends the loop: 40 texts give 32 entries.
        if (!AppendHost(list, text)) break;
    }
    return list;
}
