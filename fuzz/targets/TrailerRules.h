#pragma once
// The key trailer's rules, checked by the status and command record targets on the bytes that
// follow the record in their input (a length byte, then that many bytes after the record): what a receiver with the site key makes of the record with
// those bytes after it, and that a sealed record opens once and never after a changed byte.
#include "Common/net/RecordTrailer.h"
#include "fuzz/targets/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

void CheckTrailerRules(const uint8_t* record, std::size_t recordSize, RecordKind kind, FuzzInput& in);
