/*
 * Tells for each byte of a record how it must look after decoding and encoding again: a field
 * unchanged, a reserved byte zero, a flag 0 or 1. The network record rules hand offsets inside
 * embedded setup and status records to the smaller rules, and the comparison at the end applies
 * whichever rule it is given.
 */
#include "fuzz/targets/RecordByteRules.h"

#include "Common/model/BitsyncRecords.h"
#include "Common/model/NetRecords.h"

RecordByte SetupRecordByte(size_t at)
{
    // The thirteen flags from BitDecisionDetector (24) to UsingFsp (36).
    return at >= 24 && at <= 36 ? RecordByte::Flag : RecordByte::Field;
}

RecordByte StatusRecordByte(size_t at)
{
    return (at >= 11 && at <= 14) || (at >= 23 && at <= 30) ? RecordByte::Reserved : RecordByte::Field;
}

RecordByte NetStatusRecordByte(size_t at)
{
    // Regions are tested from the highest offset down; in another order a lower region would claim
    // the bytes of those above it.
    if (at >= kNetStatusReservedOffset) return RecordByte::Reserved;
    // The remainder is the offset within one setup, so byte 24 of the second setup is again a
    // flag.
    if (at >= kNetStatusSetupsOffset) return SetupRecordByte((at - kNetStatusSetupsOffset) % kSetupRecordSize);
    if (at >= kNetStatusRecordsOffset) return StatusRecordByte((at - kNetStatusRecordsOffset) % kStatusRecordSize);
    return RecordByte::Field;
}

RecordByte NetCommandRecordByte(size_t at)
{
    if (at >= kNetCommandTargetOffset) return RecordByte::Field;
    if (at >= kNetCommandSetupsOffset) return SetupRecordByte((at - kNetCommandSetupsOffset) % kSetupRecordSize);
    if (at >= kNetCommandLinkAnalysisOffset) return RecordByte::Flag;
    if (at >= kNetCommandReservedOffset) return RecordByte::Reserved;
    if (at >= kNetCommandApplyOffset) return RecordByte::Flag;
    return RecordByte::Field;
}

bool ReencodedAsRecordRules(const uint8_t* original, const uint8_t* encoded, size_t size,
                            RecordByte (*rule)(size_t))
{
    for (size_t i = 0; i < size; ++i) {
        uint8_t expected = original[i];
        switch (rule(i)) {
        case RecordByte::Field:
            break;
        case RecordByte::Reserved:
            expected = 0;
            break;
        case RecordByte::Flag:
            // A flag stored as 0x80 must come back as 1.
            expected = original[i] != 0 ? 1 : 0;
            break;
        }
        if (encoded[i] != expected) return false;
    }
    return true;
}
