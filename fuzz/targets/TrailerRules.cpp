#include "fuzz/targets/TrailerRules.h"

#include "Common/net/SiteKey.h"

#include <algorithm>
#include <vector>

namespace {

const SiteKeyBytes& FuzzKey() {
    static const SiteKeyBytes key(32, 0xA5);
    return key;
}

}  // namespace

void CheckTrailerRules(const uint8_t* record, std::size_t recordSize, RecordKind kind, FuzzInput& in) {
    // One byte says how many bytes follow the record: none up to a trailer and a bit (longer
    // datagrams are refused by their length like these).
    std::vector<uint8_t> datagram(record, record + recordSize);
    const std::size_t extra = std::min<std::size_t>(in.Byte() % (kRecordTrailerSize + 5), in.Left());
    datagram.resize(recordSize + extra);
    in.Bytes(datagram.data() + recordSize, extra);
    const RecordKind other = kind == RecordKind::Status ? RecordKind::Command : RecordKind::Status;

    const OpenedRecord opened = OpenRecord(datagram.data(), datagram.size(), recordSize, kind, FuzzKey());
    const auto fields = ParseRecordTrailer(datagram.data() + recordSize, extra);
    switch (opened.verdict) {
    case TrailerVerdict::Missing:
        FUZZ_CHECK(extra == 0);
        break;
    case TrailerVerdict::WrongLength:
        FUZZ_CHECK(extra != 0 && extra != kRecordTrailerSize);
        break;
    case TrailerVerdict::NotATrailer:
        FUZZ_CHECK(extra == kRecordTrailerSize && (!fields || fields->kind != kind));
        break;
    case TrailerVerdict::BadMac:
    case TrailerVerdict::Valid: {
        FUZZ_CHECK(extra == kRecordTrailerSize && fields && fields->kind == kind);
        // Valid exactly when the bytes are what the key makes of this record and counter.
        const std::vector<uint8_t> sealed = SealRecord(record, recordSize, kind, fields->counter, FuzzKey());
        FUZZ_CHECK((opened.verdict == TrailerVerdict::Valid) == (sealed == datagram));
        if (opened.verdict == TrailerVerdict::Valid) FUZZ_CHECK(opened.counter == fields->counter);
        break;
    }
    }

    // Sealed with the key: it opens with its counter, once; as the other kind, or with any one
    // byte changed, never.
    const uint64_t counter = (static_cast<uint64_t>(in.U32()) << 32) | in.U32();
    std::vector<uint8_t> sealed = SealRecord(record, recordSize, kind, counter, FuzzKey());
    FUZZ_CHECK(sealed.size() == recordSize + kRecordTrailerSize);
    const OpenedRecord good = OpenRecord(sealed.data(), sealed.size(), recordSize, kind, FuzzKey());
    FUZZ_CHECK(good.verdict == TrailerVerdict::Valid && good.counter == counter);
    FUZZ_CHECK(OpenRecord(sealed.data(), sealed.size(), recordSize, other, FuzzKey()).verdict != TrailerVerdict::Valid);
    KeyedRecords receiver(FuzzKey(), 0, [counter] { return counter; });
    FUZZ_CHECK(receiver.Open(sealed.data(), sealed.size(), recordSize, kind, {10, 0, 0, 1}).accepted);
    FUZZ_CHECK(!receiver.Open(sealed.data(), sealed.size(), recordSize, kind, {10, 0, 0, 1}).accepted);
    const std::size_t at = (static_cast<std::size_t>(in.U32())) % sealed.size();
    sealed[at] = static_cast<uint8_t>(sealed[at] ^ (in.Byte() | 1));
    FUZZ_CHECK(OpenRecord(sealed.data(), sealed.size(), recordSize, kind, FuzzKey()).verdict != TrailerVerdict::Valid);
}
