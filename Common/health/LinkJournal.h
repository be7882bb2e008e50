#pragma once
// The journal's events of a host's link:
//   host.stale  "silent_s": seconds since the host's last status record; "last_sequence": its
//               sequence number
//   host.live   "first": true for the first record heard from the host since the start, else
//               false with "silent_s": how long nothing had come
#include "Common/health/LinkHealth.h"
#include "Common/journal/JournalEvent.h"

#include <string>

JournalEvent LinkChangeEvent(const std::string& host, const LinkChange& change, uint32_t lastSequence);
