#pragma once
// The host's view of its own cards: whether each slot's card answered its last poll, and since
// when it has not. A failed poll leaves the slot's last state in its entry (the box puts it
// back), so the lamps alone would go on showing the last good state; this is what tells the
// windows to draw the card in its stale look with the time it stopped answering, and the alarms
// to raise "card ERROR".
#include <array>
#include <cstdint>
#include <string>

class CardAnswers {
public:
    // The outcome of one status poll of the slot's card (slot 0..3) at steadyMs / utcMs.
    void PollResult(int slot, bool answered, int64_t steadyMs, int64_t utcMs);
    // The slot's card is no longer polled (taken out, the bitsync count lowered): it counts as
    // answering again.
    void Forget(int slot);

    bool Silent(int slot) const { return At(slot).silentSinceSteadyMs >= 0; }
    std::array<bool, 4> SilentSlots() const;
    // The first failed poll of the present run of failures; -1 while the card answers.
    int64_t SilentSinceSteadyMs(int slot) const { return At(slot).silentSinceSteadyMs; }
    int64_t SilentSinceUtcMs(int slot) const { return At(slot).silentSinceUtcMs; }
    // Failed polls in a row.
    uint32_t FailedPolls(int slot) const { return At(slot).failedPolls; }

private:
    struct Slot {
        int64_t silentSinceSteadyMs = -1;
        int64_t silentSinceUtcMs = -1;
        uint32_t failedPolls = 0;
    };
    const Slot& At(int slot) const { return slots_[static_cast<std::size_t>(slot & 3)]; }
    Slot& At(int slot) { return slots_[static_cast<std::size_t>(slot & 3)]; }

    std::array<Slot, 4> slots_{};
};

// "NOT ANSWERING since 14:32:05 UTC" for a silent slot, "" for one that answers.
std::string CardSilentText(const CardAnswers& cards, int slot);
