// Status records as a remote receives them: any 560 bytes from the network. The record decodes and
// encodes back by the layout's rules, a remote box takes it whole, and the model's display texts
// of every slot are found whatever indices and numbers the record carries. The bytes after the
// record are its key trailer (TrailerRules.h).
#include "Common/box/boxclass.h"
#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"
#include "fuzz/targets/RecordByteRules.h"
#include "fuzz/targets/TrailerRules.h"

#include <algorithm>
#include <cstring>

namespace {

// The box is made on the first call and shared by all later inputs, so it still holds the previous
// input's record when the next one arrives. Checks on it must compare against its state at that
// moment and not assume a fresh box.
boxclass& RemoteBox()
{
    FuzzProgramFolder();
    static boxclass box(CardDriverFactory{}, 0, 0, NetCallback{}, BoxPanelFactory{}, BoxClocks{[] { return 0.0; }, {}});
    return box;
}

template <typename Record>
bool SameBytes(const Record& a, const Record& b, void (*encode)(const Record&, uint8_t*), size_t size)
{
    // Both buffers start uninitialised, so size must not exceed what encode writes. Comparing
    // encoded bytes leaves out struct padding and lets a NaN match itself, which == on the fields
    // would not.
    uint8_t x[kEntryRecordSize];
    uint8_t y[kEntryRecordSize];
    encode(a, x);
    encode(b, y);
    return std::memcmp(x, y, size) == 0;
}

bool SameSetup(const bitsyncsetupstruct& a, const bitsyncsetupstruct& b)
{
    return SameBytes(a, b, &EncodeSetup, kSetupRecordSize);
}

bool SameStatus(const bitsyncstatusstruct& a, const bitsyncstatusstruct& b)
{
    return SameBytes(a, b, &EncodeStatus, kStatusRecordSize);
}

// The texts a panel shows for one slot: each in its table or "ERROR", never out of a table.
void CheckDisplayTexts(bitsyncstate state, const bitsyncstatusstruct& status, const bitsyncsetupstruct& setup)
{
    const DisplayText stateText = StateDisplay(state);
    FUZZ_CHECK(stateText.valid == (state >= 0 && state < static_cast<int64_t>(gBitsyncStateText.size())));
    FUZZ_CHECK(TableDisplay(gModelText, setup.Model).valid == (setup.Model < gModelText.size()));
    FUZZ_CHECK(TableDisplay(gInputSourceText, setup.InputSource).valid == (setup.InputSource < gInputSourceText.size()));
    FUZZ_CHECK(TableDisplay(gInputCodeText, setup.InputCode).valid == (setup.InputCode < gInputCodeText.size()));
    FUZZ_CHECK(TableDisplay(gOutputCodeText, setup.OutputCode).valid == (setup.OutputCode < gOutputCodeText.size()));
    FUZZ_CHECK(!TableDisplay(gLoopBwTextBrio, setup.LoopBandwidth).text.empty());
    FUZZ_CHECK(!TableDisplay(gLoopBwTextHawk, setup.LoopBandwidth).text.empty());

    const std::string rate = FormatBitRateMbps(setup.BitRate);
    // The length test comes first because compare throws when its start lies past the end. More
    // than five characters means that something stands before the unit.
    FUZZ_CHECK(rate.size() > 5 && rate.compare(rate.size() - 5, 5, " Mbps") == 0);
    // The marker text shows that an unknown length leaves the caller's string untouched, while a
    // known one gives a pattern of eight characters.
    std::string pattern = "unchanged";
    const bool known = FspPatternForLength(setup.FspLen, pattern);
    FUZZ_CHECK(known ? pattern.size() == 8 : pattern == "unchanged");
    // The cast can turn a rate beyond the int32_t range negative, 3'000'000'000 becoming
    // -1'294'967'296, and the index must still fall inside the table.
    FUZZ_CHECK(LoopBwIndexForBitRate(static_cast<int32_t>(setup.BitRate)) < gLoopBwTextBrio.size());
    const uint32_t limit = MaxBitRateFor(setup.Model, setup.InputCode);
    FUZZ_CHECK(limit >= 5'000'000 && limit <= 20'000'000);

    bitsyncstatusstruct withBer = status;
    ComputeBer(withBer);
    // This comparison is also false for NaN, so counters that lead to a division of zero by zero
    // would fail here.
    FUZZ_CHECK(withBer.ber >= 0.0);
    // The state worked out from the status must be in the table, unlike the state passed in, which
    // may hold any number.
    FUZZ_CHECK(StateDisplay(BitsyncStateOf(status)).valid);
}

}  // namespace

int FuzzStatusRecord(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    NetStatusBuffer received{};
    in.Bytes(received.data(), received.size());
    // The trailer bytes are drawn from the same input, so this has to follow the reading of the
    // record. It works on copies and leaves received as it was.
    CheckTrailerRules(received.data(), received.size(), RecordKind::Status, in);

    const netstatusstruct record = DecodeNetStatus(received);
    NetStatusBuffer encoded{};
    EncodeNetStatus(record, encoded);
    // A plain comparison would be too strict here: a flag byte of 0x80 comes back as 1 and a
    // reserved byte as 0.
    FUZZ_CHECK(ReencodedAsRecordRules(received.data(), encoded.data(), encoded.size(), &NetStatusRecordByte));
    NetStatusBuffer again{};
    EncodeNetStatus(DecodeNetStatus(encoded), again);
    // After one round flags are 0 or 1 and reserved bytes are zero, so a second round must change
    // nothing.
    FUZZ_CHECK(again == encoded);
    FUZZ_CHECK(NetStatusHostId(received) == record.hostId);

    boxclass& box = RemoteBox();
    const int countBefore = box.BitsyncCount();
    const bool countChanged = box.TakeStatusRecord(record);
    // The record's count may be any number: -3 gives 0, and countChanged is then true only if the
    // box held another count before.
    const int count = std::clamp(record.bitsyncCount, 0, kNetSlots);
    FUZZ_CHECK(box.BitsyncCount() == count);
    FUZZ_CHECK(countChanged == (count != countBefore));
    // Slots past the count are checked too, since the box takes all of them from the record.
    for (int slot = 0; slot < kNetSlots; ++slot) {
        const size_t n = static_cast<size_t>(slot);
        const bitsyncentrystruct& entry = box.Entry(slot);
        FUZZ_CHECK(entry.state == record.states[n]);
        FUZZ_CHECK(SameStatus(entry.status, record.status[n]));
        FUZZ_CHECK(SameSetup(entry.setup, record.setup[n]));
        CheckDisplayTexts(entry.state, entry.status, entry.setup);
    }
    return 0;
}
