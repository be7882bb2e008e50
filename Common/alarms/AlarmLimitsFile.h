#pragma once
// "Config/AlarmLimits.cfg": the alarm limits of a program, a profile file of its own (the setup
// files stay exactly as they are). Sections (AlarmSectionName):
//   [Alarms]                     PassEndSeconds
//   [Bitsync 1] .. [Bitsync 4]   the host program's bitsyncs
//   [Host 1 Bitsync 1] .. [Host 32 Bitsync 4], [Host 1] .. [Host 32]   the remote's
// Keys of a bitsync section, per kind: the switch (YES/NO), the limit, the dead band and the
// persistence in seconds:
//   EsNoLow, EsNoLowDb, EsNoLowDeadBandDb, EsNoLowPersistenceS
//   BerHigh, BerHighRatio, BerHighDeadBandDecades, BerHighPersistenceS
//   OffsetFrequency, OffsetFrequencyLowHz, OffsetFrequencyHighHz, OffsetFrequencyDeadBandHz,
//     OffsetFrequencyPersistenceS
//   SignalVoltageLow, SignalVoltageLowV, SignalVoltageLowDeadBandV, SignalVoltageLowPersistenceS
//   BitsyncLockLost, BitsyncLockLostPersistenceS
//   FrameSyncLockLost, FrameSyncLockLostPersistenceS
//   CardError, CardErrorPersistenceS
// A host section: HostStale, HostStalePersistenceS.
// Numbers are decimal with a '.' whatever the locale, exponents allowed (1e-5).
//
// Reading: a missing file, section or key leaves the default. A value that does not read, or
// lies outside its range (AlarmLimitRulesOf), takes the default with one log line that names
// the file, section, key and value. An offset band whose low edge is not below its high edge
// takes both default edges; a dead band not narrower than half its band takes the default dead
// band, or none where that does not fit either (one log line each).
#include "Common/alarms/AlarmLimits.h"

#include <string>
#include <vector>

inline constexpr const char* kAlarmLimitsFileName = "AlarmLimits.cfg";
inline constexpr const char* kAlarmGeneralSection = "Alarms";
inline constexpr const char* kPassEndKey = "PassEndSeconds";
inline constexpr double kPassEndMinSeconds = 10;
inline constexpr double kPassEndMaxSeconds = 86400;
inline constexpr double kPersistenceMaxSeconds = 3600;

// The keys of a kind and the ranges of its values. Keys that a kind does not have are empty.
struct AlarmLimitRules {
    std::string enabledKey;
    std::string limitKey;
    std::string upperKey;
    std::string deadBandKey;
    std::string persistenceKey;
    double limitMin = 0, limitMax = 0;  // for limit and upper
    double deadBandMax = 0;
};
const AlarmLimitRules& AlarmLimitRulesOf(AlarmKind kind);

// StartDirectory + "/Config/AlarmLimits.cfg"
std::string AlarmLimitsPath();

// remote: the 32 host positions; else the host program's own box.
AlarmLimits ReadAlarmLimitsFile(const std::string& path, bool remote);

// Writes [Alarms] and every key of the sections of the positions given (kOwnBox, or the
// remote's host positions), as the whole new file, after a ".BAK" copy of the old one. False
// when it could not be written; the file is then as it was and the log says why.
bool WriteAlarmLimitsFile(const std::string& path, const AlarmLimits& limits, const std::vector<int>& positions);

// A number as the file holds it: the shortest text that reads back the same.
std::string AlarmNumberText(double value);
// Reads a number of the file: decimal, optional sign and exponent, nothing else; finite only.
bool ReadAlarmNumber(const std::string& text, double& value);
