// The remote's host list "Config/RemHostList.host" as any bytes. What the read gives is a list
// the remote can route by: at most 32 entries, each a host address in its normalised form
// (ddd.ddd.ddd.ddd) with the address's last byte as its host id, no address twice, nothing left
// past the count; and writing that list and reading it again gives the same list.
#include "RemoteApp/RemoteHostList.h"
#include "VexLibs/VexNetUtils.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <cstdio>

namespace {

void CheckRoutable(const RemoteHostList& list)
{
    FUZZ_CHECK(list.count >= 0 && list.count <= kMaxRemoteHosts);
    for (int i = 0; i < kMaxRemoteHosts; ++i) {
        const std::string& text = list.ipTexts[static_cast<size_t>(i)];
        if (i >= list.count) {
            FUZZ_CHECK(text.empty());
            continue;
        }
        FUZZ_CHECK(text.size() == 15);
        FUZZ_CHECK(IsHostAddressText(text));
        FUZZ_CHECK(NormalizeIpText(text) == text);
        FUZZ_CHECK(list.hostIds[static_cast<size_t>(i)] == ParseIpText(text)[3]);
        // A sender is found at exactly this position: no earlier entry holds the same address.
        FUZZ_CHECK(HostPositionOf(list, text) == i);
    }
}

}  // namespace

int FuzzHostList(const uint8_t* data, size_t size)
{
    const std::string folder = FuzzProgramFolder() + "/Config/";
    const std::string file = folder + "FuzzHostList.host";
    WriteFuzzFile(file, std::string(reinterpret_cast<const char*>(data), size));

    RemoteHostList list;
    ReadHostList(file, list);
    CheckRoutable(list);

    const std::string copy = folder + "FuzzHostListCopy.host";
    std::remove(copy.c_str());
    std::remove((copy + ".BAK").c_str());
    FUZZ_CHECK(WriteHostList(copy, list));
    RemoteHostList reread;
    reread.ipTexts[0] = "left over";
    ReadHostList(copy, reread);
    FUZZ_CHECK(reread.count == list.count);
    FUZZ_CHECK(reread.ipTexts == list.ipTexts);
    for (int i = 0; i < list.count; ++i) {
        FUZZ_CHECK(reread.hostIds[static_cast<size_t>(i)] == list.hostIds[static_cast<size_t>(i)]);
    }
    return 0;
}
