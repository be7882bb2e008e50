// The setup command bytes, the FSP sequences and the pattern justification.
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/model/BitsyncTables.h"
#include "tests/support/LogFolderTest.h"

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Starting point of the table tests: each case takes a fresh setup by value and changes only the
// fields it is about, so nothing carries over from one case to the next.
bitsyncsetupstruct DefaultSetup()
{
    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    return setup;
}

// The bytes between the clock byte and the quick-react byte (the option group).
Bytes OptionGroup(const Bytes& all)
{
    // 0x00 0x02, 8 rate bytes, loop, input code, output code, detector, clock = 15 bytes before it.
    return Bytes(all.begin() + 15, all.end() - 2);
}

class CommandArray : public LogFolderTest {};

// The full default command is 23 bytes and the reduced one 17. The difference is the six option
// bytes 0xC1 to 0xCD; the detector, clock, quick-react and end bytes stay in both forms.
TEST_F(CommandArray, DefaultSetupGivesTheDocumentedBytes)
{
    const Bytes expected{0x00, 0x02, 0x90, 0x12, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x82, 0xA0, 0xB3,
                         0x09, 0x00, 0xC1, 0xC3, 0xC8, 0xCB, 0xC9, 0xCD, 0x04, 0x0A};
    EXPECT_EQ(FillInCommandAry(DefaultSetup(), false, false), expected);

    // The reduced form leaves out the option group (self test .. BER bytes).
    const Bytes reduced{0x00, 0x02, 0x90, 0x12, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                        0x82, 0xA0, 0xB3, 0x09, 0x00, 0x04, 0x0A};
    EXPECT_EQ(FillInCommandAry(DefaultSetup(), false, true), reduced);
}

// The high nibble of a rate byte is its position, 9 and then 1 to 7, and the low nibble is one
// decimal digit, most significant first. The rate is padded to eight digits: 10 is 00000010, so
// only the seventh byte carries a digit other than zero, 0x61.
TEST_F(CommandArray, RateBytesCarryEightDecimalDigits)
{
    struct Case {
        uint32_t rate;
        Bytes bytes;
    };
    // For 1,220,000,000 the number of tens of millions is 122, and 0x90 + 122 = 0x10A, which cut
    // to one byte is 0x0A. That is why the rate is held at 99,999,999 before it is split into
    // digits.
    const std::vector<Case> cases{
        {2'000'000, {0x90, 0x12, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
        {12'345'678, {0x91, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}},
        {20'000'000, {0x92, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
        {10, {0x90, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61, 0x70}},
        {99'999'999, {0x99, 0x19, 0x29, 0x39, 0x49, 0x59, 0x69, 0x79}},
        // Beyond eight digits the rate is sent as the largest one the bytes can say, never as a
        // byte that leaves its nibble (1,220,000,000 would otherwise put 0x0A, end of setup, first).
        {1'220'000'000, {0x99, 0x19, 0x29, 0x39, 0x49, 0x59, 0x69, 0x79}},
        {4'294'967'295u, {0x99, 0x19, 0x29, 0x39, 0x49, 0x59, 0x69, 0x79}},
    };
    for (const Case& c : cases) {
        bitsyncsetupstruct setup = DefaultSetup();
        setup.BitRate = c.rate;
        const Bytes all = FillInCommandAry(setup, false, false);
        EXPECT_EQ(Bytes(all.begin() + 2, all.begin() + 10), c.bytes) << c.rate;
    }
}

// The loop, input and output codes take a varying number of bytes, so everything after them moves.
// The cases use the reduced form, where exactly four bytes follow the codes: detector, clock,
// quick react and end of setup.
TEST_F(CommandArray, CodeBytesFollowTheirTables)
{
    struct Case {
        const char* what;
        uint32_t loop, input, output;
        Bytes bytes;  // loop byte .. output code bytes
    };
    // Inputs 15 and 16 lie on either side of the jump from 0xAF to 0xD0, and outputs 15 and 16 of
    // the one from 0xBF to 0xDE. An index with no code adds no byte at all: with input 30 the
    // output byte 0xDF directly follows the loop byte.
    const std::vector<Case> cases{
        {"loop 0", 0, 0, 3, {0x8B, 0xA0, 0xB3}},
        {"loop 1", 1, 0, 3, {0x88, 0xA0, 0xB3}},
        {"loop 2", 2, 0, 3, {0x85, 0xA0, 0xB3}},
        {"loop 4", 4, 0, 3, {0x81, 0xA0, 0xB3}},
        {"loop 5", 5, 0, 3, {0x8F, 0xA0, 0xB3}},
        {"loop 6", 6, 0, 3, {0x8E, 0xA0, 0xB3}},
        {"loop 7", 7, 0, 3, {0x8D, 0xA0, 0xB3}},
        {"loop 16 (hawk index) falls back", 16, 0, 3, {0x82, 0xA0, 0xB3}},
        {"input 15", 3, 15, 0, {0x82, 0xAF, 0xB0}},
        {"input 16", 3, 16, 15, {0x82, 0xD0, 0xBF}},
        {"input 29", 3, 29, 16, {0x82, 0xDD, 0xDE}},
        {"input 30 sends nothing", 3, 30, 17, {0x82, 0xDF}},
        {"output 18 is the RNRZ-9 group", 3, 1, 18, {0x82, 0xA1, 0x07, 0xD1, 0xDD, 0xDF}},
        {"output 19 sends nothing", 3, 2, 19, {0x82, 0xA2}},
    };
    for (const Case& c : cases) {
        bitsyncsetupstruct setup = DefaultSetup();
        setup.LoopBandwidth = c.loop;
        setup.InputCode = c.input;
        setup.OutputCode = c.output;
        const Bytes all = FillInCommandAry(setup, false, true);
        EXPECT_EQ(Bytes(all.begin() + 10, all.begin() + 10 + static_cast<long>(c.bytes.size())), c.bytes) << c.what;
        // The comparison above sees only the expected bytes. The total shows that no further code
        // byte follows them: output 18 gives 10 + 6 + 4 = 20, input 30 gives 10 + 2 + 4 = 16.
        EXPECT_EQ(all.size(), 10 + c.bytes.size() + 4) << c.what;
    }
}

TEST_F(CommandArray, OptionGroupBytes)
{
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so a case can depend on
        // nothing but the setup it is handed.
        void (*change)(bitsyncsetupstruct&);
        Bytes group;
    };
    // The disable bytes 0xC4 to 0xC7 go between 0xC8 and the known-error byte, and only those that
    // are set are sent. BER normally takes two bytes, off or on (0xC9, 0xCA) and then the input
    // kind (0xCD, 0xCF). With BER on, a single-ended input and the internal pattern, the one byte
    // 0xCE replaces both. Input source 8 gives 0xCF whether or not ExtBerMode is set.
    const std::vector<Case> cases{
        {"self test and 11-bit pattern off", [](bitsyncsetupstruct& s) { s.StartupAutoTestEnabled = false; s.Pattern15Bit = false; },
         {0xC0, 0xC2, 0xC8, 0xCB, 0xC9, 0xCD}},
        {"all four output disables, in order", [](bitsyncsetupstruct& s) {
             s.NrzlDcOutputDisabledAtSymbolUnlock = s.NrzlDcOutputDisabledAtEsNo5Db = true;
             s.PcmEncoderOutputDisabledAtSymbolUnlock = s.PcmEncoderOutputDisabledAtEsNo5Db = true; },
         {0xC1, 0xC3, 0xC8, 0xC4, 0xC5, 0xC6, 0xC7, 0xCB, 0xC9, 0xCD}},
        {"only the last disable", [](bitsyncsetupstruct& s) { s.PcmEncoderOutputDisabledAtEsNo5Db = true; },
         {0xC1, 0xC3, 0xC8, 0xC7, 0xCB, 0xC9, 0xCD}},
        {"known errors", [](bitsyncsetupstruct& s) { s.KnownErrorMode = true; }, {0xC1, 0xC3, 0xC8, 0xCC, 0xC9, 0xCD}},
        {"BER off, differential", [](bitsyncsetupstruct& s) { s.InputSource = 8; s.ExtBerMode = true; },
         {0xC1, 0xC3, 0xC8, 0xCB, 0xC9, 0xCF}},
        {"BER on, differential", [](bitsyncsetupstruct& s) { s.BerTestingEnabled = true; s.InputSource = 8; },
         {0xC1, 0xC3, 0xC8, 0xCB, 0xCA, 0xCF}},
        {"BER on, single ended, external pattern", [](bitsyncsetupstruct& s) { s.BerTestingEnabled = true; s.ExtBerMode = true; },
         {0xC1, 0xC3, 0xC8, 0xCB, 0xCA, 0xCD}},
        {"BER on, single ended, internal pattern", [](bitsyncsetupstruct& s) { s.BerTestingEnabled = true; },
         {0xC1, 0xC3, 0xC8, 0xCB, 0xCE}},
    };
    for (const Case& c : cases) {
        bitsyncsetupstruct setup = DefaultSetup();
        c.change(setup);
        EXPECT_EQ(OptionGroup(FillInCommandAry(setup, false, false)), c.group) << c.what;
    }
}

TEST_F(CommandArray, FlagsAndTheirLogLines)
{
    bitsyncsetupstruct setup = DefaultSetup();
    setup.BitDecisionDetector = false;
    setup.Do90DegClkOut = true;
    setup.OutputCode = 18;
    const size_t mark = Mark();
    uint8_t array[kCommandArrayReserved];
    // The buffer starts out as non-zero garbage, so the zeros checked after the command can only
    // come from FillInCommandAry clearing the rest of the array.
    std::fill(std::begin(array), std::end(array), 0xEE);
    int count = -1;
    EXPECT_EQ(FillInCommandAry(setup, true, false, array, count), 0);
    // The default command has 23 bytes; RNRZ-9 sends four output bytes instead of one, which makes
    // 26 and moves the detector byte from index 13 to 16.
    ASSERT_EQ(count, 26);
    EXPECT_EQ(array[16], 0x08);  // after the four RNRZ-9 bytes
    EXPECT_EQ(array[17], 0x01);
    EXPECT_EQ(array[count - 2], 0x0E);
    EXPECT_EQ(array[count - 1], 0x0A);
    for (int i = count; i < kCommandArraySize; ++i) EXPECT_EQ(array[i], 0) << "byte " << i << " not cleared";

    // The log lines come in the order of the bytes they describe: output code, clock, quick react.
    // The output code is logged only for RNRZ-9, so the default setup below gives two lines
    // instead of three.
    const std::vector<LogLine> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "RNRZ-9 Output Code Set");
    EXPECT_EQ(lines[1].text, "90 Deg Output Clock Set");
    EXPECT_EQ(lines[2].text, "Quick React Mode Set");
    for (const LogLine& line : lines) EXPECT_EQ(line.code, 0);

    const size_t again = Mark();
    FillInCommandAry(DefaultSetup(), false, false);
    const std::vector<LogLine> plain = LogSince(again);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].text, "0 Deg Output Clock Set");
    EXPECT_EQ(plain[1].text, "Quick React Mode NOT Set");
}

// Each choice here is the longest of its kind: RNRZ-9 adds three bytes, the four disables add
// four, and a differential input keeps BER at two bytes where the internal pattern would need one.
// That is 23 + 3 + 4 = 30 bytes. An option that adds a byte has to be set here as well as counted
// in kLongestSetupCommand.
TEST_F(CommandArray, LongestSetupFitsTheArray)
{
    bitsyncsetupstruct setup = DefaultSetup();
    setup.OutputCode = 18;
    setup.NrzlDcOutputDisabledAtSymbolUnlock = setup.NrzlDcOutputDisabledAtEsNo5Db = true;
    setup.PcmEncoderOutputDisabledAtSymbolUnlock = setup.PcmEncoderOutputDisabledAtEsNo5Db = true;
    setup.BerTestingEnabled = true;
    setup.InputSource = 8;
    EXPECT_EQ(FillInCommandAry(setup, true, false).size(), static_cast<size_t>(kLongestSetupCommand));
}

TEST(FspPattern, JustifiesToBit31OfTheFirstWord)
{
    struct Case {
        uint32_t msw, lsw, wantMsw, wantLsw;
    };
    // The two words are shifted left as one 64-bit value until its top bit is set.
    // 0x000000AB:CDEF0123 has 24 leading zeros and becomes 0xABCDEF01:23000000. A zero pattern has
    // no bit to bring up and must come back unchanged.
    const std::vector<Case> cases{
        {0x0000EB90, 0, 0xEB900000, 0},
        {0x000000AB, 0xCDEF0123, 0xABCDEF01, 0x23000000},
        {0, 0x0000EB90, 0xEB900000, 0},
        {0xFE6B2840, 0, 0xFE6B2840, 0},
        {0x80000000, 0x00000001, 0x80000000, 0x00000001},
        {0, 1, 0x80000000, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t msw = c.msw, lsw = c.lsw;
        JustifyFspPattern(99, msw, lsw);
        EXPECT_EQ(msw, c.wantMsw) << std::hex << c.msw << ":" << c.lsw;
        EXPECT_EQ(lsw, c.wantLsw) << std::hex << c.msw << ":" << c.lsw;
    }
}

TEST(FspPattern, SequencesAndArgumentRule)
{
    // The wire order differs from the argument order: the pattern goes first, then length and
    // tolerance, and the frame length last. The multi-byte values are sent high byte first, so
    // 0x1234 goes out as 0x12, 0x34.
    EXPECT_EQ(FspEnableSequence(0x1234, 24, 3, 0xFAF32000, 0x11223344),
              (Bytes{0x05, 0xFA, 0xF3, 0x20, 0x00, 0x11, 0x22, 0x33, 0x44, 24, 3, 0x12, 0x34, 0x0A}));
    EXPECT_EQ(FspDisableSequence(), (Bytes{0x06, 0x0A}));

    struct Case {
        int32_t frame, length, tolerance;
        bool valid;
    };
    // The pattern length runs from 1 to 64 and the tolerance from 0 to 14. The frame must be at
    // least as long as the pattern, so 31 with 32 fails and 64 with 64 passes, and must fit the
    // two bytes it is sent in, at most 65535.
    const std::vector<Case> cases{
        {2048, 32, 1, true},  {64, 64, 14, true},  {1, 1, 0, true},     {65535, 16, 0, true},
        {2048, 65, 1, false}, {2048, 0, 1, false}, {2048, 32, 15, false}, {2048, 32, -1, false},
        {31, 32, 1, false},   {65536, 32, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FspArgumentsValid(c.frame, c.length, c.tolerance), c.valid)
            << c.frame << " " << c.length << " " << c.tolerance;
    }
}

}  // namespace
