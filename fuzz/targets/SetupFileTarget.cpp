// Setup files as people edit them: any bytes as a setup file of box 0. Loading is all or nothing
// (a file without the four slot sections changes nothing); what loads has every table value in its
// table and BER testing off; and saving what was loaded into a new file and loading that again
// gives back the same setups, quick-react flags and last-file name (as the read rules present it).
#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "VexLibs/ProfileText.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <cstdio>
#include <cstring>

namespace {

BoxEntries DefaultEntries()
{
    BoxEntries box{};
    for (bitsyncentrystruct& entry : box) SetDefaultBitsyncSetup(0, entry.setup);
    return box;
}

bool SameSetups(const BoxEntries& a, const BoxEntries& b)
{
    for (size_t slot = 0; slot < a.size(); ++slot) {
        uint8_t x[kSetupRecordSize];
        uint8_t y[kSetupRecordSize];
        EncodeSetup(a[slot].setup, x);
        EncodeSetup(b[slot].setup, y);
        if (std::memcmp(x, y, sizeof x) != 0 || a[slot].QuickReactMode != b[slot].QuickReactMode) return false;
    }
    return true;
}

std::string ReadForm(std::string text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    text.erase(0, first);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace

int FuzzSetupFile(const uint8_t* data, size_t size)
{
    const std::string folder = FuzzProgramFolder() + "/Setup/";
    const std::string file = folder + "FUZZ.TARNB";
    WriteFuzzFile(file, std::string(reinterpret_cast<const char*>(data), size));

    const BoxEntries defaults = DefaultEntries();
    BoxEntries loaded = defaults;
    std::string lastName = "unchanged";
    if (!LoadBoxSetupFile(true, file, lastName, 0, loaded)) {
        FUZZ_CHECK(SameSetups(loaded, defaults));
        FUZZ_CHECK(lastName == "unchanged");
        return 0;
    }
    for (const bitsyncentrystruct& entry : loaded) {
        const bitsyncsetupstruct& s = entry.setup;
        FUZZ_CHECK(!s.BerTestingEnabled);
        FUZZ_CHECK(s.Model < gModelText.size() && s.InputSource < gInputSourceText.size() &&
                   s.InputCode < gInputCodeText.size() && s.OutputCode < gOutputCodeText.size());
        FUZZ_CHECK(s.LoopBandwidth < (s.Model <= 1 ? gLoopBwTextBrio.size() : gLoopBwTextHawk.size()));
    }
    FUZZ_CHECK(lastName.size() <= 1023);

    const std::string copy = folder + "FUZZCOPY.TARNB";
    std::remove(copy.c_str());
    const bool saved = SaveBoxSetupFile(true, copy, lastName, 0, loaded);
    // A name holding a line break cannot be stored, and then the file is not written at all;
    // everything else must be stored.
    FUZZ_CHECK(saved == ProfileText::ValidValue(lastName));
    BoxEntries reloaded = DefaultEntries();
    std::string reloadedName = "unchanged";
    FUZZ_CHECK(LoadBoxSetupFile(true, copy, reloadedName, 0, reloaded) == saved);
    if (!saved) return 0;
    FUZZ_CHECK(SameSetups(reloaded, loaded));
    FUZZ_CHECK(reloadedName == ReadForm(lastName));
    return 0;
}
