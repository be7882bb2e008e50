/*
 * Each slot holds the start and length of its current run of failed polls, and one answered poll
 * resets it.
 */
#include "Common/health/CardAnswers.h"

#include "VexLibs/VexTimeUnit.h"

void CardAnswers::PollResult(int slot, bool answered, int64_t steadyMs, int64_t utcMs) {
    Slot& s = At(slot);
    if (answered) {
        s = Slot{};
        return;
    }
    // Only the first failure of a run sets the times; a negative value means answering, so
    // steadyMs must not be negative.
    if (s.silentSinceSteadyMs < 0) {
        s.silentSinceSteadyMs = steadyMs;
        s.silentSinceUtcMs = utcMs;
    }
    // Stops at the maximum instead of wrapping to 0.
    if (s.failedPolls < UINT32_MAX) ++s.failedPolls;
}

void CardAnswers::Forget(int slot) { At(slot) = Slot{}; }

std::array<bool, 4> CardAnswers::SilentSlots() const { return {Silent(0), Silent(1), Silent(2), Silent(3)}; }

std::string CardSilentText(const CardAnswers& cards, int slot) {
    if (!cards.Silent(slot)) return {};
    // "2024-05-01T14:32:05.123Z": the time of day to the second.
    return "NOT ANSWERING since " + UtcStampText(cards.SilentSinceUtcMs(slot)).substr(11, 8) + " UTC";
}
