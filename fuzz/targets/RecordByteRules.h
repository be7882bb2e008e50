#pragma once
// What an encoder must give back for each byte of a decoded record: a field byte unchanged, a
// reserved byte as zero, a flag byte as 1 for any non-zero byte (the record layouts' own rules).
// A field placed at a wrong offset, or two fields sharing a byte, breaks these rules.
#include <cstddef>
#include <cstdint>

enum class RecordByte { Field, Reserved, Flag };

RecordByte SetupRecordByte(size_t at);      // 57-byte setup record
RecordByte StatusRecordByte(size_t at);     // 71-byte status record
RecordByte NetStatusRecordByte(size_t at);  // 560-byte status record
RecordByte NetCommandRecordByte(size_t at); // 260-byte command record

// True when every encoded byte follows its rule against the original byte.
bool ReencodedAsRecordRules(const uint8_t* original, const uint8_t* encoded, size_t size,
                            RecordByte (*rule)(size_t));
