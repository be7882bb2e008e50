// Status requests against emulated cards: the reverse handshake, decoding, and the checks every
// status operation makes before it touches the port.
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "Common/model/BitsyncTables.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LptTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

// Runs the driver's status operations against emulated cards on a recorded parallel port and
// checks three things: the returned values, the log lines and the port events. A typical test
// builds a rig, opens the port, addresses a slot and may set a fault on that card. It then takes a
// log mark and clears the events, so what it counts afterwards belongs to the call under test. The
// first tests follow replies from request to decoded value and through failures such as a missing
// PE bit, a wrong echo or a stalled request. The later ones set the global switches for closing,
// bypass, simulation and RS-232, where the driver has to answer without a single port event.
class StatusProtocol : public LptTest {};

// Data-register reads made while a reply was read (echo and data bytes).
int ReplyReads(const lptrig& rig)
{
    // Counts over the events recorded since the last ClearEvents, so clear first when an earlier
    // status call on the same rig has already read a reply.
    return rig.Count(portevent::kind::read, kData);
}

// Older cards send the firmware version low byte first. The bytes 0x4D 0x87 come back as high =
// 0x874D, where the new layout takes the bytes in the order sent.
TEST_F(StatusProtocol, OldLayoutProductConfiguration)
{
    emulatedcardprofile old;
    old.modelDigit = '2';
    old.firmwareBytes = {0x4D, 0x87, 0x00};
    lptrig rig({{0, old}});
    rig.Open();
    rig.Address(0);
    // 9 is neither option value, so the 1s expected below prove that the call wrote both outputs.
    uint8_t option20mbit = 9, optionbert = 9;
    uint32_t high = 1, low = 1;
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->GetProductConfigIdStatus(0, option20mbit, optionbert, high, low));
    EXPECT_FALSE(rig.driver->NewFirmwareFormat);
    EXPECT_EQ(rig.driver->FirmwareDateCode, 0x01070Du);
    EXPECT_EQ(option20mbit, 1);
    // The model digit '2' is 0x32 with bit 0 clear, which means the 20 MBit option is installed.
    // The other layout's test has 'A', 0x41, with the bit set and expects 0.
    EXPECT_EQ(optionbert, 1);
    EXPECT_EQ(high, 0x874Du);
    EXPECT_EQ(low, 0u);
    // The dump shows the raw reply with its echo 0xED first and the model digit as 0x32. Slot 0 is
    // printed as # 1, because log texts number the cards from one.
    EXPECT_TRUE(HasLine(mark, "Bitsync Configuation bytes for Bitsync # 1 = 0xED 0x5A 0x32 0x4D 0x87 0x00 ", 0));
    EXPECT_TRUE(HasLine(mark, "FIRMWARE VERSION 874D : 0", 0));
    EXPECT_TRUE(Lines(mark, "b mode").empty());
    EXPECT_TRUE(HasLine(mark, "20 MBit option installed is YES", 0));
    EXPECT_TRUE(HasLine(mark, "Bert Function option installed is YES", 0));
}

// In the new layout the three firmware bytes read in order: 0x07 0x07 0x0E gives the date code
// 0x07070E, high = 0x0707 and low = 0x0E = 14.
TEST_F(StatusProtocol, NewLayoutProductConfigurationAndDisabledBert)
{
    emulatedcardprofile card;
    card.modelDigit = 'A';
    card.firmwareBytes = {0x07, 0x07, 0x0E};
    lptrig rig({{2, card}});
    rig.Open();
    rig.Address(2);
    { std::ofstream(StartDirectory + "/disablebert.txt") << "x"; }
    uint8_t option20mbit = 9, optionbert = 9;
    uint32_t high = 1, low = 1;
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->GetProductConfigIdStatus(2, option20mbit, optionbert, high, low));
    EXPECT_TRUE(rig.driver->NewFirmwareFormat);
    // The layout is also stored per slot, because later requests choose their reply length from
    // the slot's flag, as the Es/No test shows.
    EXPECT_TRUE(rig.driver->SlotCards[2].newFirmwareFormat);
    EXPECT_EQ(rig.driver->FirmwareDateCode, 0x07070Eu);
    EXPECT_EQ(high, 0x0707u);
    EXPECT_EQ(low, 14u);
    EXPECT_EQ(option20mbit, 0) << "bit 0 of 'A' is set";
    // The disablebert.txt file created in StartDirectory before the call forces this option to 0
    // and produces the banner checked below.
    EXPECT_EQ(optionbert, 0);
    EXPECT_TRUE(HasLine(mark, "Bitsync (b mode) in use", 2));
    EXPECT_TRUE(HasLine(mark, "FIRMWARE VERSION 0707 : 14", 0));
    const std::vector<LogLine> lines = LogSince(mark);
    const std::vector<std::string> banner{std::string(67, '='), "----------BERT FUNCTION DISABLED------",
                                          "     remove file disablebert.txt and restart to enable    ",
                                          "----------BERT FUNCTION DISABLED------", std::string(67, '=')};
    // Finds the first ruler line, then requires the five banner lines to follow one another
    // directly. Another line logged in between would fail the test.
    auto at = std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == banner[0]; });
    ASSERT_NE(at, lines.end());
    for (size_t i = 0; i < banner.size(); ++i, ++at) {
        // Stops before the iterator is dereferenced when the log ends inside the banner.
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(at->text, banner[i]);
        EXPECT_EQ(at->code, 0);
    }
    EXPECT_TRUE(HasLine(mark, "Bert Function option installed is NO", 0));
}

// Product configuration retries a failed request, unlike the other status calls tested with this
// fault, and on giving up it overwrites its outputs with defaults.
TEST_F(StatusProtocol, ProductConfigurationGivesUpAfterFiveAttempts)
{
    lptrig rig;
    rig.Open();
    rig.Address(1);
    rig.Card(1).Faults().noPeBit = true;
    // Each output starts at a value other than its expected default, so the checks after the
    // failure show that all four were really written.
    uint8_t option20mbit = 0, optionbert = 1;
    uint32_t high = 7, low = 7;
    const size_t mark = Mark();
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->GetProductConfigIdStatus(1, option20mbit, optionbert, high, low));
    EXPECT_EQ(option20mbit, 1);
    EXPECT_EQ(optionbert, 0);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    const std::vector<LogLine> failed = Lines(mark, "RequestSpecialStatus() failed");
    // Five numbered lines, one per attempt, and the closing line with code 255. All six contain
    // the searched text, so the filter returns them together.
    ASSERT_EQ(failed.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(failed[static_cast<size_t>(i)].text, "RequestSpecialStatus() failed");
        // The code of each line is the attempt's index, 0 to 4, not the slot number.
        EXPECT_EQ(failed[static_cast<size_t>(i)].code, i);
    }
    EXPECT_EQ(failed[5].text, "RequestSpecialStatus() failed 5 times");
    EXPECT_EQ(failed[5].code, 255);
    EXPECT_EQ(Lines(mark, "Bitsync Not Ready To Send Data. ERROR").size(), 5u);
    // Counts the 50 ms pauses. There are five for five attempts, so the last failure is followed
    // by a pause too.
    int fifty = 0;
    for (const portevent& e : rig.events) fifty += e.what == portevent::kind::wait && e.ms == 50 ? 1 : 0;
    EXPECT_EQ(fifty, 5);
    // Each attempt polls PE 15 times, 10 ms apart with the user interface running.
    EXPECT_EQ(rig.Count(portevent::kind::read, kStatus), 1 + 5 * (2 + 15));
}

TEST_F(StatusProtocol, ReplyHandshakeOrder)
{
    lptrig rig;
    rig.Open();
    rig.Address(0);
    // RequestSpecialStatus is called directly here, so the card has to be selected first. Clearing
    // the events afterwards keeps the selection out of the recorded order.
    ASSERT_TRUE(rig.driver->SetControlAddressBitsyncNumber(0));
    rig.ClearEvents();
    std::vector<uint8_t> reply;
    ASSERT_TRUE(rig.driver->RequestSpecialStatus(kReqOperationalStatus, kLenOperationalStatus, reply));
    ASSERT_EQ(reply.size(), 3u);
    // The reply vector keeps the echo of the request code at index 0, so the data bytes start at
    // index 1.
    EXPECT_EQ(reply[0], 0xE0);
    EXPECT_EQ(reply[2], rig.Card(0).OperationalStatusByte());
    // After the two request bytes: byte mode, 10 ms, the PE poll, then per reply byte: byte mode,
    // PE, data, and the acknowledging strobe, whose first write leaves byte mode.
    const std::vector<portevent>& e = rig.events;
    // The first write of 0x35 to the extended control register is where the driver turns from
    // sending the request to reading the reply.
    auto it = std::find(e.begin(), e.end(), Wr(kEcr, 0x35));
    ASSERT_NE(it, e.end());
    const std::vector<portevent> start(it, it + 4);
    EXPECT_EQ(start[0], Wr(kEcr, 0x35));
    EXPECT_EQ(start[1], Sleep(10));
    EXPECT_EQ(start[2].what, portevent::kind::read);
    EXPECT_EQ(start[2].address, kStatus);
    // 0x20 is the PE bit of the status register. The card raises it when a reply byte is ready,
    // and the driver must see it before reading data.
    EXPECT_NE(start[2].value & 0x20, 0);
    const std::vector<portevent> firstByte(it + 4, it + 4 + 17);
    // The 17 events of one reply byte. 0x35 to 0x15 clears the mode bits and so leaves byte mode.
    // Control then goes 0x2E, 0x2F, 0x2E, which pulses the strobe in bit 0 while the direction bit
    // 0x20 stays set. The sleeps are compared as well, so a change of timing also shows up here.
    EXPECT_EQ(Describe(firstByte), Describe({Rd(kEcr, 0x35), Wr(kEcr, 0x35), Rd(kStatus, 0xBF), Sleep(1),
                                             Rd(kData, 0xE0), Sleep(1), Rd(kEcr, 0x35), Wr(kEcr, 0x15), Sleep(1),
                                             Wr(kControl, 0x2E), Sleep(1), Sleep(1), Wr(kControl, 0x2F), Sleep(1),
                                             Sleep(1), Wr(kControl, 0x2E), Sleep(1)}));
    EXPECT_FALSE(rig.driver->ByteModeOn);
    // The upper three bits of the register select the port mode, and 000 is standard mode. The
    // next request byte is sent in that mode.
    EXPECT_EQ(rig.port->Ecr() & 0xE0, 0) << "a status request leaves the port in standard mode";
}

TEST_F(StatusProtocol, WrongEchoIsToleratedFourteenTimesButNotFifteen)
{
    struct Case {
        int wrong;
        bool ok;
    };
    // The driver reads the echo up to 15 times. With 14 wrong echoes the 15th read is right and
    // the request goes on; with 15 it fails, and 20 wrong ones cost no more reads than 15.
    for (const Case& c : std::vector<Case>{{0, true}, {1, true}, {14, true}, {15, false}, {20, false}}) {
        lptrig rig;
        rig.Open();
        rig.Address(3);
        rig.Card(3).Faults().wrongEchoCount = c.wrong;
        const size_t mark = Mark();
        uint32_t errors = 77;
        EXPECT_EQ(rig.driver->GetLinkAnalysisErrorCountStatus(3, errors), c.ok) << c.wrong;
        // This line carries code 1 although the card is in slot 3, while the operation's own line
        // below carries the slot number.
        const bool mismatch =
            HasLine(mark, "Status command received does not match status command sent for bitsync", 1);
        EXPECT_EQ(mismatch, !c.ok) << c.wrong;
        if (!c.ok) {
            EXPECT_EQ(errors, 77u) << "the bytes read so far are discarded";
            // All 15 reads are tries for the echo. No data byte is read after the last mismatch.
            EXPECT_EQ(ReplyReads(rig), 15);
            EXPECT_TRUE(HasLine(mark, " At GetLinkAnalysisErrorCountStatus, failed 'cause cant get specialstatus", 3));
        }
    }
}

// A single request is given up after its 15 polls, with no second attempt by GetBITStatus.
TEST_F(StatusProtocol, NoPeBitFailsAfterFifteenPolls)
{
    lptrig rig;
    rig.Open();
    rig.Address(2);
    rig.Card(2).Faults().noPeBit = true;
    uint8_t bits[5] = {1, 2, 3, 4, 5};
    const size_t mark = Mark();
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->GetBITStatus(2, bits[0], bits[1], bits[2], bits[3], bits[4]));
    // The outputs are filled only from a complete reply, so the 3 set above must still be there.
    EXPECT_EQ(bits[2], 3);
    EXPECT_TRUE(HasLine(mark, "Bitsync Not Ready To Send Data. ERROR", 1));
    // PE is checked before the data register is touched, so a card that never raises it causes no
    // data reads.
    EXPECT_EQ(ReplyReads(rig), 0);
    int pumps = 0;
    for (const portevent& e : rig.events) pumps += e.what == portevent::kind::pump ? 1 : 0;
    // One pump of the user interface per PE poll, so the window stays responsive during the wait.
    EXPECT_EQ(pumps, 15);
}

// A card that stops presenting its reply (PE low) before the last byte: the request fails with
// its line and the outputs keep their values, whichever byte the PE line drops at. The byte the
// card no longer presents is not read.
TEST_F(StatusProtocol, AReplyCutShortFailsTheRequestAndKeepsThePreviousStatus)
{
    struct Case {
        const char* request;
        int cutAt;  // 0 = the echo; -1: the whole reply
        bool ok;
    };
    // The operational reply has 3 bytes, numbered 0 to 2, and the bit count reply has 6, numbered
    // 0 to 5. A cut at 3 or 6 therefore lies just past the end and the request succeeds.
    const Case cases[] = {
        {"operational", 1, false}, {"operational", 2, false}, {"operational", 3, true},
        {"operational", -1, true}, {"bit count", 1, false},   {"bit count", 2, false},
        {"bit count", 5, false},   {"bit count", 6, true},    {"error count", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + ", cut at " + std::to_string(c.cutAt));
        lptrig rig;
        rig.Open();
        rig.Address(1);
        // A locked card.
        bitsyncsetupstruct setup;
        SetDefaultBitsyncSetup(0, setup);
        ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(1, setup, false));
        // The card needs time after a setup before it reports lock. Without the advance the
        // successful operational cases would read a searching card.
        rig.clock->Advance(2);
        // The fault is set after the setup has gone through and the clock has moved, so it affects
        // the status request alone.
        rig.Card(1).Faults().replyCutAtByte = c.cutAt;
        const size_t mark = Mark();
        rig.ClearEvents();

        bool ok = false;
        bool kept = true;
        const std::string request = c.request;
        if (request == "operational") {
            bitsyncstate state = kStateLock;
            bitsyncstatusstruct status;
            // 7 cannot come from a decoded flag, which is 0 or 1, so it marks a field that was not
            // written.
            status.inputsignalabovethreshold = status.plllocked = status.inputqualityabovethreshold = 7;
            ok = rig.driver->GetBitsyncStatus(1, state, status, setup);
            // The state is left out of this check on purpose: a failed GetBitsyncStatus changes it
            // to kStateError and keeps the status record.
            kept = status.inputsignalabovethreshold == 7 && status.plllocked == 7 && status.inputqualityabovethreshold == 7;
            if (ok) {
                EXPECT_EQ(state, kStateLock);
            }
        } else if (request == "bit count") {
            uint32_t clocks = 77;
            ok = rig.driver->GetLinkAnalysisBitCountStatus(1, clocks);
            kept = clocks == 77;
            if (ok) {
                EXPECT_GT(clocks, 0u);
            }
        } else {
            uint32_t errors = 77;
            ok = rig.driver->GetLinkAnalysisErrorCountStatus(1, errors);
            kept = errors == 77;
            EXPECT_EQ(HasLine(mark, " At GetLinkAnalysisErrorCountStatus, failed 'cause cant get specialstatus", 1), !ok);
        }
        EXPECT_EQ(ok, c.ok);
        // The check works both ways: a failure must leave the old values, and a success must
        // replace them.
        EXPECT_EQ(kept, !c.ok);
        if (!c.ok) {
            EXPECT_TRUE(HasLine(mark, "Bitsync Stopped Sending Data At Reply Byte " + std::to_string(c.cutAt) + ". ERROR", 1));
            // The bytes before the cut are read and the missing one is not. A cut at byte 2 gives
            // two reads, the echo and one data byte.
            EXPECT_EQ(ReplyReads(rig), c.cutAt);
        } else {
            EXPECT_TRUE(Lines(mark, "Stopped Sending").empty());
        }
    }
}

// The rig is never opened here, so both request functions have to refuse before any port access.
TEST_F(StatusProtocol, RequestWithThePortClosed)
{
    lptrig rig;
    std::vector<uint8_t> reply;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->RequestSpecialStatus(0xE0, 3, reply));
    EXPECT_FALSE(rig.driver->RequestSpecialStatusEEPROM(0, 1, reply, 6, 64));
    // Code 255 stands in these lines in place of a slot number.
    EXPECT_TRUE(HasLine(mark, "RequestSpecialStatus Special Status LPT invalid", 255));
    EXPECT_TRUE(HasLine(mark, "RequestSpecialStatusEEPROM Special Status LPT invalid", 255));
    EXPECT_TRUE(rig.events.empty());
    bitsyncstate state = kStateLock;
    bitsyncstatusstruct status;
    bitsyncsetupstruct setup;
    EXPECT_FALSE(rig.driver->GetBitsyncLockStatus(0, state, status, setup));
    // The state starts as locked and must not stay so: with the port closed the call reports the
    // card as absent.
    EXPECT_EQ(state, kStateDoesNotExist);
}

TEST_F(StatusProtocol, SignalVoltageReplyLengthFollowsTheBitSoftwareVersion)
{
    struct Case {
        uint8_t version;
        int reads;
    };
    // The limit is version 70. Version 69 gives 9 reads, and from 70 on there is one byte more.
    // Both counts include the echo.
    for (const Case& c : std::vector<Case>{{69, 9}, {70, 10}, {200, 10}}) {
        emulatedcardprofile profile;
        profile.internalSwVersion = c.version;
        lptrig rig({{1, profile}});
        rig.Open();
        rig.Address(1);
        // Starts from the short form, so a 10-byte read can only come from what GetBITStatus
        // learns in the next call. A signal voltage request made before the BIT status would use
        // whatever the slot holds.
        rig.driver->SlotCards[1].longSignalVoltageReply = false;
        uint8_t bits[5] = {};
        ASSERT_TRUE(rig.driver->GetBITStatus(1, bits[0], bits[1], bits[2], bits[3], bits[4]));
        EXPECT_EQ(bits[2], c.version);
        EXPECT_EQ(rig.driver->LongSignalVoltageReply, c.version >= 70);
        // Drops the reads of the BIT status, which would otherwise be added to the count below.
        rig.ClearEvents();
        std::string text;
        ASSERT_TRUE(rig.driver->GetSignalVoltageStatus(1, text));
        EXPECT_EQ(ReplyReads(rig), c.reads) << int(c.version);
        // The text has the same length for both reply forms, so the extra byte does not change its
        // format.
        EXPECT_EQ(text.size(), 7u);
        char* end = nullptr;
        EXPECT_NEAR(std::strtod(text.c_str(), &end), 1.25, 0.05) << text;
    }
}

// The driver takes 9 of the 10 bytes presented, so one is left on the card when the next request
// starts. That request has to succeed all the same and not take the leftover byte for its echo.
TEST_F(StatusProtocol, ReplyLeftUnreadIsAbandonedAtTheNextRequest)
{
    emulatedcardprofile profile;
    profile.internalSwVersion = 70;  // presents 10 voltage bytes
    lptrig rig({{0, profile}});
    rig.Open();
    rig.Address(0);
    rig.driver->SlotCards[0].longSignalVoltageReply = false;  // asks for 9
    std::string text;
    ASSERT_TRUE(rig.driver->GetSignalVoltageStatus(0, text));
    uint32_t clocks = 0;
    EXPECT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(0, clocks));
}

TEST_F(StatusProtocol, EsNoReadsElevenBytesFromNewFirmwareButCountsOnlyInFspMode)
{
    lptrig rig;
    rig.Open();
    rig.Address(0);
    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    setup.BitRate = 2'048'000;
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    // With a bit rate of 2,048,000 and the 1024 passed here, the expected count is 2,048,000 /
    // 1024 = 2000. It is a rate, so advancing the clock by 5 does not multiply it.
    ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 1024, 32, 1, 0xFE6B2840, 0));
    rig.clock->Advance(5);

    std::string text;
    int16_t count = 99;
    rig.ClearEvents();
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, false, count));
    // The reply length depends on the firmware layout, not on the flag passed in: 11 bytes are
    // read even when the count is not wanted.
    EXPECT_EQ(ReplyReads(rig), 11);
    // Without the flag the count is set to 0, not left at 99, so a caller cannot keep an old
    // count.
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(count, 2000);
    EXPECT_NEAR(std::strtod(text.c_str(), nullptr), 12.0, 2.0) << text;

    // Changes what the driver believes about the slot, not the card. The driver then reads 9 bytes
    // and has no count to decode, so it returns 0 although the flag is true.
    rig.driver->SlotCards[0].newFirmwareFormat = false;
    rig.ClearEvents();
    count = 99;
    ASSERT_TRUE(rig.driver->GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(ReplyReads(rig), 9);
    EXPECT_EQ(count, 0);
}

TEST_F(StatusProtocol, EepromCountByteAndReplyLength)
{
    lptrig rig;
    rig.Open();
    rig.Address(1);
    struct Case {
        int count, length;
        uint8_t countByte;
        int replyLength;
    };
    // A reply is two bytes and then two per word. 62 words take 2 + 2 * 62 = 126 bytes and keep
    // the given length. From 63 on the count byte becomes 0xFF, and the driver reads 2 + 2 * 64 =
    // 130 bytes whatever length was passed.
    for (const Case& c : std::vector<Case>{{62, 126, 0x3E, 126}, {63, 6, 0xFF, 130}, {64, 6, 0xFF, 130}, {2, 6, 0x02, 6}}) {
        std::vector<uint8_t> reply;
        ASSERT_TRUE(rig.driver->RequestSpecialStatusEEPROM(1, 3, reply, c.length, c.count)) << c.count;
        // The request is four bytes: the code 0xEF, the first word's address, the count byte and a
        // closing 0x0A.
        EXPECT_EQ(rig.Card(1).Messages().back(), (std::vector<uint8_t>{0xEF, 3, c.countByte, 0x0A}));
        ASSERT_EQ(reply.size(), static_cast<size_t>(c.replyLength));
        EXPECT_EQ(reply[0], 0xEF);
        // The words start at byte 2, high byte first.
        EXPECT_EQ(reply[2] << 8 | reply[3], rig.Card(1).EepromWord(3));
    }
    std::array<int16_t, 64> words{};
    ASSERT_TRUE(rig.driver->GetBitsyncEepromValues(1, 1, words));
    // Element i holds EEPROM word 1 + i, because the read starts at address 1. The cast keeps a
    // word with its top bit set from being compared as a negative number.
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(static_cast<uint16_t>(words[i]), rig.Card(1).EepromWord(1 + i));
    // The values are also kept with the slot, where GetBsFspCount later looks for the FSP option.
    EXPECT_EQ(rig.driver->SlotCards[1].eepromValues, words);
}

TEST_F(StatusProtocol, EepromRequestNotTakenGivesUpAfterFiveAttempts)
{
    lptrig rig;
    rig.Open();
    rig.Address(2);
    rig.Card(2).Faults().readyPollsBeforeStall = 2;  // selection and the first byte
    std::vector<uint8_t> reply;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->RequestSpecialStatusEEPROM(2, 1, reply, 6, 64));
    // Slot 2 appears as card 3 in the text. Each of the five attempts logs this line, and the two
    // closing lines carry code 1.
    EXPECT_EQ(Lines(mark, "Daughtercard for card 3 Invalid bitsync strobe command..resending").size(), 5u);
    EXPECT_TRUE(HasLine(mark, "Daughtercard for card 3 Invalid bitsync strobe command..NO MORE RESENDS", 1));
    EXPECT_TRUE(HasLine(mark, "Daughtercard for card 3 No communication with the bitsync, setting the bitsync invalid", 1));
}

TEST_F(StatusProtocol, StatusRequestNotTakenGivesUpAfterFifteenAttempts)
{
    lptrig rig;
    rig.Open();
    rig.Address(0);
    // The one ready poll is used up by the selection, so the card does not take even the first
    // request byte.
    rig.Card(0).Faults().readyPollsBeforeStall = 1;
    const size_t mark = Mark();
    uint32_t clocks = 0;
    EXPECT_FALSE(rig.driver->GetLinkAnalysisBitCountStatus(0, clocks));
    EXPECT_EQ(Lines(mark, "Bitsync Invalid bitsync strobe command..resending").size(), 15u);
    EXPECT_TRUE(HasLine(mark, "Bitsync Invalid bitsync strobe command..NO MORE RESENDS", 0));
    // Unlike the EEPROM request, an ordinary status request does not declare the card invalid
    // after its last attempt.
    EXPECT_TRUE(Lines(mark, "No communication").empty());
}

TEST_F(StatusProtocol, LockStateFromTheOperationalStatus)
{
    lptrig rig;
    rig.Open();
    rig.Address(0);
    // A reference to the rig's own record, so state, status and setup carry over from one step of
    // this test to the next.
    bitsyncentrystruct& entry = rig.entries[0];
    SetDefaultBitsyncSetup(0, entry.setup);
    ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateSearch) << "no setup yet";

    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, entry.setup, false));
    ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateSearch) << "a moment after the setup";
    // The lock appears with time alone. No command is sent between the searching and the locked
    // result.
    rig.clock->Advance(1.0);
    ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateLock);
    EXPECT_FALSE(entry.setup.UsingFsp);

    ASSERT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
    ASSERT_TRUE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    // The status call itself writes UsingFsp into the setup it is given, following what the card
    // reports.
    EXPECT_TRUE(entry.setup.UsingFsp);
    EXPECT_EQ(entry.status.framesynclocked, 1);

    rig.Card(0).Faults().noPeBit = true;
    EXPECT_FALSE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    // A failure after selection turns the earlier lock into an error state, so a caller does not
    // go on showing the old lock.
    EXPECT_EQ(entry.state, kStateError);

    // Now the card fails at selection, one step earlier than with the missing PE bit, and the log
    // line names the operation.
    rig.Card(0).Faults().neverReady = true;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_TRUE(HasLine(mark, " At GetBitsyncStatus, failed 'cause pe bit not set", 0));
}

TEST_F(StatusProtocol, SelectionFailureLinesNameTheOperation)
{
    lptrig rig;
    rig.Open();
    rig.Address(1);
    rig.Card(1).Faults().neverReady = true;
    // Shared by all the calls, since this test looks at the results and the log, not at the
    // outputs.
    uint8_t b[8] = {};
    bool fsp = false;
    uint32_t u = 0;
    uint32_t hi = 0, lo = 0;
    std::string text;
    int16_t count = 0;
    std::vector<uint8_t> reply;
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    qbsbriobitsyncclass& d = *rig.driver;
    const std::vector<Case> cases{
        {"GetProductConfigIdStatus", [&] { return d.GetProductConfigIdStatus(1, b[0], b[1], hi, lo); }},
        {"RequestSpecialStatusEEPROM", [&] { return d.RequestSpecialStatusEEPROM(1, 1, reply, 6, 64); }},
        {"GetBitSyncOperationalStatus", [&] { return d.GetBitSyncOperationalStatus(1, b[0], b[1], b[2], b[3], fsp, b[4], b[5], b[6]); }},
        {"GetLinkAnalysisOperationalStatus", [&] { return d.GetLinkAnalysisOperationalStatus(1, b[0], b[1], b[2]); }},
        {"GetLinkAnalysisBitCountStatus", [&] { return d.GetLinkAnalysisBitCountStatus(1, u); }},
        {"GetLinkAnalysisErrorCountStatus", [&] { return d.GetLinkAnalysisErrorCountStatus(1, u); }},
        {"GetBITStatus", [&] { return d.GetBITStatus(1, b[0], b[1], b[2], b[3], b[4]); }},
        {"GetOffsetFrequencyStatus", [&] { return d.GetOffsetFrequencyStatus(1, text); }},
        {"GetSignalVoltageStatus", [&] { return d.GetSignalVoltageStatus(1, text); }},
        {"GetEstimatedEsNoStatus", [&] { return d.GetEstimatedEsNoStatus(1, text, true, count); }},
        {"LogAllStatusOnSetup", [&] { d.LogAllStatusOnSetup(1); return false; }},
    };
    // LogAllStatusOnSetup returns nothing, so its lambda returns a fixed false and the log line is
    // the real check for it.
    for (const Case& c : cases) {
        const size_t mark = Mark();
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_TRUE(HasLine(mark, std::string(" At ") + c.name + ", failed 'cause pe bit not set", 1)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The checks before any port access: closing, bypass, RS-232 forwarding, simulation.

struct Outputs {
    // Start values that show a write: a test that expects untouched outputs looks for the 7s and
    // the word "unchanged".
    uint8_t b[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    bool fsp = true;
    uint32_t u = 7, hi = 7, lo = 7;
    std::string text = "unchanged";
    int16_t count = 7;
};

// One status operation on slot 0 with the request code that indexes DebugOptions.BypassRequest, so
// the tests below can run the same checks over the whole table.
struct StatusOp {
    const char* name;
    uint8_t bypassCode;  // 0: none
    std::function<bool(qbsbriobitsyncclass&, Outputs&)> call;
};

// The link analysis operational status has code 0 because it has no bypass of its own. An
// operation added here is covered by the bypass, closing and RS-232 tests at once.
std::vector<StatusOp> StatusOps()
{
    return {
        {"GetProductConfigIdStatus", 0xED, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetProductConfigIdStatus(0, o.b[0], o.b[1], o.hi, o.lo); }},
        {"GetBitSyncOperationalStatus", 0xE0, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetBitSyncOperationalStatus(0, o.b[0], o.b[1], o.b[2], o.b[3], o.fsp, o.b[4], o.b[5], o.b[6]); }},
        {"GetLinkAnalysisOperationalStatus", 0, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetLinkAnalysisOperationalStatus(0, o.b[0], o.b[1], o.b[2]); }},
        {"GetLinkAnalysisBitCountStatus", 0xE2, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetLinkAnalysisBitCountStatus(0, o.u); }},
        {"GetLinkAnalysisErrorCountStatus", 0xE3, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetLinkAnalysisErrorCountStatus(0, o.u); }},
        {"GetBITStatus", 0xE8, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetBITStatus(0, o.b[0], o.b[1], o.b[2], o.b[3], o.b[4]); }},
        {"GetOffsetFrequencyStatus", 0xE7, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetOffsetFrequencyStatus(0, o.text); }},
        {"GetSignalVoltageStatus", 0xE6, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetSignalVoltageStatus(0, o.text); }},
        {"GetEstimatedEsNoStatus", 0xE5, [](qbsbriobitsyncclass& d, Outputs& o) { return d.GetEstimatedEsNoStatus(0, o.text, true, o.count); }},
    };
}

TEST_F(StatusProtocol, BypassedRequestsSucceedWithOutputsUntouched)
{
    for (const StatusOp& op : StatusOps()) {
        if (op.bypassCode == 0) continue;
        lptrig rig;
        rig.Open();
        // Clears the flag of the previous operation, so exactly one request is bypassed in each
        // round.
        DebugOptions = DebugOptionsSet{};
        DebugOptions.BypassRequest[op.bypassCode] = true;
        Outputs out;
        const size_t mark = Mark();
        // A bypassed call reports success without filling anything in, so its caller goes on with
        // the values it already had.
        EXPECT_TRUE(op.call(*rig.driver, out)) << op.name;
        char line[32];
        std::snprintf(line, sizeof line, "Debug 0x%02X bypassed", op.bypassCode);
        EXPECT_TRUE(HasLine(mark, line, 1)) << op.name;
        EXPECT_EQ(out.text, "unchanged") << op.name;
        EXPECT_EQ(out.u, 7u) << op.name;
        EXPECT_EQ(out.b[0], 7) << op.name;
        // No ClearEvents is needed after Open: opening the port leaves no events in the record.
        EXPECT_TRUE(rig.events.empty()) << op.name;
    }
}

TEST_F(StatusProtocol, ClosingStopsEveryRequestExceptThoseBypassedFirst)
{
    // Operational status and Es/No look at their bypass flag before at the closing flag.
    for (const StatusOp& op : StatusOps()) {
        lptrig rig;
        rig.Open();
        ProgramClosing = true;
        Outputs out;
        // First without any bypass: closing alone makes every operation in the table fail.
        EXPECT_FALSE(op.call(*rig.driver, out)) << op.name;
        EXPECT_TRUE(rig.events.empty()) << op.name;
        if (op.bypassCode != 0) {
            DebugOptions.BypassRequest[op.bypassCode] = true;
            const bool bypassFirst = op.bypassCode == 0xE0 || op.bypassCode == 0xE5;
            // With both switches on, the result shows which one is looked at first: true means the
            // bypass won, false the closing flag.
            EXPECT_EQ(op.call(*rig.driver, out), bypassFirst) << op.name;
            DebugOptions.BypassRequest[op.bypassCode] = false;
        }
    }
}

TEST_F(StatusProtocol, SimulationResults)
{
    lptrig rig;
    rig.Open();
    SimulationMode = true;
    qbsbriobitsyncclass& d = *rig.driver;
    Outputs o;
    ASSERT_TRUE(d.GetProductConfigIdStatus(0, o.b[0], o.b[1], o.hi, o.lo));
    EXPECT_EQ(o.b[0], 1);
    EXPECT_EQ(o.b[1], 1);
    // Simulation returns fixed values, which makes simulated firmware numbers easy to recognise.
    EXPECT_EQ(o.hi, 0xDEADu);
    EXPECT_EQ(o.lo, 0xBEEFu);

    Outputs op;
    ASSERT_TRUE(d.GetBitSyncOperationalStatus(0, op.b[0], op.b[1], op.b[2], op.b[3], op.fsp, op.b[4], op.b[5], op.b[6]));
    // Only the first four bytes are written in simulation. The last three keep their 7, so a
    // caller has to initialise them.
    EXPECT_EQ((std::vector<uint8_t>(op.b, op.b + 7)), (std::vector<uint8_t>{1, 1, 1, 0, 7, 7, 7}));
    EXPECT_TRUE(op.fsp) << "left as it was";

    uint32_t u = 0;
    ASSERT_TRUE(d.GetLinkAnalysisBitCountStatus(0, u));
    EXPECT_EQ(u, 1000000u);
    ASSERT_TRUE(d.GetLinkAnalysisErrorCountStatus(0, u));
    EXPECT_EQ(u, 1221u);
    DebugOptions.BypassRequest[0xE8] = true;  // simulation is looked at first
    Outputs bit;
    const size_t mark = Mark();
    ASSERT_TRUE(d.GetBITStatus(0, bit.b[0], bit.b[1], bit.b[2], bit.b[3], bit.b[4]));
    // A bypass would have left the 7s in place, so the 255s prove that simulation was answered
    // first.
    EXPECT_EQ((std::vector<uint8_t>(bit.b, bit.b + 5)), (std::vector<uint8_t>(5, 255)));
    EXPECT_TRUE(Lines(mark, "bypassed").empty());
    std::string text;
    ASSERT_TRUE(d.GetOffsetFrequencyStatus(0, text));
    EXPECT_EQ(text, "1.0e6");
    ASSERT_TRUE(d.GetSignalVoltageStatus(0, text));
    EXPECT_EQ(text, "20.0e-1");
    int16_t count = 5;
    ASSERT_TRUE(d.GetEstimatedEsNoStatus(0, text, true, count));
    EXPECT_EQ(text, "10.0e-1");
    // The simulated Es/No sets the text but leaves the count alone, unlike a real reply, which
    // sets it to 0 or to the value read.
    EXPECT_EQ(count, 5);
    uint8_t la[3] = {};
    EXPECT_FALSE(d.GetLinkAnalysisOperationalStatus(0, la[0], la[1], la[2])) << "no simulation result";
    bitsyncentrystruct entry;
    ASSERT_TRUE(d.GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateLock);
    uint8_t flag = 0;
    EXPECT_TRUE(d.GetBsEnableFspOption(0, flag));
    EXPECT_EQ(flag, 1);
    std::array<int16_t, 64> words{};
    words.fill(3);
    EXPECT_TRUE(d.GetBitsyncEepromValues(0, 1, words));
    // The call succeeds without touching the array, so the 3s filled in above remain.
    EXPECT_EQ(words[0], 3);
    std::vector<uint8_t> reply;
    // The raw EEPROM request has no simulated reply and fails, still without a port event.
    EXPECT_FALSE(d.RequestSpecialStatusEEPROM(0, 1, reply, 6, 64));
    EXPECT_TRUE(rig.events.empty()) << Describe(rig.events);
}

TEST_F(StatusProtocol, Rs232ModeForwardsToTheSlotsCardWhichHasNoChannelYet)
{
    lptrig rig;
    rig.Open();
    gComVia232 = true;
    // The global flag and the driver's own method are both switched before the calls.
    rig.driver->UseCommMethod(true);
    for (const StatusOp& op : StatusOps()) {
        Outputs out;
        // The forwarded calls fail because the slot's RS-232 card has no open channel, which the
        // CommOk check below confirms. Nothing falls back to the parallel port.
        EXPECT_FALSE(op.call(*rig.driver, out)) << op.name;
        EXPECT_EQ(out.text, "unchanged") << op.name;
    }
    bitsyncentrystruct entry;
    EXPECT_FALSE(rig.driver->GetBitsyncStatus(0, entry.state, entry.status, entry.setup));
    int32_t count = 0;
    EXPECT_FALSE(rig.driver->GetBsFspCount(0, entry.status, count, entry.setup));
    EXPECT_TRUE(rig.events.empty()) << Describe(rig.events);
    EXPECT_FALSE(rig.driver->Card232(0).CommOk);

    // A bypass acts before the forwarding.
    DebugOptions.BypassRequest[0xE6] = true;
    std::string text;
    // The same call failed in the loop above. With its bypass flag set it succeeds, although the
    // channel is still missing.
    EXPECT_TRUE(rig.driver->GetSignalVoltageStatus(0, text));
}

TEST_F(StatusProtocol, FspCountComesFromTheStatusRecordOfACardWithTheOption)
{
    lptrig rig;
    rig.Open();
    bitsyncentrystruct entry;
    entry.status.fspcount = 321;
    entry.setup.UsingFsp = true;
    int32_t count = 0;
    // The count is copied from the status record passed in and not asked from the card, so it is
    // as old as the last status read.
    EXPECT_TRUE(rig.driver->GetBsFspCount(0, entry.status, count, entry.setup));
    EXPECT_EQ(count, 321);
    entry.setup.UsingFsp = false;
    EXPECT_FALSE(rig.driver->GetBsFspCount(0, entry.status, count, entry.setup));
    // Set again so that the EEPROM value alone decides the last case.
    entry.setup.UsingFsp = true;
    // A zero in word 5 of the stored EEPROM values means the slot lacks the FSP option, and the
    // count is then refused even with UsingFsp set.
    rig.driver->SlotCards[0].eepromValues[5] = 0;
    EXPECT_FALSE(rig.driver->GetBsFspCount(0, entry.status, count, entry.setup));
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(StatusProtocol, StatusDumpAfterABitCountInDebugMode)
{
    lptrig rig;
    rig.Open();
    rig.Address(3);
    // This switch makes a successful bit count request also read and log the product configuration
    // and the BIT status.
    DebugOptions.DebugFilePresent = true;
    const size_t mark = Mark();
    uint32_t clocks = 0;
    ASSERT_TRUE(rig.driver->GetLinkAnalysisBitCountStatus(3, clocks));
    const std::vector<std::string> expected{
        "<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>", "option20mbit = YES", "optionbert = YES",
        "firmwareversionhi = 0x00000707", "firmwareversionlo = 0x0000000E", "-", "overallbitstatus = 1",
        "serialinterfacestatus = 0", "internalswversionstatus = 70", "syncpcmgenstatus = 0",
        "powermonitorstatus = 63", "-", "------------ DONE with Status Reads from The Bitsync ---------------"};
    std::vector<std::string> got;
    // Keeps the log lines that match an expected one and ignores the rest, so other output may
    // appear between them. The final comparison still catches a missing, repeated or reordered
    // line.
    for (const LogLine& line : LogSince(mark)) {
        for (const std::string& want : expected) {
            if (line.text == want && line.code == 0) {
                got.push_back(line.text);
                // "-" is in the expected list twice. Without the break one such log line would be
                // collected two times.
                break;
            }
        }
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
