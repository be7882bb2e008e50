// The key trailer of status and command records: its byte layout, the check of every kind of
// damaged or foreign datagram, the replay window and the sender-side counter.
#include <gtest/gtest.h>

#include <vector>

#include "Common/model/NetRecords.h"
#include "Common/net/RecordTrailer.h"
#include "Common/net/ReplayWindow.h"
#include "Common/net/SenderLogLimiter.h"
#include "Common/net/SiteKey.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ip = std::array<uint8_t, 4>;

Bytes CountingBytes(std::size_t size, uint8_t first = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

const SiteKeyBytes kKey = CountingBytes(32, 1);  // 0x01 .. 0x20

// Worked out apart from this code (HMAC-SHA256 of a standard library): the trailer of the
// 260-byte record 00 01 02 .. (mod 256) as a command, counter 0x0102030405060708, key 01 .. 20.
const Bytes kGoldenCommandTrailer = {
    0x54, 0x4b, 0x01, 0x43, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xa6, 0xaf, 0xee,
    0x59, 0xf6, 0xfe, 0x3e, 0xe1, 0x0c, 0x17, 0xd1, 0x9d, 0xce, 0x97, 0x13, 0x88, 0x82, 0xb8,
    0xe2, 0x03, 0x64, 0xdc, 0xfd, 0x69, 0x18, 0x45, 0xb8, 0x34, 0xa9, 0x05, 0x83, 0x14};

TEST(RecordTrailer, SealedCommandHasTheDocumentedBytes) {
    const Bytes record = CountingBytes(kNetCommandSize);
    const Bytes sealed = SealRecord(record.data(), record.size(), RecordKind::Command, 0x0102030405060708ull, kKey);
    ASSERT_EQ(sealed.size(), kNetCommandSize + kRecordTrailerSize);
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + kNetCommandSize), record);
    EXPECT_EQ(Bytes(sealed.begin() + kNetCommandSize, sealed.end()), kGoldenCommandTrailer);

    const auto fields = ParseRecordTrailer(kGoldenCommandTrailer.data(), kGoldenCommandTrailer.size());
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->kind, RecordKind::Command);
    EXPECT_EQ(fields->counter, 0x0102030405060708ull);
}

// Every length from nothing to one byte past the keyed record: only the plain length reads as
// "missing" and only the keyed one can be valid; nothing else is looked into.
TEST(RecordTrailer, EveryOtherLengthIsRefusedByLength) {
    for (const auto& [recordSize, kind] : {std::pair{kNetCommandSize, RecordKind::Command},
                                           std::pair{kNetStatusSize, RecordKind::Status}}) {
        const Bytes record = CountingBytes(recordSize, 9);
        Bytes sealed = SealRecord(record.data(), record.size(), kind, 77, kKey);
        sealed.push_back(0);  // room for the one-too-long case
        for (std::size_t length = 0; length <= recordSize + kRecordTrailerSize + 1; ++length) {
            SCOPED_TRACE(testing::Message() << recordSize << " record, " << length << " bytes");
            // A copy of exactly this length, so reading past it is caught by the sanitizers.
            const Bytes datagram(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(length));
            const OpenedRecord opened = OpenRecord(datagram.data(), datagram.size(), recordSize, kind, kKey);
            const TrailerVerdict expected = length == recordSize                       ? TrailerVerdict::Missing
                                            : length == recordSize + kRecordTrailerSize ? TrailerVerdict::Valid
                                                                                        : TrailerVerdict::WrongLength;
            EXPECT_EQ(opened.verdict, expected);
            if (expected == TrailerVerdict::Valid) {
                EXPECT_EQ(opened.counter, 77u);
            }
        }
    }
    for (std::size_t length = 0; length <= kRecordTrailerSize + 1; ++length) {
        Bytes trailer = kGoldenCommandTrailer;
        trailer.resize(length);
        EXPECT_EQ(ParseRecordTrailer(trailer.data(), trailer.size()).has_value(), length == kRecordTrailerSize)
            << length;
    }
}

// One changed bit anywhere, another key, another kind: the record is refused, and for the
// reason an operator can act on.
TEST(RecordTrailer, DamagedOrForeignDatagramsAreRefused) {
    const Bytes record = CountingBytes(kNetCommandSize);
    const Bytes good = SealRecord(record.data(), record.size(), RecordKind::Command, 1000, kKey);
    struct Case {
        const char* what;
        std::size_t flipByte;  // SIZE_MAX: none
        SiteKeyBytes key;
        RecordKind kind;
        TrailerVerdict expected;
    };
    const std::size_t t = kNetCommandSize;
    const SiteKeyBytes otherKey = CountingBytes(32, 2);
    const Case cases[] = {
        {"unchanged", SIZE_MAX, kKey, RecordKind::Command, TrailerVerdict::Valid},
        {"first record byte", 0, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"target host byte", kNetCommandTargetOffset, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"last record byte", t - 1, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"magic", t, kKey, RecordKind::Command, TrailerVerdict::NotATrailer},
        {"version", t + 2, kKey, RecordKind::Command, TrailerVerdict::NotATrailer},
        {"kind byte", t + 3, kKey, RecordKind::Command, TrailerVerdict::NotATrailer},
        {"counter low byte", t + kTrailerCounterOffset, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"counter high byte", t + kTrailerCounterOffset + 7, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"first MAC byte", t + kTrailerMacOffset, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"last MAC byte", t + kRecordTrailerSize - 1, kKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"another key", SIZE_MAX, otherKey, RecordKind::Command, TrailerVerdict::BadMac},
        {"a longer key with the same start", SIZE_MAX, CountingBytes(33, 1), RecordKind::Command,
         TrailerVerdict::BadMac},
        {"no key", SIZE_MAX, SiteKeyBytes{}, RecordKind::Command, TrailerVerdict::BadMac},
        {"taken as a status trailer", SIZE_MAX, kKey, RecordKind::Status, TrailerVerdict::NotATrailer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes datagram = good;
        if (c.flipByte != SIZE_MAX) datagram[c.flipByte] ^= 0x10;
        // A status-sized record: the same bytes checked as a 260-byte status cannot pass either.
        EXPECT_EQ(OpenRecord(datagram.data(), datagram.size(), kNetCommandSize, c.kind, c.key).verdict, c.expected);
    }
}

TEST(RecordTrailer, ConstantTimeEqualComparesEveryByte) {
    const Bytes a = CountingBytes(32);
    for (std::size_t i = 0; i < a.size(); ++i) {
        Bytes b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE(ConstantTimeEqual(a.data(), b.data(), a.size())) << i;
    }
    EXPECT_TRUE(ConstantTimeEqual(a.data(), a.data(), a.size()));
    EXPECT_TRUE(ConstantTimeEqual(a.data(), nullptr, 0));
}

// What a receiver takes from one sender, in arrival order.
TEST(ReplayWindow, TakesEachCounterOnceAndToleratesReordering) {
    constexpr uint64_t kSpan = ReplayWindow::kReorderSpanMicros;
    constexpr uint64_t kBase = 1'700'000'000'000'000ull;
    using V = ReplayVerdict;
    struct Case {
        const char* what;
        std::vector<uint64_t> counters;
        std::vector<V> verdicts;
    };
    const Case cases[] = {
        {"rising", {kBase, kBase + 1, kBase + 250'000}, {V::New, V::New, V::New}},
        {"the same again", {kBase, kBase + 5, kBase + 5}, {V::New, V::New, V::Replayed}},
        {"an old one again", {kBase, kBase + 5, kBase}, {V::New, V::New, V::Replayed}},
        {"reordered within the span", {kBase + 10, kBase + 3, kBase + 7, kBase + 3},
         {V::New, V::New, V::New, V::Replayed}},
        {"late beyond the span", {kBase + kSpan + 1, kBase}, {V::New, V::Replayed}},
        {"late at the span's edge", {kBase + kSpan, kBase}, {V::New, V::New}},
        {"before the program started", {kBase - 5'000'001}, {V::BeforeFloor}},
        {"a refused one leaves the window as it was", {kBase - 6'000'000, kBase, kBase + 1}, {V::BeforeFloor, V::New, V::New}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayWindow window(kBase - 5'000'000);
        std::vector<V> got;
        for (uint64_t counter : c.counters) got.push_back(window.Take(Ip{10, 0, 0, 5}, counter));
        EXPECT_EQ(got, c.verdicts);
    }
}

TEST(ReplayWindow, SendersAreKeptApartAndBounded) {
    ReplayWindow window(0);
    EXPECT_EQ(window.Take(Ip{10, 0, 0, 5}, 100), ReplayVerdict::New);
    // Another sender may use the same counter (its own clock).
    EXPECT_EQ(window.Take(Ip{10, 0, 0, 6}, 100), ReplayVerdict::New);
    EXPECT_EQ(window.Take(Ip{10, 0, 0, 6}, 100), ReplayVerdict::Replayed);

    // A flood of counters inside the span: the ones the window had to let go of stay refused.
    ReplayWindow flood(0);
    const Ip sender{10, 0, 0, 9};
    for (uint64_t c = 1000; c < 1000 + 3 * ReplayWindow::kRecentCounters; ++c) {
        ASSERT_EQ(flood.Take(sender, c), ReplayVerdict::New) << c;
    }
    for (uint64_t c = 1000; c < 1000 + 3 * ReplayWindow::kRecentCounters; ++c) {
        EXPECT_EQ(flood.Take(sender, c), ReplayVerdict::Replayed) << c;
    }

    // The table keeps at most kMaxSenders; the sender heard from longest ago makes room.
    ReplayWindow many(0);
    for (std::size_t i = 0; i <= ReplayWindow::kMaxSenders; ++i) {
        many.Take(Ip{10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}, 500);
    }
    EXPECT_EQ(many.SendersKept(), ReplayWindow::kMaxSenders);
    EXPECT_EQ(many.Take(Ip{10, 1, 1, 0}, 500), ReplayVerdict::Replayed);  // the newest is still known
}

TEST(SenderLogLimiter, OneLinePerSenderAndMinuteAndABoundOnSenders) {
    SenderLogLimiter limiter;
    const Ip a{192, 0, 2, 7};
    const Ip b{192, 0, 2, 8};
    struct Step {
        Ip sender;
        double at;
        bool due;
    };
    const Step steps[] = {
        {a, 100.0, true}, {a, 100.5, false}, {b, 101.0, true}, {a, 159.9, false},
        {a, 160.0, true}, {b, 160.5, false}, {b, 161.0, true},
        {a, 150.0, true},  // the clock stepped back: a new minute starts
    };
    for (const Step& s : steps) {
        EXPECT_EQ(limiter.LineDue(s.sender, s.at), s.due) << static_cast<int>(s.sender[3]) << " at " << s.at;
    }

    // Forged senders by the hundred still give at most kMaxSenders lines a minute.
    SenderLogLimiter forged;
    int lines = 0;
    for (int i = 0; i < 500; ++i) lines += forged.LineDue(Ip{198, 51, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}, 10.0 + i * 0.01);
    EXPECT_EQ(lines, static_cast<int>(SenderLogLimiter::kMaxSenders));
    EXPECT_TRUE(forged.LineDue(Ip{198, 51, 9, 9}, 71.0));  // the first ones' minute is over
}

TEST(RecordCounter, NeverRepeatsAndFollowsTheClockUpward) {
    std::vector<uint64_t> clock = {1000, 1000, 1000, 999, 5000, 4000, 6000};
    std::size_t next = 0;
    RecordCounter counter([&] { return clock[next++]; });
    std::vector<uint64_t> got;
    for (std::size_t i = 0; i < clock.size(); ++i) got.push_back(counter.Next());
    EXPECT_EQ(got, (std::vector<uint64_t>{1000, 1001, 1002, 1003, 5000, 5001, 6000}));

    // A program started later counts on from its clock, above what it sent before.
    const uint64_t first = NextProcessRecordCounter();
    EXPECT_GT(NextProcessRecordCounter(), first);
    EXPECT_GE(first + 1'000'000, MicrosSinceEpoch());
}

}  // namespace
