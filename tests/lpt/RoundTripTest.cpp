// Every setup and FSP sequence the driver sends is what the emulated card understood.
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/model/BitsyncTables.h"
#include "VexLibs/TarnDebugOptions.h"
#include "tests/support/LptTestSupport.h"
#include "tests/support/cardsetup/ExpectedCardSetup.h"

#include <random>

namespace {

// Random setups and frame patterns are sent through the driver, and the fields the emulated card
// parsed are compared with the expected ones. One rig with four cards lives through a whole test,
// so the state of a card carries over from one round to the next. The slot follows the round
// number modulo 4, which makes consecutive commands go to different cards. Fixed seeds make a
// failing round repeatable.
class RoundTrip : public LptTest {};

// The order of the draws is part of the seed's meaning: adding or moving one changes all setups
// after it. Some ranges go past the valid codes on purpose, to reach the fallbacks.
bitsyncsetupstruct RandomSetup(std::mt19937& rng)
{
    // The standard fixes the output of mt19937 but not how the distribution maps it, so another
    // standard library may produce other setups.
    auto pick = [&rng](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto flag = [&rng]() { return (rng() & 1) != 0; };
    bitsyncsetupstruct s;
    s.Model = pick(0, 3);
    s.InputSource = flag() ? 0 : pick(1, 23);
    s.InputCode = pick(0, 31);       // 30 and 31 have no byte
    s.OutputCode = pick(0, 20);      // 19 and 20 have no byte
    s.LoopBandwidth = pick(0, 9);    // 8 and 9 fall back to the 0x82 byte
    // Half of the draws stay below 100,000. A single even draw up to 20 million would land there
    // only about once in 200 times.
    s.BitRate = flag() ? pick(10, 20'000'000) : pick(10, 99'999);
    s.BitDecisionDetector = flag();
    s.Do90DegClkOut = flag();
    s.StartupAutoTestEnabled = flag();
    s.Pattern15Bit = flag();
    s.NrzlDcOutputDisabledAtSymbolUnlock = flag();
    s.NrzlDcOutputDisabledAtEsNo5Db = flag();
    s.PcmEncoderOutputDisabledAtSymbolUnlock = flag();
    s.PcmEncoderOutputDisabledAtEsNo5Db = flag();
    s.BerTestingEnabled = flag();
    s.ExtBerMode = flag();
    s.KnownErrorMode = flag();
    return s;
}

TEST_F(RoundTrip, RandomSetupsArriveAsSent)
{
    lptrig rig;
    rig.Open();
    std::mt19937 rng(20240611u);  // rngStart: the same setups every run
    for (int n = 0; n < 300; ++n) {
        const int slot = n % 4;
        bitsyncsetupstruct setup = RandomSetup(rng);
        const bitsyncsetupstruct copy = setup;
        const bool quickReact = (rng() & 1) != 0;
        const bool reduced = rng() % 4 == 0;
        DebugOptions.DebugPrnStuff = reduced;
        emulatedbitsynccard& card = rig.Card(slot);
        // Must be worked out before sending, because it takes the card's previous setup as an
        // input and the send replaces that.
        const emulatedcardsetup expected = ExpectedCardSetup(setup, quickReact, reduced, card.ParsedSetup());
        const int taken = card.SetupsTaken();
        std::array<size_t, 4> heard{};
        // Message counts before the send, so that afterwards the addressed card must show one more
        // and the other three the same.
        for (int i = 0; i < 4; ++i) heard[static_cast<size_t>(i)] = rig.Card(i).Messages().size();
        rig.ClearEvents();
        ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(slot, setup, quickReact)) << "setup " << n;
        EXPECT_EQ(setup, copy) << "the driver must not change the setup record";
        ASSERT_EQ(card.SetupsTaken(), taken + 1) << "setup " << n;
        EXPECT_EQ(card.ParsedSetup(), expected) << "setup " << n << " rate " << copy.BitRate;
        // Compares the raw bytes too, which catches a difference that the parsed fields would not
        // show.
        EXPECT_EQ(card.Messages().back(), FillInCommandAry(copy, quickReact, reduced)) << "setup " << n;
        // Only the addressed card heard it.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.Card(i).Messages().size(), heard[static_cast<size_t>(i)] + (i == slot ? 1 : 0)) << n;
        }
    }
    int total = 0;
    for (int slot = 0; slot < 4; ++slot) total += rig.Card(slot).SetupsTaken();
    EXPECT_EQ(total, 300);
}

// The driver takes the pattern right-justified and the card must receive it left-justified in 64
// bits.
TEST_F(RoundTrip, RandomFspPatternsArriveJustified)
{
    lptrig rig;
    rig.Open();
    std::mt19937 rng(77u);  // rngStart
    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    for (int n = 0; n < 200; ++n) {
        const int slot = n % 4;
        ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(slot, setup, false));
        const int32_t length = std::uniform_int_distribution<int32_t>(1, 64)(rng);
        const int32_t tolerance = std::uniform_int_distribution<int32_t>(0, 14)(rng);
        const int32_t frame = std::uniform_int_distribution<int32_t>(length, 65535)(rng);
        // A pattern of `length` bits stored right-justified, as the FSP dialog keeps it.
        uint64_t pattern = (static_cast<uint64_t>(rng()) << 32 | rng());
        // A shift by 64 is undefined in C++, so a full-length pattern skips the mask.
        if (length < 64) pattern &= (uint64_t{1} << length) - 1;
        // Sets the top bit, so the pattern really is `length` bits long.
        pattern |= uint64_t{1} << (length - 1);
        const uint32_t msw = static_cast<uint32_t>(pattern >> 32), lsw = static_cast<uint32_t>(pattern);
        ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(slot, frame, length, tolerance, msw, lsw)) << n;
        const emulatedbitsynccard& card = rig.Card(slot);
        // With length 3 and pattern 101 the shift is 61, which gives an upper word of 0xA0000000
        // and a lower word of 0. A length of at least 1 keeps the shift at 63 or less.
        const uint64_t justified = pattern << (64 - length);
        EXPECT_TRUE(card.FspModeOn());
        EXPECT_EQ(card.FspMsw(), static_cast<uint32_t>(justified >> 32)) << n;
        EXPECT_EQ(card.FspLsw(), static_cast<uint32_t>(justified)) << n;
        EXPECT_EQ(card.FspLength(), length);
        EXPECT_EQ(card.FspTolerance(), tolerance);
        EXPECT_EQ(card.FspBitsPerFrame(), frame);
    }
}

}  // namespace
