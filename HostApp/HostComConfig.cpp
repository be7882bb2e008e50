/*
 * Moves the COM port settings between the four RS-232 card objects, the configuration file and the
 * dialog. Every entry point first collects the cards through CardsOf and does nothing when even
 * one is lacking, so the code behind it uses all four without null checks. The settings live in
 * the cards and the bitsync count in the box, and both travel together.
 */
#include "HostApp/HostComConfig.h"

#include "Common/box/boxclass.h"
#include "Common/rs232/ComPortConfigFile.h"
#include "Common/rs232/SerialCardLinks.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"
#include "Common/rs232/ui/TarnHost_ConfigUnit.h"
#include "VexLibs/VexGlobals.h"

#include <QWidget>

#include <optional>

namespace {

// The four RS-232 card objects, or none when the driver has none (tests' scripted drivers).
std::optional<std::array<briobs232cardclass*, 4>> CardsOf(SerialCardLinks* links)
{
    if (links == nullptr) return std::nullopt;
    std::array<briobs232cardclass*, 4> cards{};
    for (int i = 0; i < 4; ++i) {
        cards[static_cast<std::size_t>(i)] = links->SerialCard(i);
        if (cards[static_cast<std::size_t>(i)] == nullptr) return std::nullopt;
    }
    return cards;
}

CardPortSettings SettingsOf(const std::array<briobs232cardclass*, 4>& cards)
{
    CardPortSettings settings;
    for (std::size_t i = 0; i < 4; ++i) settings[i] = cards[i]->Settings;
    return settings;
}

}  // namespace

void ReadComConfig(boxclass& box, SerialCardLinks* links)
{
    const auto cards = CardsOf(links);
    if (!cards) return;
    CardPortSettings settings = SettingsOf(*cards);
    int count = box.BitsyncCount();
    if (ReadComConfigFile(ComConfigPath(), settings, count)) box.SetBitsyncCount(count);
    // This needs the count set just above, and it also runs when no file was read, so clashes are
    // settled before the settings reach the cards.
    ResolvePortClashes(settings, box.BitsyncCount());
    for (std::size_t i = 0; i < 4; ++i) (*cards)[i]->Settings = settings[i];
}

void WriteComConfig(boxclass& box, SerialCardLinks* links)
{
    const auto cards = CardsOf(links);
    if (!cards) return;
    WriteComConfigFile(ComConfigPath(), SettingsOf(*cards), box.BitsyncCount());
}

void LogComInfo(SerialCardLinks* links, int slot)
{
    const auto cards = CardsOf(links);
    if (!cards || slot < 0 || slot > 3) return;
    // This picks the overload that takes a slot and settings, not this function again.
    LogComInfo(slot, (*cards)[static_cast<std::size_t>(slot)]->Settings);
}

bool ShowConfigDialog(boxclass& box, SerialCardLinks* links)
{
    auto cards = CardsOf(links);
    if (!cards) return false;
    int count = box.BitsyncCount();
    // MainWindowHandle must hold a QWidget pointer or null for this cast to be valid.
    const bool accepted = RunComConfigDialog(*cards, count, static_cast<QWidget*>(MainWindowHandle));
    box.SetBitsyncCount(count);
    return accepted;
}
