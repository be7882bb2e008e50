#pragma once
// What the alarm window works on, without a window: the program's alarms as the window lists
// them, and the operator's actions on them. The program implements it over its AlarmSet, its
// AlarmHorn and its journal, so that every action is journaled and the horn hears of it; the
// window knows none of them.
#include "Common/alarms/AlarmSet.h"

#include <string>
#include <vector>

// What the alarm window shows and what its buttons do: the program's alarms, with the
// operator's actions journaled and the horn told.
class AlarmDesk {
public:
    virtual ~AlarmDesk() = default;
    // Every alarm that is not normal, or shelved, newest raise first (AlarmSet::Listed).
    virtual std::vector<AlarmView> Listed() const = 0;
    // How the window names a position: the remote "Host 3  127.0.0.4", the host "" (own box).
    virtual std::string PositionName(int position) const = 0;
    virtual void Acknowledge(const std::vector<AlarmId>& ids, const std::string& comment) = 0;
    virtual void Shelve(const std::vector<AlarmId>& ids, ShelveFor how, const std::string& comment) = 0;
    virtual void Unshelve(const std::vector<AlarmId>& ids) = 0;
    // The "Silence" button: the horn quiet until the next new alarm.
    virtual void Silence() = 0;
    virtual bool Silenced() const = 0;
};
