/*
 * Applies the COM dialog's actions to the four live cards and can undo them. The constructor
 * copies the settings and the count, so it must run before the first change; Finish either leaves
 * the changes or restores those copies.
 */
#include "Common/rs232/ComConfigSession.h"

#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"

comconfigsession::comconfigsession(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount)
    : cards_(cards), bitsyncCount_(bitsyncCount), savedCount_(bitsyncCount)
{
    for (std::size_t i = 0; i < 4; ++i) saved_[i] = cards_[i]->Settings;
}

// The order matters: all cards that change port are stopped before one is started, so that each
// finds its new port released. With two cards on COM1 and COM2, moving the second to COM1 sends
// the first to COM2.
void comconfigsession::ChangePort(int card, int portIndex)
{
    briobs232cardclass& changed = Card(card);
    changed.KillComm();
    changed.Settings.PortIndex = portIndex;
    CardPortSettings settings;
    for (std::size_t i = 0; i < 4; ++i) settings[i] = cards_[i]->Settings;
    ResolvePortClashes(settings, bitsyncCount_, card);
    // A card moved off the chosen port still holds it open: it restarts on its new port.
    std::array<bool, 4> moved{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (static_cast<int>(i) == card || settings[i].PortIndex == cards_[i]->Settings.PortIndex) continue;
        moved[i] = true;
        cards_[i]->KillComm();
        cards_[i]->Settings.PortIndex = settings[i].PortIndex;
    }
    changed.InitComm();
    for (std::size_t i = 0; i < 4; ++i) {
        if (moved[i]) cards_[i]->InitComm();
    }
}

void comconfigsession::Ping(int card)
{
    BeepClick();
    LogComInfo(card & 3, Card(card).Settings);
    Card(card).InitComm();
    BeepClick();
}

void comconfigsession::Reset(int card)
{
    BeepClick();
    Card(card).KillComm();
    BeepClick();
    Card(card).InitComm();
    BeepClick();
}

void comconfigsession::Finish(bool accepted)
{
    if (accepted) return;
    for (std::size_t i = 0; i < 4; ++i) {
        cards_[i]->KillComm();
        cards_[i]->Settings = saved_[i];
    }
    // Restored before the loop below, which starts as many cards as were installed when the
    // session began.
    bitsyncCount_ = savedCount_;
    // Ended by a close: the links go with the box, so none is started again.
    if (ProgramClosing) return;
    for (int i = 0; i < bitsyncCount_ && i < 4; ++i) cards_[static_cast<std::size_t>(i)]->InitComm();
}
