// The setup command both ways: any setup record the host encodes with FillInCommandAry must be
// read back by the emulated card's own parser of the command into the same fields, within the
// command array's documented limits. The command also fits the driver's array, ends with its one
// end-of-setup byte, and the array form matches the byte-vector form.
#include "Common/emu/EmulatedCardSetup.h"
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "tests/support/cardsetup/ExpectedCardSetup.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <array>

int FuzzSetupCommand(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t record[kSetupRecordSize];
    in.Bytes(record, sizeof record);
    const uint8_t flags = in.Byte();
    const bool quickReact = (flags & 1) != 0;
    const bool reduced = (flags & 2) != 0;
    const bitsyncsetupstruct setup = DecodeSetup(record);

    const std::vector<uint8_t> bytes = FillInCommandAry(setup, quickReact, reduced);
    FUZZ_CHECK(bytes.size() <= static_cast<size_t>(kLongestSetupCommand));
    FUZZ_CHECK(!bytes.empty() && bytes.back() == 0x0A);
    FUZZ_CHECK(std::count(bytes.begin(), bytes.end(), uint8_t{0x0A}) == 1);

    std::array<uint8_t, kCommandArrayReserved> array;
    array.fill(0xEE);
    int count = -1;
    FUZZ_CHECK(FillInCommandAry(setup, quickReact, reduced, array.data(), count) == 0);
    FUZZ_CHECK(count == static_cast<int>(bytes.size()));
    FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), array.begin()));
    FUZZ_CHECK(std::all_of(array.begin() + count, array.begin() + kCommandArraySize, [](uint8_t b) { return b == 0; }));
    FUZZ_CHECK(std::all_of(array.begin() + kCommandArraySize, array.end(), [](uint8_t b) { return b == 0xEE; }));

    const emulatedcardsetup before;
    emulatedcardsetup parsed = before;
    FUZZ_CHECK(ParseSetupCommand(bytes, parsed) == setupparseresult::ok);
    FUZZ_CHECK(parsed == ExpectedCardSetup(setup, quickReact, reduced, before));
    return 0;
}
