// The emulated card as a card: its signal over time (read through the LPT driver), its setup
// parser and its text readouts.
#include "Common/emu/EmulatedCardSetup.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/model/BitsyncTables.h"
#include "tests/support/LptTestSupport.h"

#include <cmath>
#include <cstdlib>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the emulated card at three levels: its signal as the LPT driver reads it, its setup
// parser, and its text readouts. The driver tests share one path: build a rig with a card profile
// per slot, open it, send a setup, advance the rig's clock so the card can lock, then compare what
// the driver reads with what the bit rate and profile predict. Readings that depend on lock or on
// accumulated bits therefore need an Advance first. The parser and readout tests call their
// functions directly, with neither driver nor clock.
class EmulatedCard : public LptTest {
protected:
    static bitsyncsetupstruct Setup(uint32_t rate)
    {
        bitsyncsetupstruct setup;
        SetDefaultBitsyncSetup(0, setup);
        setup.BitRate = rate;
        return setup;
    }
    // Parsing stops at the first character that is not part of the number, so a readout padded
    // with a NUL still converts. Text with no number in it gives 0.
    static double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
};

TEST_F(EmulatedCard, ClockCountGrowsWithTheBitRate)
{
    for (uint32_t rate : {100'000u, 2'000'000u, 20'000'000u}) {
        lptrig rig;
        rig.Open();
        bitsyncsetupstruct setup = Setup(rate);
        ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
        rig.clock->Advance(1.0);  // locked by now
        uint32_t first = 0, second = 0;
        ASSERT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(1, first));
        // Elapsed time is taken from the clock instead of assumed to be 2.0, so any time that
        // passes on it during the second read is part of the expected count.
        const double t0 = rig.clock->Seconds();
        rig.clock->Advance(2.0);
        ASSERT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(1, second));
        const double elapsed = rig.clock->Seconds() - t0;
        // The mask keeps the difference within 30 bits, so it stays right if the counter wraps
        // once between the reads: from 0x3FFFFFFF to 4 gives 5. Two seconds at 20 Mbit/s is about
        // 40 million counts, far below the 1,073,741,824 at which a wrap would become ambiguous.
        EXPECT_NEAR(static_cast<double>((second - first) & 0x3FFFFFFF), rate * elapsed, rate * 0.05) << rate;
    }
}

TEST_F(EmulatedCard, ErrorCountFollowsTheBitErrorRatioOfItsEsNo)
{
    emulatedcardprofile strong, weak, forced;
    strong.nominalEsNoDb = 12;
    weak.nominalEsNoDb = 6;
    // The error ratio changes steeply with Es/No, so slot 1 is held at exactly 6 dB; drift would
    // move it away from the single value computed below.
    weak.esNoDriftDb = 0;
    forced.nominalEsNoDb = 12;
    lptrig rig({{0, strong}, {1, weak}, {2, forced}});
    rig.Open();
    bitsyncsetupstruct setup = Setup(1'000'000);
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
    // Set only after slots 0 and 1 have their setups, so the forced errors are switched on here
    // for slot 2 alone. Its 12 dB signal adds almost no errors of its own, which leaves the forced
    // ones to be measured.
    setup.KnownErrorMode = true;
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(2, setup, false));
    rig.clock->Advance(10.0);
    auto ratio = [&rig](int slot) {
        uint32_t clocks = 0, errors = 0;
        EXPECT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(slot, clocks));
        EXPECT_TRUE(rig.driver->GetLinkAnalysisErrorCountStatus(slot, errors));
        return clocks > 0 ? static_cast<double>(errors) / clocks : -1.0;
    };
    // This is half of erfc(sqrt(Es/No)) with Es/No as a plain ratio: 6 dB is 10^0.6, about 3.98,
    // which gives roughly 0.0024. Ten seconds at 1 Mbit/s then yields some 24,000 errors, enough
    // for the 10% tolerance. At 12 dB the same formula gives about 1e-8, well under the 1e-6 limit
    // for slot 0.
    const double expectedWeak = 0.5 * std::erfc(std::sqrt(std::pow(10.0, 0.6)));
    EXPECT_NEAR(ratio(1), expectedWeak, expectedWeak * 0.1);
    EXPECT_LT(ratio(0), 1e-6);
    EXPECT_NEAR(ratio(2), 1e-4, 0.3e-4) << "forced errors";
}

TEST_F(EmulatedCard, ReadoutsDriftAroundTheirNominalValues)
{
    emulatedcardprofile profile;
    profile.nominalEsNoDb = 12;
    profile.esNoDriftDb = 1.5;
    profile.nominalOffsetHz = 125;
    profile.offsetDriftHz = 40;
    lptrig rig({{2, profile}});
    rig.Open();
    bitsyncsetupstruct setup = Setup(2'000'000);
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(2, setup, false));
    // The lows start far above and the highs far below any expected reading, so the first sample
    // replaces all four.
    double esLow = 1e9, esHigh = -1e9, offLow = 1e9, offHigh = -1e9;
    // Forty samples 1.7 s apart cover 68 s of card time, so that the drift has room to show both
    // its limits and its spread.
    for (int i = 0; i < 40; ++i) {
        rig.clock->Advance(1.7);
        std::string es, offset;
        int16_t count = 0;
        ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(2, es, false, count));
        ASSERT_TRUE(rig.driver->GetOffsetFrequencyStatus(2, offset));
        EXPECT_EQ(es.size(), 7u);
        EXPECT_EQ(offset.size(), 7u);
        esLow = std::min(esLow, Number(es));
        esHigh = std::max(esHigh, Number(es));
        offLow = std::min(offLow, Number(offset));
        offHigh = std::max(offHigh, Number(offset));
    }
    // The limits leave a margin beyond the nominal drift: Es/No must stay between 10.05 and 13.95
    // dB, and the offset below between 81 and 169 Hz. The spread checks catch the opposite error,
    // a readout that never moves.
    EXPECT_GT(esLow, 12 - 1.5 * 1.3);
    EXPECT_LT(esHigh, 12 + 1.5 * 1.3);
    EXPECT_GT(esHigh - esLow, 1.0) << "Es/No drifts";
    EXPECT_GT(offLow, 125 - 40 * 1.1);
    EXPECT_LT(offHigh, 125 + 40 * 1.1);
    EXPECT_GT(offHigh - offLow, 30.0) << "offset frequency drifts";
}

TEST_F(EmulatedCard, FspRateIsBitRateOverFrameLengthWhileFspModeRunsLocked)
{
    lptrig rig;
    rig.Open();
    bitsyncsetupstruct setup = Setup(2'000'000);
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 4000, 32, 1, 0xFE6B2840, 0));
    std::string text;
    // Starts at -1 so that the 0 expected before lock must have been written by the call.
    int16_t count = -1;
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(count, 0) << "not locked yet";
    rig.clock->Advance(1.0);
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    // 2,000,000 bits per second over a frame length of 4000 gives 500 frames per second.
    EXPECT_EQ(count, 500);
    // 2,000,000 / 32 is 62,500, more than the int16_t count can hold, so the reading must stop at
    // 32767 and not wrap negative. The test does not advance the clock after this command: the new
    // frame length counts without waiting for lock again.
    ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 32, 32, 1, 0xFE6B2840, 0));
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(count, 32767) << "the count saturates";
    ASSERT_TRUE(rig.driver->DisableBsFspSigQualMode(0));
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(count, 0);
}

// The scripted signal and health faults of a locked card in FSP mode, each as the host reads it:
// the state from the operational status, frame lock, FSP rate, Es/No and whether bits are counted.
// Cleared, the card reads as before.
TEST_F(EmulatedCard, SignalFaultsShowInWhatTheHostReads)
{
    struct Case {
        const char* name;
        void (*fault)(emulatedcardfaults&);
        bitsyncstate state;
        uint8_t frameLocked;
        int16_t fspRate;
        double esNo;
        bool bitsCounted;
    };
    // The first row is the fault-free baseline and must stay first, because every case is compared
    // with cases[0] once its fault is cleared. Losing bit lock also takes away frame lock, the FSP
    // rate and bit counting, while losing frame lock leaves bit lock and counting alone. The two
    // Es/No rows lie on either side of the quality threshold.
    const Case cases[] = {
        {"none", [](emulatedcardfaults&) {}, kStateLock, 1, 500, 12.0, true},
        {"bit lock lost", [](emulatedcardfaults& f) { f.bitLockLost = true; }, kStateSearch, 0, 0, 12.0, false},
        {"frame lock lost", [](emulatedcardfaults& f) { f.frameLockLost = true; }, kStateLock, 0, 0, 12.0, true},
        {"Es/No dip below the quality threshold", [](emulatedcardfaults& f) { f.esNoDb = 3.5; }, kStateLockNoQuality, 1,
         500, 3.5, true},
        {"Es/No dip above it", [](emulatedcardfaults& f) { f.esNoDb = 7.25; }, kStateLock, 1, 500, 7.25, true},
        {"status error", [](emulatedcardfaults& f) { f.statusError = true; }, kStateError, 0, 500, 12.0, true},
    };
    emulatedcardprofile profile;
    profile.fspOption = true;
    // Without drift the Es/No text can be compared exactly with 12.0, 3.5 and 7.25.
    profile.esNoDriftDb = 0;
    for (const Case& c : cases) {
        lptrig rig({{0, profile}});
        rig.Open();
        bitsyncsetupstruct setup = Setup(2'000'000);
        ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
        ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 4000, 32, 1, 0xFE6B2840, 0));
        rig.clock->Advance(1.0);
        // An ASSERT that fails in here leaves only this lambda, so the loop still goes on to clear
        // the fault and read again.
        const auto read = [&](const Case& expected, const char* when) {
            bitsyncstate state = -1;
            bitsyncstatusstruct status{};
            ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, state, status, setup)) << c.name << when;
            EXPECT_EQ(state, expected.state) << c.name << when;
            EXPECT_EQ(status.framesynclocked, expected.frameLocked) << c.name << when;
            std::string text;
            int16_t rate = -1;
            ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, rate)) << c.name << when;
            EXPECT_DOUBLE_EQ(Number(text), expected.esNo) << c.name << when;
            EXPECT_EQ(rate, expected.fspRate) << c.name << when;
            uint32_t before = 0, after = 0;
            ASSERT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(0, before));
            // At 2 Mbit/s half a second adds about 1,000,000 bits, so equal counts mean that
            // counting has stopped.
            rig.clock->Advance(0.5);
            ASSERT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(0, after));
            EXPECT_EQ(after != before, expected.bitsCounted) << c.name << when;
        };
        // The fault is set on a card that is already locked, and the clock is not advanced before
        // the status read, so it has to show at once. Clearing it must likewise restore lock
        // without a new wait.
        c.fault(rig.Card(0).Faults());
        read(c, " (fault on)");
        rig.Card(0).Faults() = emulatedcardfaults{};
        read(cases[0], " (fault cleared)");
    }
}

TEST_F(EmulatedCard, RefusedSetupsShowInTheSerialInterfaceFlags)
{
    emulatedcardprofile tenMbit;
    tenMbit.modelDigit = 'C';  // odd: no 20 MBit option
    lptrig rig({{0, tenMbit}});
    rig.Open();
    bitsyncsetupstruct setup = Setup(15'000'000);
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false)) << "the card takes every byte";
    EXPECT_EQ(rig.Card(0).SetupsTaken(), 0);
    EXPECT_EQ(rig.Card(0).SetupsRefused(), 1);
    // The refusal is visible to the host only here: the send succeeded, and the second status byte
    // carries the flag. Reading clears it, so a caller that drops the first reading loses the
    // error.
    uint8_t b[5] = {};
    ASSERT_TRUE(rig.driver->GetBITStatus(0, b[0], b[1], b[2], b[3], b[4]));
    EXPECT_EQ(b[1], 0x08) << "semantic error";
    ASSERT_TRUE(rig.driver->GetBITStatus(0, b[0], b[1], b[2], b[3], b[4]));
    EXPECT_EQ(b[1], 0x00) << "reported once";
    bitsyncentrystruct entry;
    // Five seconds is ample for a card with an accepted setup to lock, so still searching shows
    // that the refused one was not put to use.
    rig.clock->Advance(5);
    ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateSearch);
}

TEST(EmulatedCardParser, MalformedSetupsAreRefusedWhole)
{
    bitsyncsetupstruct setup;
    setup.InputCode = 1;
    setup.OutputCode = 18;
    setup.BitRate = 1234567;
    const Bytes good = FillInCommandAry(setup, true, false);
    emulatedcardsetup parsed;
    ASSERT_EQ(ParseSetupCommand(good, parsed), setupparseresult::ok);
    EXPECT_EQ(parsed.setup.BitRate, 1234567u);
    EXPECT_EQ(parsed.setup.OutputCode, 18u);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The good setup with byte `at` replaced by value, or left out when value is negative.
    auto edit = [&good](size_t at, int value) {
        Bytes b;
        for (size_t i = 0; i < good.size(); ++i) {
            if (i != at) {
                b.push_back(good[i]);
            } else if (value >= 0) {
                b.push_back(static_cast<uint8_t>(value));
            }
        }
        return b;
    };
    Bytes extra = good;
    extra.push_back(0x00);
    bitsyncsetupstruct disables;
    // Both disables are on so that the command contains both bytes to swap.
    disables.NrzlDcOutputDisabledAtSymbolUnlock = disables.NrzlDcOutputDisabledAtEsNo5Db = true;
    disables.BitRate = 50;
    Bytes swapped = FillInCommandAry(disables, false, false);
    std::swap(swapped[18], swapped[19]);  // 0xC5 before 0xC4
    // Each row breaks one rule. In 0x9A the low half is A, or 10, which is no decimal digit;
    // leaving out byte 13 moves all later bytes up by one.
    const std::vector<Case> cases{
        {"no 0x02", edit(1, 0x03)},
        {"digit above 9", edit(2, 0x9A)},
        {"digits out of order", edit(3, 0x20)},
        {"unknown loop byte", edit(10, 0x80)},
        {"short RNRZ-9 group", edit(13, -1)},
        {"missing 0xC8", edit(20, 0xC9)},
        {"bytes after the end", extra},
        {"disables out of order", swapped},
        {"no end", Bytes(good.begin(), good.end() - 1)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        emulatedcardsetup before;
        // A bit rate of 42 marks the target, so a parser that stored some fields before it met the
        // error would fail the comparison below.
        before.setup.BitRate = 42;
        emulatedcardsetup into = before;
        EXPECT_EQ(ParseSetupCommand(c.bytes, into), setupparseresult::syntaxError) << c.what;
        EXPECT_EQ(into, before) << c.what;
    }
}

TEST(EmulatedCardReadout, SevenCharactersInExponentForm)
{
    struct Case {
        double value;
        std::string text;
    };
    // The width is fixed, so a minus sign or a longer exponent costs mantissa digits: 1250 keeps
    // three decimals, -1250 two. "-1e-10" has only six characters and is padded with a NUL, which
    // needs the explicit length 7 because a plain literal would end at the NUL. NaN reads as zero.
    const std::vector<Case> cases{
        {1250, "1.250e3"},   {-1250, "-1.25e3"},  {12.34, "1.234e1"},  {-3.5, "-3.50e0"},
        {1e-5, "1.00e-5"},   {1.2e12, "1.20e12"}, {0, "0.000e0"},      {0.35, "3.50e-1"},
        {-1e-10, std::string("-1e-10\0", 7)},    {NAN, "0.000e0"},
    };
    for (const Case& c : cases) {
        const std::string text = CardReadoutText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(text.size(), 7u);
        // NaN is left out because a comparison with it cannot succeed. For 0 the tolerance is 0
        // too, so the text must convert to exactly 0.
        if (std::isfinite(c.value)) {
            EXPECT_NEAR(std::strtod(text.c_str(), nullptr), c.value, std::fabs(c.value) * 0.01);
        }
    }
}

}  // namespace
