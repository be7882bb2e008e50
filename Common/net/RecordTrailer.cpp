/*
 * Puts a keyed trailer behind an outgoing record and checks the one on a received datagram.
 * Sealing fills in the trailer's first 12 bytes, computes the MAC over the record and those bytes,
 * then appends the whole trailer. Opening sorts by length, parses the trailer, recomputes the MAC
 * from the received bytes and compares. Both directions share one MAC helper, so what it covers
 * must stay the same at sender and receiver. Nothing is remembered between calls; the caller
 * judges whether a counter was already seen.
 */
#include "Common/net/RecordTrailer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

// HMAC-SHA256 over the record and the trailer's header and counter.
std::array<uint8_t, kTrailerMacSize> Mac(const uint8_t* record, std::size_t recordSize, const uint8_t* head,
                                         const SiteKeyBytes& key) {
    QMessageAuthenticationCode code(QCryptographicHash::Sha256,
                                    QByteArray(reinterpret_cast<const char*>(key.data()),
                                               static_cast<qsizetype>(key.size())));
    code.addData(reinterpret_cast<const char*>(record), static_cast<qsizetype>(recordSize));
    // Stops before the MAC field, so the result is the same whether that field is still zero
    // (sealing) or already filled (opening).
    code.addData(reinterpret_cast<const char*>(head), static_cast<qsizetype>(kTrailerMacOffset));
    const QByteArray result = code.result();
    std::array<uint8_t, kTrailerMacSize> mac{};
    if (static_cast<std::size_t>(result.size()) == mac.size()) {
        for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(result[static_cast<qsizetype>(i)]);
    }
    return mac;
}

// Guards the cast to RecordKind in ParseRecordTrailer; a kind added to the enum must be added here
// too, or its trailers are refused.
bool KnownKind(uint8_t value) {
    return value == static_cast<uint8_t>(RecordKind::Status) || value == static_cast<uint8_t>(RecordKind::Command);
}

}  // namespace

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, std::size_t size) {
    // Every byte is looked at whatever the earlier ones held.
    volatile uint8_t difference = 0;
    // A differing bit, once ORed in, stays set: 0x0F against 0x0D leaves 0x02 to the end.
    for (std::size_t i = 0; i < size; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

std::optional<TrailerFields> ParseRecordTrailer(const uint8_t* data, std::size_t size) {
    // The exact size keeps the fixed offsets in range; the last byte read is 12 + 31 = 43.
    if (data == nullptr || size != kRecordTrailerSize) return std::nullopt;
    if (data[0] != kTrailerMagic0 || data[1] != kTrailerMagic1 || data[2] != kTrailerVersion || !KnownKind(data[3])) {
        return std::nullopt;
    }
    TrailerFields fields;
    fields.kind = static_cast<RecordKind>(data[3]);
    for (std::size_t i = 0; i < 8; ++i) {
        // Widened before the shift, since shifting an int by up to 56 bits is undefined. Bytes E8
        // 03 followed by zeros give 232 + 768 = 1000.
        fields.counter |= static_cast<uint64_t>(data[kTrailerCounterOffset + i]) << (8 * i);
    }
    for (std::size_t i = 0; i < kTrailerMacSize; ++i) fields.mac[i] = data[kTrailerMacOffset + i];
    return fields;
}

std::vector<uint8_t> SealRecord(const uint8_t* record, std::size_t recordSize, RecordKind kind, uint64_t counter,
                                const SiteKeyBytes& key) {
    std::vector<uint8_t> out(record, record + recordSize);
    uint8_t trailer[kRecordTrailerSize] = {kTrailerMagic0, kTrailerMagic1, kTrailerVersion,
                                           static_cast<uint8_t>(kind)};
    for (std::size_t i = 0; i < 8; ++i) trailer[kTrailerCounterOffset + i] = static_cast<uint8_t>(counter >> (8 * i));
    // Kind and counter must be in place by now, because the MAC covers them.
    const auto mac = Mac(record, recordSize, trailer, key);
    for (std::size_t i = 0; i < kTrailerMacSize; ++i) trailer[kTrailerMacOffset + i] = mac[i];
    out.insert(out.end(), trailer, trailer + kRecordTrailerSize);
    return out;
}

OpenedRecord OpenRecord(const uint8_t* datagram, std::size_t size, std::size_t recordSize, RecordKind kind,
                        const SiteKeyBytes& key) {
    OpenedRecord opened;
    if (datagram == nullptr) return opened;
    // For a 100-byte record, 100 bytes is Missing, 144 goes on to the trailer check, and other
    // sizes keep the default WrongLength.
    if (size == recordSize) {
        opened.verdict = TrailerVerdict::Missing;
        return opened;
    }
    if (size != recordSize + kRecordTrailerSize) return opened;
    const uint8_t* trailer = datagram + recordSize;
    const auto fields = ParseRecordTrailer(trailer, kRecordTrailerSize);
    if (!fields || fields->kind != kind) {
        opened.verdict = TrailerVerdict::NotATrailer;
        return opened;
    }
    const auto expected = Mac(datagram, recordSize, trailer, key);
    // Anyone can compute an HMAC with an empty key, so without a key no datagram becomes Valid.
    if (key.empty() || !ConstantTimeEqual(expected.data(), trailer + kTrailerMacOffset, kTrailerMacSize)) {
        opened.verdict = TrailerVerdict::BadMac;
        return opened;
    }
    opened.verdict = TrailerVerdict::Valid;
    opened.counter = fields->counter;
    return opened;
}
