/*
 * Loads and saves the cards' COM settings as a sectioned text file, keeps installed cards on
 * separate ports and logs a card's settings. Reading overlays the file on the settings passed in,
 * so the caller supplies the defaults. It does not check port numbers or look for shared ports;
 * ResolvePortClashes does that as a separate step.
 */
#include "Common/rs232/ComPortConfigFile.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexSysUtils.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* kCountSection = "Number of Cards";

// Sections count from 1: card index 0 is "PortConfig_Card_1".
std::string Section(int cardIndex)
{
    return "PortConfig_Card_" + std::to_string(cardIndex + 1);
}

}  // namespace

std::string ComConfigPath()
{
    return ConfigPath(kComConfigFileName);
}

bool ReadComConfigFile(const std::string& path, CardPortSettings& cards, int& bitsyncCount)
{
    const ProfileReader file(path);
    int32_t count = 0;
    // Returns before anything is assigned, so the caller's settings and count stay whole on
    // failure.
    if (!file.ReadInt(kCountSection, "NumCards", count)) return false;
    // A file with 0 cards gives 1, and one with 9 gives 4.
    bitsyncCount = ClampToRange<int32_t>(4, 1, count);
    // All four sections are read whatever the count, so cards that are not installed get their
    // settings too.
    for (int i = 0; i < 4; ++i) {
        ComPortConfig& c = cards[static_cast<std::size_t>(i)];
        const std::string section = Section(i);
        file.ReadInt(section, "PortNum", c.PortIndex);
        std::string name;
        if (file.ReadString(section, "PortName", name)) c.SetDeviceName(name);
        file.ReadInt(section, "BaudRate", c.BaudIndex);
        file.ReadInt(section, "UserDefBaudRate", c.UserBaud);
        file.ReadInt(section, "FlowControl", c.FlowControl);
        file.ReadInt(section, "DataBits", c.DataBits);
        file.ReadInt(section, "Parity", c.Parity);
        file.ReadInt(section, "StopBits", c.StopBits);
        uint32_t size = 0;
        if (file.ReadUnsigned(section, "MaxRxBufSize", 10, size)) {
            // Clamped while still unsigned, so a very large number becomes 32 and cannot turn
            // negative in the cast.
            c.ReadSize = static_cast<int32_t>(ClampToRange<uint32_t>(1, kMaxBufferSize, size));
        }
        if (file.ReadUnsigned(section, "MaxTxBufSize", 10, size)) {
            c.WriteCount = static_cast<int32_t>(ClampToRange<uint32_t>(1, kMaxBufferSize, size));
        }
    }
    return true;
}

bool WriteComConfigFile(const std::string& path, const CardPortSettings& cards, int bitsyncCount)
{
    // The backup must be made before the edit is committed, while the path still holds the
    // previous contents.
    BackupFile(path);
    ProfileFileEdit edit(path, true);
    edit.WriteInt(kCountSection, "NumCards", bitsyncCount);
    for (int i = 0; i < 4; ++i) {
        const ComPortConfig& c = cards[static_cast<std::size_t>(i)];
        const std::string section = Section(i);
        edit.WriteInt(section, "PortNum", c.PortIndex);
        edit.WriteString(section, "PortName", c.DeviceNameText());
        edit.WriteInt(section, "BaudRate", c.BaudIndex);
        edit.WriteInt(section, "UserDefBaudRate", c.UserBaud);
        edit.WriteInt(section, "FlowControl", c.FlowControl);
        edit.WriteInt(section, "DataBits", c.DataBits);
        edit.WriteInt(section, "Parity", c.Parity);
        edit.WriteInt(section, "StopBits", c.StopBits);
        edit.WriteNumber(section, "MaxRxBufSize", 10, static_cast<uint32_t>(c.ReadSize));
        // Sizes are written without a clamp but read back with one: the default WriteCount of 0 is
        // saved as 0 and loads as 1.
        edit.WriteNumber(section, "MaxTxBufSize", 10, static_cast<uint32_t>(c.WriteCount));
    }
    return edit.Commit();
}

// For example, three installed cards on COM1, COM1 and COM2: the second clashes with the first,
// finds COM1 and COM2 taken and moves to COM3; the third stays. A `keep` at or above the count has
// no effect, because only installed cards are compared.
void ResolvePortClashes(CardPortSettings& cards, int bitsyncCount, int keep)
{
    const int count = ClampToRange(0, 4, bitsyncCount);
    // Looks at installed cards only, so a port named by a card that is not installed counts as
    // free.
    const auto used = [&](int port, int except) {
        for (int j = 0; j < count; ++j) {
            if (j != except && cards[static_cast<std::size_t>(j)].PortIndex == port) return true;
        }
        return false;
    };
    for (int pass = 0; pass < 4; ++pass) {
        bool moved = false;
        for (int i = 0; i < count; ++i) {
            if (i == keep) continue;
            const int port = cards[static_cast<std::size_t>(i)].PortIndex;
            bool clash = !ValidPortIndex(port);
            for (int j = 0; j < count && !clash; ++j) {
                // Only a lower-numbered card or the kept one can push card i away, so just one of
                // two cards sharing a port moves.
                clash = j != i && cards[static_cast<std::size_t>(j)].PortIndex == port && (j == keep || j < i);
            }
            if (!clash) continue;
            // At most three other cards hold ports, so one of the 32 is free.
            for (int free = 0; free < kComPortCount; ++free) {
                if (!used(free, i)) {
                    cards[static_cast<std::size_t>(i)].PortIndex = free;
                    // The name follows the index, so both fields describe the same port.
                    cards[static_cast<std::size_t>(i)].SetDeviceName(PortNameText(free));
                    moved = true;
                    break;
                }
            }
        }
        // A pass without a move means that nothing is left to settle.
        if (!moved) break;
    }
}

// An index outside its table leaves the text after its label blank.
void LogComInfo(int cardIndex, const ComPortConfig& s)
{
    LogInfo("", cardIndex);
    std::string text = "---COM INFO USED FOR CARD " + std::to_string(cardIndex + 1) + "\r\n";
    text += "   Port         " + PortNameText(s.PortIndex) + "\r\n";
    text += "   Baud         " + std::to_string(s.UserBaud) + "\r\n";
    text += "   Flow Control " + FlowControlText(s.FlowControl) + "\r\n";
    text += "   Data Bits    " + DataBitsText(s.DataBits) + "\r\n";
    text += "   Parity       " + ParityText(s.Parity) + "\r\n";
    text += "   Stop Bits    " + StopBitsText(s.StopBits) + "\r\n";
    LogInfo(text, cardIndex);
    LogInfo("", cardIndex);
}
