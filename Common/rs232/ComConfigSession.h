#pragma once
// What the COM configuration dialog does to the cards, without the window: it keeps a copy of
// the four cards' settings and of the bitsync count taken when it opened, changes a card's port
// live (the card is restarted on the new port, and so is a card the clash rule moves), pings and
// resets cards, and on "Cancel" puts everything back and restarts the installed cards.
#include "Common/rs232/ComPortConfigFile.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"

#include <array>

class comconfigsession {
public:
    comconfigsession(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount);

    int BitsyncCount() const { return bitsyncCount_; }
    briobs232cardclass& Card(int index) { return *cards_[static_cast<std::size_t>(index & 3)]; }

    void ChangePort(int card, int portIndex);
    void Ping(int card);
    void Reset(int card);
    // Accepted: the changes stay. Cancelled: every card is stopped and gets its settings back,
    // the bitsync count is restored, and the installed cards are started again (not when the
    // program is closing).
    void Finish(bool accepted);

private:
    std::array<briobs232cardclass*, 4> cards_;
    int& bitsyncCount_;
    CardPortSettings saved_;
    int savedCount_;
};
