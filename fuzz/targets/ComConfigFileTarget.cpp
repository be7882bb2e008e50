// The COM configuration file "Config/Tarn232ComPortCfg.Cfg" as any bytes. Reading takes the
// count (clamped to 1..4) and every key present, and never a buffer size outside 1..32; moving
// installed cards off shared ports leaves each on a port of its own; and writing what was read and
// reading it again gives the same settings (the port names as the read rules present them).
#include "Common/rs232/ComPortConfigFile.h"
#include "VexLibs/ProfileText.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <cstdio>

namespace {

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

CardPortSettings Defaults()
{
    CardPortSettings cards;
    for (int i = 0; i < 4; ++i) {
        cards[static_cast<size_t>(i)] = DefaultPortSettings();
        cards[static_cast<size_t>(i)].PortIndex = i;
    }
    return cards;
}

}  // namespace

int FuzzComConfigFile(const uint8_t* data, size_t size)
{
    const std::string folder = FuzzProgramFolder() + "/Config/";
    const std::string file = folder + "FuzzCom.Cfg";
    WriteFuzzFile(file, std::string(reinterpret_cast<const char*>(data), size));

    CardPortSettings cards = Defaults();
    int count = 3;
    if (!ReadComConfigFile(file, cards, count)) {
        FUZZ_CHECK(cards == Defaults() && count == 3);
        return 0;
    }
    FUZZ_CHECK(count >= 1 && count <= 4);
    for (const ComPortConfig& c : cards) {
        FUZZ_CHECK(c.ReadSize >= 1 && c.ReadSize <= kMaxBufferSize);
        FUZZ_CHECK(c.WriteCount >= 0 && c.WriteCount <= kMaxBufferSize);
        FUZZ_CHECK(c.DeviceNameText().size() <= kDeviceNameCopied);
    }

    CardPortSettings resolved = cards;
    ResolvePortClashes(resolved, count);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(ValidPortIndex(resolved[static_cast<size_t>(i)].PortIndex));
        for (int j = 0; j < i; ++j) {
            FUZZ_CHECK(resolved[static_cast<size_t>(i)].PortIndex != resolved[static_cast<size_t>(j)].PortIndex);
        }
    }

    const std::string copy = folder + "FuzzComCopy.Cfg";
    std::remove(copy.c_str());
    std::remove((copy + ".BAK").c_str());
    bool namesStorable = true;
    for (const ComPortConfig& c : cards) namesStorable = namesStorable && ProfileText::ValidValue(c.DeviceNameText());
    const bool written = WriteComConfigFile(copy, cards, count);
    FUZZ_CHECK(written == namesStorable);
    if (!written) return 0;
    CardPortSettings reread = Defaults();
    int rereadCount = 0;
    FUZZ_CHECK(ReadComConfigFile(copy, reread, rereadCount));
    FUZZ_CHECK(rereadCount == count);
    for (size_t i = 0; i < cards.size(); ++i) {
        ComPortConfig expected = cards[i];
        expected.SetDeviceName(ReadForm(cards[i].DeviceNameText()));
        expected.ModemEvents = reread[i].ModemEvents;  // not kept in the file
        // A size the file could not give (a card's 1024 default, an untouched 0) reads back clamped.
        expected.ReadSize = std::clamp<int32_t>(cards[i].ReadSize, 1, kMaxBufferSize);
        expected.WriteCount = std::clamp<int32_t>(cards[i].WriteCount, 1, kMaxBufferSize);
        FUZZ_CHECK(reread[i] == expected);
    }
    return 0;
}
