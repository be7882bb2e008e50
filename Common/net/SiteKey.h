#pragma once
// The site key of a station: the KeyFile setting of "Config/Platform.cfg" names a file of at
// least kSiteKeyMinBytes random bytes, which every program of the station holds. With it the
// programs put a trailer (RecordTrailer.h) after each status and command record and refuse
// records without a valid one; KeyedRecords does both for one network link.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/net/RecordTrailer.h"
#include "Common/net/ReplayWindow.h"

inline constexpr std::size_t kSiteKeyMinBytes = 32;
inline constexpr std::size_t kSiteKeyMaxBytes = 4096;

struct SiteKeyLoad {
    bool ok = false;
    SiteKeyBytes key;
    std::string problem;  // why the file was refused, for the log
};

// Reads a key file. Refused unless it is a regular file (a symbolic link is not followed) owned
// by this user, without any group or other permission, of kSiteKeyMinBytes..kSiteKeyMaxBytes.
SiteKeyLoad LoadSiteKeyFile(const std::string& path);

// The key file a KeyFile setting names: an absolute path as it is, else relative to the
// program folder.
std::string SiteKeyPath(const std::string& setting, const std::string& programFolder);

// Microseconds since 1970-01-01 UTC on the system clock.
uint64_t MicrosSinceEpoch();

// The sender-side counter: the clock's microseconds, or one more than the last counter when the
// clock has not moved on (or stepped back), so no two records of one run share a counter and a
// restarted program goes on above its earlier ones.
class RecordCounter {
public:
    using Clock = std::function<uint64_t()>;
    explicit RecordCounter(Clock clock = MicrosSinceEpoch) : clock_(std::move(clock)) {}
    uint64_t Next();

private:
    Clock clock_;
    uint64_t last_ = 0;
};

// The one counter of this process: every link of a program sends from the same address, so
// they must not share a counter value either.
uint64_t NextProcessRecordCounter();

// A receiver of a sender that started before it may hold records sent a little earlier.
inline constexpr uint64_t kStartToleranceMicros = 5'000'000;

class KeyedRecords {
public:
    using Counter = std::function<uint64_t()>;
    // startMicros: when the receiving program started (counters of unknown senders must not be
    // older, less kStartToleranceMicros).
    KeyedRecords(SiteKeyBytes key, uint64_t startMicros, Counter counter = NextProcessRecordCounter);

    std::vector<uint8_t> Seal(const uint8_t* record, std::size_t size, RecordKind kind);

    struct Check {
        bool accepted = false;
        bool logWorthy = false;  // a record of the right size that was refused
        std::string reason;
    };
    // A datagram that should hold a record of recordSize bytes and its trailer.
    Check Open(const uint8_t* datagram, std::size_t size, std::size_t recordSize, RecordKind kind,
               const std::array<uint8_t, 4>& sender);

private:
    SiteKeyBytes key_;
    Counter counter_;
    ReplayWindow replay_;
};
