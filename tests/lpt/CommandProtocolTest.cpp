// Complete setups and FSP sequences sent to emulated cards, with the card's faults scripted.
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/model/BitsyncTables.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LptTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CommandProtocol : public LptTest {
protected:
    // Returns a copy for the test to alter, so no test sees the changes of another.
    static bitsyncsetupstruct DefaultSetup()
    {
        bitsyncsetupstruct setup;
        SetDefaultBitsyncSetup(0, setup);
        return setup;
    }
};

// Follows one setup through three places: the bytes built directly by FillInCommandAry, the bytes
// the driver keeps, and the message the emulated card assembled. All three must agree, and the
// other cards must have received nothing.
TEST_F(CommandProtocol, SetupReachesTheAddressedCardOnly)
{
    lptrig rig;
    rig.Open();
    bitsyncsetupstruct setup = DefaultSetup();
    setup.BitRate = 5'000'000;
    EXPECT_TRUE(rig.driver->SendCompleteBitsyncSetup(2, setup, true));
    EXPECT_EQ(rig.driver->CurrentBitsync, 2);
    EXPECT_EQ(rig.Card(2).SetupsTaken(), 1);
    EXPECT_EQ(rig.Card(2).ParsedSetup().setup.BitRate, 5'000'000u);
    EXPECT_TRUE(rig.Card(2).ParsedSetup().quickReact);
    for (int other : {0, 1, 3}) EXPECT_TRUE(rig.Card(other).Messages().empty()) << other;
    const Bytes sent = FillInCommandAry(setup, true, false);
    EXPECT_EQ(rig.driver->CommandCount, static_cast<int>(sent.size()));
    // CommandCount is the length in use, so the comparison stops there; what lies behind it in the
    // array is not part of the command.
    EXPECT_EQ(Bytes(rig.driver->CommandArray.begin(), rig.driver->CommandArray.begin() + rig.driver->CommandCount), sent);
    ASSERT_EQ(rig.Card(2).Messages().size(), 1u);
    EXPECT_EQ(rig.Card(2).Messages()[0], sent);
}

TEST_F(CommandProtocol, EachByteCostsSevenMillisecondsOfMandatedWaits)
{
    lptrig rig;
    rig.Open();
    bitsyncsetupstruct setup = DefaultSetup();
    // Starts the count afresh, so the figures below belong to the send alone.
    rig.ClearEvents();
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    const int bytes = rig.driver->CommandCount;
    // Selection: the address write and one status read; each byte: status read, data write,
    // three control writes and the two pauses of the strobe pulse.
    EXPECT_EQ(rig.WaitedMs(), 2 + 7 * bytes);
    EXPECT_EQ(rig.Count(portevent::kind::write, kData), bytes);
    EXPECT_EQ(rig.Count(portevent::kind::write, kControl), 1 + 3 * bytes);
}

TEST_F(CommandProtocol, DebugPrnStuffSendsTheSetupWithoutTheOptionGroup)
{
    lptrig rig;
    rig.Open();
    DebugOptions.DebugPrnStuff = true;
    bitsyncsetupstruct setup = DefaultSetup();
    setup.StartupAutoTestEnabled = false;
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
    EXPECT_FALSE(rig.Card(1).ParsedSetup().optionGroup);
    // The length without the option group; a field added to the main part of the command changes
    // this number.
    EXPECT_EQ(rig.driver->CommandCount, 17);
}

TEST_F(CommandProtocol, CardNeverReadyFailsTheSelectionAndSendsNothing)
{
    lptrig rig;
    rig.Open();
    rig.Address(1);
    rig.Card(1).Faults().neverReady = true;
    bitsyncsetupstruct setup = DefaultSetup();
    const size_t mark = Mark();
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
    // The selection gives up after six polls that find the card not ready.
    EXPECT_EQ(rig.Count(portevent::kind::read, kStatus), 6);
    EXPECT_EQ(rig.Count(portevent::kind::write, kData), 0);
    EXPECT_EQ(rig.Accesses().front(), Wr(kControl, 0x2C)) << "the address, strobe low: no byte";
    EXPECT_EQ(rig.Count(portevent::kind::write, kControl), 1);
    // One millisecond for the address write, then six polls of 1 ms for the read and 28 ms of
    // waiting: 1 + 6 * 29 = 175.
    EXPECT_EQ(rig.WaitedMs(), 1 + 6 * (1 + 28));
    const std::vector<LogLine> lines = LogSince(mark);
    // The failure is logged twice, first by the selection and then by the send that called it; the
    // order is checked.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "SetControlAddressBitsyncNumber::OkToStrobeBitsyncCommand() is false");
    EXPECT_EQ(lines[0].code, 1);
    EXPECT_EQ(lines[1].text, " At SendCompleteBitsyncSetup, failed 'cause pe bit not set");
    EXPECT_EQ(lines[1].code, 1);
}

TEST_F(CommandProtocol, CardThatStopsAfterSelectionCostsFifteenAttemptsForTheFirstByte)
{
    lptrig rig;
    rig.Open();
    rig.Address(3);
    // The single ready poll is used up by the selection, so the card stalls just before the first
    // data byte.
    rig.Card(3).Faults().readyPollsBeforeStall = 1;
    bitsyncsetupstruct setup = DefaultSetup();
    const size_t mark = Mark();
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(3, setup, false));
    // One poll for the selection, then six for each of the 15 attempts: 1 + 15 * 6 = 91. An
    // attempt that finds the card not ready ends before its data write, which is why no data write
    // is counted below.
    EXPECT_EQ(rig.Count(portevent::kind::read, kStatus), 1 + 15 * 6);
    EXPECT_EQ(rig.Count(portevent::kind::write, kData), 0);
    EXPECT_EQ(Lines(mark, "Bitsync StrobeBitsyncCommand Failed").size(), 15u);
    const std::vector<LogLine> resends = Lines(mark, "Invalid bitsync strobe command..resending");
    ASSERT_EQ(resends.size(), 15u);
    // The log numbers the cards from 1, so slot 3 appears as card 4.
    EXPECT_EQ(resends[0].text, "Bitsync for card 4 Invalid bitsync strobe command..resending");
    EXPECT_EQ(resends[0].code, 0);
    EXPECT_TRUE(HasLine(mark, "Bitsync for card 4 Invalid bitsync strobe command..NO MORE RESENDS", 0));
    EXPECT_TRUE(HasLine(mark, "Bitsync for card 4 No communication with the bitsync, setting the bitsync invalid", 1));
    // Between attempts the user interface runs for 10 ms.
    int pumps = 0;
    for (const portevent& e : rig.events) pumps += e.what == portevent::kind::pump && e.ms == 10 ? 1 : 0;
    // One pump for each of the 15 attempts, the last one included. Pumps of another length would
    // not be counted.
    EXPECT_EQ(pumps, 15);
}

// The status register shows the card the control lines address, so the selection puts the new
// address on the lines before it polls: a card that is not ready fails its own selection even
// when the card addressed before is ready, and no byte goes astray.
TEST_F(CommandProtocol, SelectionPollsTheSelectedCardNotThePreviousOne)
{
    lptrig rig;
    rig.Open();
    // Makes card 0, which is ready, the one on the control lines before the send. If the driver
    // polled before changing the address, it would read card 0's status, and the selection would
    // wrongly succeed.
    rig.Address(0);
    rig.Card(1).Faults().neverReady = true;
    bitsyncsetupstruct setup = DefaultSetup();
    const size_t mark = Mark();
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
    EXPECT_TRUE(HasLine(mark, "SetControlAddressBitsyncNumber::OkToStrobeBitsyncCommand() is false", 1));
    EXPECT_EQ(rig.Count(portevent::kind::write, kData), 0);
    EXPECT_TRUE(rig.Card(0).Messages().empty());

    // The other way round: the previous card is gone, the selected one is ready.
    lptrig other;
    other.Open();
    other.Address(3);
    other.Card(3).Faults().neverReady = true;
    // Polling first would read the status of the stalled card 3 and refuse a send that has a ready
    // card to go to.
    EXPECT_TRUE(other.driver->SendCompleteBitsyncSetup(2, setup, false));
    EXPECT_EQ(other.Card(2).SetupsTaken(), 1);
}

TEST_F(CommandProtocol, ByteNotTakenMidwayIsReportedWithItsPosition)
{
    lptrig rig;
    rig.Open();
    rig.Address(0);
    // Selection poll + 5 bytes, each one poll: the sixth byte (position 5) finds the card stalled.
    rig.Card(0).Faults().readyPollsBeforeStall = 6;
    bitsyncsetupstruct setup = DefaultSetup();
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    // The code of this log line is the position of the byte counted from 0, hence 5 for the sixth
    // byte and 0 where the very first byte fails.
    EXPECT_TRUE(HasLine(mark, "Bitsync for card 1 Invalid bitsync strobe command..NO MORE RESENDS", 5));
    EXPECT_EQ(rig.Card(0).SetupsTaken(), 0) << "a partial setup is not a setup";
}

TEST_F(CommandProtocol, CardBusyForAMomentIsWaitedFor)
{
    emulatedcardprofile slow;
    // A short spell compared with the 28 ms that the driver waits after a failed poll, so it must
    // not use up the six polls of an attempt.
    slow.byteBusyMs = 3;
    lptrig rig({{0, slow}});
    rig.Open();
    rig.Address(0);
    bitsyncsetupstruct setup = DefaultSetup();
    EXPECT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    EXPECT_EQ(rig.Card(0).SetupsTaken(), 1);
}

TEST_F(CommandProtocol, SetupPathsThatNeverTouchThePort)
{
    bitsyncsetupstruct setup = DefaultSetup();
    {
        lptrig rig;  // port not opened
        EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
        EXPECT_TRUE(rig.events.empty());
    }
    {
        lptrig rig;
        rig.Open();
        SimulationMode = true;
        // Simulation reports success without a port access, in contrast to the closed port above,
        // which reports failure.
        EXPECT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
        EXPECT_TRUE(rig.events.empty());
        // Switched off again before the next two calls, so that their refusal comes from the slot
        // number: valid slots run from 0 to 3, and 4 and -1 lie just outside.
        SimulationMode = false;
        EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(4, setup, false));
        EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(-1, setup, false));
        EXPECT_TRUE(rig.events.empty());
    }
    {
        lptrig rig;
        rig.Open();
        gComVia232 = true;  // the slot's RS-232 card has no channel
        // Both the global flag and the driver's own method are set to RS-232. The missing channel
        // must make the calls fail and not fall back to the parallel port, which is open here and
        // would record events.
        rig.driver->UseCommMethod(true);
        EXPECT_FALSE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
        EXPECT_FALSE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
        EXPECT_FALSE(rig.driver->DisableBsFspSigQualMode(0));
        EXPECT_TRUE(rig.events.empty());
    }
}

TEST_F(CommandProtocol, DebugModeEndsASetupWithTheStatusDump)
{
    lptrig rig;
    rig.Open();
    DebugOptions.DebugFilePresent = true;
    bitsyncsetupstruct setup = DefaultSetup();
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
    EXPECT_TRUE(HasLine(mark, std::string(42, '-'), 1));
    EXPECT_TRUE(HasLine(mark, " BRIO SendCompleteBitsyncSetup Routine START", 1));
    EXPECT_TRUE(HasLine(mark, "Strobe In Command 0x90", 1));
    EXPECT_TRUE(HasLine(mark, " BRIO SendCompleteBitsyncSetup Routine END", 1));
    EXPECT_TRUE(HasLine(mark, "<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>", 0));
    EXPECT_TRUE(HasLine(mark, "------------ DONE with Status Reads from The Bitsync ---------------", 0));

    // Silences one slot while the debug mode stays on, so the second send checks the switch of the
    // slot and not the general one.
    DebugOptions.LogBitsync[2] = false;
    // A new mark, because the first send has already logged the very texts that must be absent
    // from here on.
    const size_t quiet = Mark();
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(2, setup, false));
    EXPECT_TRUE(Lines(quiet, "Status Reads").empty());
    EXPECT_TRUE(Lines(quiet, "BRIO").empty());
}

// ---------------------------------------------------------------------------------------------
// FSP signal-quality mode.

TEST_F(CommandProtocol, FspEnableSendsTheJustifiedPatternToTheSelectedCard)
{
    lptrig rig;
    rig.Open();
    bitsyncsetupstruct setup = DefaultSetup();
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(2, setup, false));
    rig.ClearEvents();
    // The pattern is handed over right-justified and reaches the card left-justified: 16 bits are
    // shifted up by 32 - 16 = 16, which turns 0x0000EB90 into 0xEB900000 and leaves the low word
    // 0.
    EXPECT_TRUE(rig.driver->EnableBsFspSigQualMode(2, 1000, 16, 2, 0x0000EB90, 0));
    // A reference to the live card, so the checks after the disable see its new state and not a
    // copy taken before.
    const emulatedbitsynccard& card = rig.Card(2);
    EXPECT_TRUE(card.FspModeOn());
    EXPECT_EQ(card.FspMsw(), 0xEB900000u);
    EXPECT_EQ(card.FspLsw(), 0u);
    EXPECT_EQ(card.FspLength(), 16);
    EXPECT_EQ(card.FspTolerance(), 2);
    EXPECT_EQ(card.FspBitsPerFrame(), 1000);
    ASSERT_FALSE(rig.events.empty());
    EXPECT_EQ(rig.events.back(), Pump(10));

    EXPECT_TRUE(rig.driver->DisableBsFspSigQualMode(2));
    EXPECT_FALSE(card.FspModeOn());
    EXPECT_EQ(card.Messages().back(), (Bytes{0x06, 0x0A}));
}

TEST_F(CommandProtocol, FspEnableRefusesBadArgumentsWithoutPortAccess)
{
    lptrig rig;
    rig.Open();
    struct Case {
        int32_t frame, length, tolerance;
    };
    // Each case spoils one value of the set 2048, 32, 1, which other tests here use with success:
    // 65 bits exceed the two 32-bit pattern words, a frame of 31 bits is shorter than its pattern,
    // and 70000 does not fit 16 bits.
    for (const Case& c : std::vector<Case>{{2048, 65, 1}, {2048, 32, 15}, {31, 32, 1}, {70000, 32, 1}, {2048, 0, 1}}) {
        rig.ClearEvents();
        EXPECT_FALSE(rig.driver->EnableBsFspSigQualMode(0, c.frame, c.length, c.tolerance, 0xFE6B2840, 0));
        EXPECT_TRUE(rig.events.empty()) << c.frame << " " << c.length << " " << c.tolerance;
    }
}

TEST_F(CommandProtocol, FspNeedsTheOptionOfThatCard)
{
    lptrig rig;
    rig.Open();
    // Two separate reasons to refuse: slot 1 loses the option value and slot 3 the newer firmware
    // format. Either one is enough, and slot 0, left as it was, still accepts the mode.
    rig.driver->SlotCards[1].eepromValues[5] = 0;
    rig.driver->SlotCards[3].newFirmwareFormat = false;
    for (int slot : {1, 3}) {
        rig.ClearEvents();
        EXPECT_FALSE(rig.driver->EnableBsFspSigQualMode(slot, 2048, 32, 1, 0xFE6B2840, 0)) << slot;
        EXPECT_FALSE(rig.driver->DisableBsFspSigQualMode(slot)) << slot;
        EXPECT_TRUE(rig.events.empty());
    }
    EXPECT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
}

TEST_F(CommandProtocol, FspWithThePortClosedLogsLptInvalid)
{
    lptrig rig;
    // Both conditions of the option are filled in by hand, so that the refusal comes from the
    // closed port and not from a missing option.
    rig.driver->SlotCards[0].newFirmwareFormat = true;
    rig.driver->SlotCards[0].eepromValues[5] = 1;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
    EXPECT_FALSE(rig.driver->DisableBsFspSigQualMode(0));
    EXPECT_EQ(Lines(mark, "RequestSpecialStatus Special Status LPT invalid").size(), 2u);
    EXPECT_TRUE(HasLine(mark, "RequestSpecialStatus Special Status LPT invalid", 255));
    SimulationMode = true;
    EXPECT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
}

TEST_F(CommandProtocol, FspByteNotTakenGivesUpAfterFiveAttempts)
{
    lptrig rig;
    rig.Open();
    bitsyncsetupstruct setup = DefaultSetup();
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    // Set after the setup has gone through, so the failure belongs to the disable command alone.
    rig.Card(0).Faults().neverReady = true;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->DisableBsFspSigQualMode(0));
    // Five attempts here, against the fifteen that a setup byte gets.
    EXPECT_EQ(Lines(mark, "FSP Disable -> Daughtercard for card 1 Invalid bitsync strobe command..resending").size(), 5u);
    EXPECT_TRUE(HasLine(mark, "FSP Disable -> Daughtercard for card 1 Invalid bitsync strobe command..NO MORE RESENDS", 0));
    EXPECT_TRUE(HasLine(mark, "FSP Disable -> Daughtercard for card 1 No communication with the bitsync, setting the bitsync invalid", 1));

    const size_t enable = Mark();
    // The failed disable, although it logs the card as invalid, does not keep the enable from
    // trying: it makes five attempts of its own under its own prefix.
    EXPECT_FALSE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
    EXPECT_EQ(Lines(enable, "FSP Enable -> Daughtercard for card 1 Invalid bitsync strobe command..resending").size(), 5u);
}

}  // namespace
