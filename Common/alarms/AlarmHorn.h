#pragma once
// When the alarm pattern (BeepAlarm) sounds: at once for every new alarm, then again every
// kAlarmHornRepeatMs while an alarm is active, unacknowledged and not shelved. "Silence" quiets
// it until the next new alarm; acknowledging every active alarm ends it too. "Beep=NO" silences
// the speaker itself. The caller plays the pattern when Take says so.
#include "Common/alarms/AlarmSet.h"

#include <cstdint>
#include <vector>

inline constexpr int64_t kAlarmHornRepeatMs = 10'000;

class AlarmHorn {
public:
    // The events of a look or of an operator action, whether an alarm is active, unacknowledged
    // and not shelved now (AlarmSet::AnyActiveUnacknowledged), and the steady clock. True: sound
    // the pattern now.
    bool Take(const std::vector<AlarmEvent>& events, bool anyActiveUnacknowledged, int64_t steadyMs);
    // The "Silence" button.
    void Silence() { silenced_ = true; }
    bool Silenced() const { return silenced_; }

private:
    bool silenced_ = false;
    bool sounded_ = false;
    int64_t lastSoundMs_ = 0;
};
