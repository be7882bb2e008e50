#pragma once
// The journal's events of the alarms. Every one names the alarm's host and, for a bitsync's
// alarm, its bitsync, and has "alarm" (the kind: "EsNoLow", ... "HostStale"), "severity"
// ("high", "medium", "low") and "state" (the state after the event):
//   alarm.raise     "value" (the reading, null for kinds without one), "limit" (the limit it
//                   passed, null for kinds without one); "shelved": true when shelved
//   alarm.clear     "value"; "shelved": true when shelved; "replaced": true when the alarm went
//                   because another host took its host's place in the list
//   alarm.ack       "comment", "user", "pc"
//   alarm.shelve    "for" ("15 min", "1 h", "end of pass"), "until" (UTC, for a time),
//                   "comment", "user", "pc"
//   alarm.unshelve  "reason" ("expired", "end of pass", "operator"); "user" and "pc" when an
//                   operator unshelved it
#include "Common/alarms/AlarmSet.h"
#include "Common/journal/JournalEvent.h"

JournalEvent AlarmJournalEvent(const AlarmEvent& event);
