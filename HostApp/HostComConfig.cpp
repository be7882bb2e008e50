#include "HostApp/HostComConfig.h"

#include "Common/box/boxclass.h"
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/rs232/ComPortConfigFile.h"
#include "Common/rs232/ui/TarnHost_ConfigUnit.h"
#include "VexLibs/VexGlobals.h"

#include <QWidget>

namespace {

// The box's RS-232 card objects, or none when its driver has none (tests' scripted drivers).
qbsbriobitsyncclass* CardDriverOf(boxclass& box)
{
    return dynamic_cast<qbsbriobitsyncclass*>(box.Driver());
}

CardPortSettings SettingsOf(qbsbriobitsyncclass& driver)
{
    CardPortSettings settings;
    for (int i = 0; i < 4; ++i) settings[static_cast<std::size_t>(i)] = driver.Card232(i).Settings;
    return settings;
}

}  // namespace

void ReadComConfig(boxclass& box)
{
    qbsbriobitsyncclass* driver = CardDriverOf(box);
    if (driver == nullptr) return;
    CardPortSettings settings = SettingsOf(*driver);
    int count = box.BitsyncCount();
    if (ReadComConfigFile(ComConfigPath(), settings, count)) box.SetBitsyncCount(count);
    ResolvePortClashes(settings, box.BitsyncCount());
    for (int i = 0; i < 4; ++i) driver->Card232(i).Settings = settings[static_cast<std::size_t>(i)];
}

void WriteComConfig(boxclass& box)
{
    qbsbriobitsyncclass* driver = CardDriverOf(box);
    if (driver == nullptr) return;
    WriteComConfigFile(ComConfigPath(), SettingsOf(*driver), box.BitsyncCount());
}

void LogComInfo(boxclass& box, int slot)
{
    qbsbriobitsyncclass* driver = CardDriverOf(box);
    if (driver == nullptr || slot < 0 || slot > 3) return;
    LogComInfo(slot, driver->Card232(slot).Settings);
}

bool ShowConfigDialog(boxclass& box)
{
    qbsbriobitsyncclass* driver = CardDriverOf(box);
    if (driver == nullptr) return false;
    int count = box.BitsyncCount();
    std::array<briobs232cardclass*, 4> cards{};
    for (int i = 0; i < 4; ++i) cards[static_cast<std::size_t>(i)] = &driver->Card232(i);
    const bool accepted = RunComConfigDialog(cards, count, static_cast<QWidget*>(MainWindowHandle));
    box.SetBitsyncCount(count);
    return accepted;
}
