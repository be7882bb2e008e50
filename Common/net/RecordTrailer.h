#pragma once
// The trailer a program with a site key puts after every status and command record it sends,
// and the check of a received one. Without a key the records go out as they always did; with a
// key each datagram is the record followed by these 44 bytes (little-endian):
//
//   +0   2   magic "TK" (0x54 0x4B)
//   +2   1   version, 1
//   +3   1   record kind: 'S' (0x53) status, 'C' (0x43) command
//   +4   8   counter: the sender's microseconds since 1970-01-01 UTC, never repeated by a sender
//   +12  32  HMAC-SHA256 with the site key over the record and trailer bytes +0 .. +11
//
// The MAC covers the kind, so a status record cannot pass as a command or the other way round;
// the counter lets a receiver refuse a record it has already seen (ReplayWindow.h). Pure
// functions over byte buffers; every length is checked before a byte is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr std::size_t kRecordTrailerSize = 44;
inline constexpr std::size_t kTrailerCounterOffset = 4;
inline constexpr std::size_t kTrailerMacOffset = 12;
inline constexpr std::size_t kTrailerMacSize = 32;
inline constexpr uint8_t kTrailerMagic0 = 0x54;  // 'T'
inline constexpr uint8_t kTrailerMagic1 = 0x4B;  // 'K'
inline constexpr uint8_t kTrailerVersion = 1;

enum class RecordKind : uint8_t { Status = 0x53, Command = 0x43 };

using SiteKeyBytes = std::vector<uint8_t>;

// The trailer's readable fields, as a capture shows them (no key needed).
struct TrailerFields {
    RecordKind kind = RecordKind::Status;
    uint64_t counter = 0;
    std::array<uint8_t, kTrailerMacSize> mac{};
};

// Reads exactly kRecordTrailerSize bytes as a trailer; nullopt for any other length, another
// magic or version, or an unknown kind.
std::optional<TrailerFields> ParseRecordTrailer(const uint8_t* data, std::size_t size);

// The record followed by its trailer.
std::vector<uint8_t> SealRecord(const uint8_t* record, std::size_t recordSize, RecordKind kind, uint64_t counter,
                                const SiteKeyBytes& key);

enum class TrailerVerdict {
    Valid,
    Missing,      // exactly the plain record: sent by a program without a key
    WrongLength,  // neither the plain nor the keyed length of this record
    NotATrailer,  // keyed length, but no trailer of this version and kind
    BadMac,       // another key, or a record or trailer changed on the way
};

struct OpenedRecord {
    TrailerVerdict verdict = TrailerVerdict::WrongLength;
    uint64_t counter = 0;  // set when the verdict is Valid
};

// Checks a received datagram that should hold a record of recordSize bytes and its trailer.
// Only a Valid datagram's first recordSize bytes may be used.
OpenedRecord OpenRecord(const uint8_t* datagram, std::size_t size, std::size_t recordSize, RecordKind kind,
                        const SiteKeyBytes& key);

// Whether two byte ranges are equal, in a time that does not depend on where they differ.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, std::size_t size);
