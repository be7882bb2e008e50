/*
 * Decides from each batch of events and the steady clock whether to sound now, remembering the
 * last sound to space the repeats.
 */
#include "Common/alarms/AlarmHorn.h"

bool AlarmHorn::Take(const std::vector<AlarmEvent>& events, bool anyActiveUnacknowledged, int64_t steadyMs) {
    bool newAlarm = false;
    for (const AlarmEvent& event : events) newAlarm = newAlarm || event.newAlarm;
    const bool repeat = !silenced_ && anyActiveUnacknowledged &&
                        (!sounded_ || steadyMs - lastSoundMs_ >= kAlarmHornRepeatMs || steadyMs < lastSoundMs_);
    if (!newAlarm && !repeat) return false;
    // A new alarm ends the silence; a repeat never gets here while silenced.
    silenced_ = false;
    sounded_ = true;
    lastSoundMs_ = steadyMs;
    return true;
}
