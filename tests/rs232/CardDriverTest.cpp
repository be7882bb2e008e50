// The RS-232 card object over a pseudo-terminal to an emulated card: the bytes of each request
// on the wire, start-up, the refusal and fault paths with their texts, the
// command lock, simulation mode, and a pulled adapter coming back.
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/model/BitsyncTables.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/rs232/Rs232TestSupport.h"
#include "tools/cardsim/PtyCardServer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs card 0 against an emulated card behind a pseudo-terminal. SetUp only constructs the driver
// object, so a test calls InitComm itself and can set a fault, a wait hook or a mark in the log
// before the first byte goes out.
class CardDriver : public Rs232Test {
protected:
    void SetUp() override
    {
        Rs232Test::SetUp();
        std::string error;
        emulatedcardprofile profile;
        profile.fspOption = true;
        // AddCard gives back the card's index; it has to be 0 because Wire, Fault and the tests
        // address the emulated card by that number.
        ASSERT_EQ(server.AddCard(dir_ + "/ttyCARD1", profile, error), 0) << error;
        // Start from the current configuration so that only these fields change. It must be in
        // place before the card is constructed, since the constructor already works with the lock
        // file in LockDir. The second device path is never created, which gives the tests a card 1
        // without a port.
        PlatformConfig config = ThePlatformConfig();
        config.ComDevice[0] = dir_ + "/ttyCARD1";
        config.ComDevice[1] = dir_ + "/ttyNONE";
        config.LockDir = dir_;
        SetPlatformConfig(config);
        server.Start();
        card = std::make_unique<briobs232cardclass>(0, &entry);
    }
    void TearDown() override
    {
        // The card goes while the server still runs, the reverse of SetUp, because its channels
        // are still at work until it is destroyed.
        card.reset();
        server.Stop();
        Rs232Test::TearDown();
    }
    // The bytes the card received since the last call.
    Bytes Wire()
    {
        // Reading also empties the record, so a test calls this and drops the result to leave
        // start-up traffic out of its next comparison.
        Bytes bytes;
        for (const auto& arrival : server.Received(0)) bytes.push_back(arrival.value);
        server.ClearReceived(0);
        return bytes;
    }
    // A fault stays set until another call clears it.
    void Fault(const std::function<void(emulatedserialfaults&)>& set)
    {
        server.With(0, [&](emulatedseriallink& link) { set(link.Faults()); });
    }

    // Members are destroyed in reverse order, so the card, which was given the address of entry,
    // never outlives it.
    ptycardserver server;
    bitsyncentrystruct entry;
    std::unique_ptr<briobs232cardclass> card;
};

TEST_F(CardDriver, StartUpFindsTheCardAndItsFspOption)
{
    ASSERT_TRUE(card->InitComm());
    EXPECT_TRUE(card->CommOk);
    const size_t mark = Mark();
    ASSERT_TRUE(card->DoAfterConstructor(entry));
    EXPECT_TRUE(card->NewFirmwareFormat);
    EXPECT_NE(card->EepromValues[5], 0);
    EXPECT_TRUE(entry.setup.FspOptionInstalled);
    EXPECT_TRUE(HasLine(mark, "Found Bitsync Number 1", 0));
    EXPECT_TRUE(HasLine(mark, "FSP MODE Option Installed YES", 0));
    // Product configuration, the EEPROM from word 1 (all 64 words), FSP off.
    EXPECT_EQ(Wire(), (Bytes{0xED, 0x0A, 0xED, 0x0A, 0xEF, 0x01, 0xFF, 0x0A, 0x06, 0x0A}));
}

// (The 3 ms between bytes is asserted on the recorded waits of the control channel tests: arrival
// times at the far end of a pseudo-terminal also carry the scheduler's delays.)
TEST_F(CardDriver, EachRequestOnTheWire)
{
    ASSERT_TRUE(card->InitComm());
    ASSERT_TRUE(card->DoAfterConstructor(entry));
    Wire();
    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0;
    uint32_t count = 0;
    std::string text;
    int16_t fsp = 0;
    bool usingFsp = false;
    std::vector<uint8_t> buffer;
    // The rows run in order and share the variables above. In the EEPROM rows a count of 62 goes
    // out as 0x3E, but 63 as 0xFF, the request for everything. In the FSP enable row the arguments
    // change places: 0xEB90 comes first, filling two of eight bytes (EB 90, then zeros), then 16
    // and 2, and 2048 = 0x0800 last, high byte first.
    const struct {
        const char* name;
        std::function<bool()> call;
        Bytes wire;
    } cases[] = {
        {"operational", [&] { return card->GetBitSyncOperationalStatus(a, b, c, d, usingFsp, e, a, b); }, {0xE0, 0x0A}},
        {"bit count", [&] { return card->GetLinkAnalysisBitCountStatus(count); }, {0xE2, 0x0A}},
        {"error count", [&] { return card->GetLinkAnalysisErrorCountStatus(count); }, {0xE3, 0x0A}},
        {"link analysis", [&] { return card->GetLinkAnalysisOperationalStatus(a, b, c); }, {0xE4, 0x0A}},
        {"Es/No", [&] { return card->GetEstimatedEsNoStatus(text, true, fsp); }, {0xE5, 0x0A}},
        {"offset", [&] { return card->GetOffsetFrequencyStatus(text); }, {0xE7, 0x0A}},
        {"BIT", [&] { return card->GetBITStatus(a, b, c, d, e); }, {0xE8, 0x0A}},
        {"voltage", [&] { return card->GetSignalVoltageStatus(text); }, {0xE6, 0x0A}},
        {"EEPROM 62 words", [&] { return card->RequestSpecialStatusEEPROM(1, 62, 126, buffer); }, {0xEF, 0x01, 0x3E, 0x0A}},
        {"EEPROM 63 words", [&] { return card->RequestSpecialStatusEEPROM(2, 63, 6, buffer); }, {0xEF, 0x02, 0xFF, 0x0A}},
        {"FSP enable", [&] { return card->EnableBsFspSigQualMode(2048, 16, 2, 0xEB90, 0); },
         {0x05, 0xEB, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 16, 2, 0x08, 0x00, 0x0A}},
        {"FSP disable", [&] { return card->DisableBsFspSigQualMode(); }, {0x06, 0x0A}},
    };
    for (const auto& x : cases) {
        EXPECT_TRUE(x.call()) << x.name;
        EXPECT_EQ(Wire(), x.wire) << x.name;
    }
    // The buffer still holds the reply of the 63-word row, the last one to fill it.
    EXPECT_EQ(buffer.size(), 130u) << "63 words or more: the whole EEPROM";
    // FSP is off because the disable row ran after the enable row.
    server.With(0, [](emulatedseriallink& link) { EXPECT_TRUE(link.Card().FspModeOn() == false); });

    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    setup.BitRate = 2'500'000;
    ASSERT_TRUE(card->SendCompleteBitsyncSetup(setup, true));
    // The expected bytes come from FillInCommandAry itself, so this shows only that they cross the
    // wire unchanged. The bit rate that the emulated card parses out of them is the check on their
    // content.
    EXPECT_EQ(Wire(), FillInCommandAry(setup, true, false));
    server.With(0, [](emulatedseriallink& link) {
        EXPECT_EQ(link.Card().SetupsTaken(), 1);
        EXPECT_EQ(link.Card().ParsedSetup().setup.BitRate, 2'500'000u);
    });
    EXPECT_EQ(card->CommandCount, 0) << "cleared when the command is finished";
}

TEST_F(CardDriver, TheVoltageReplyGrowsAfterABitReplyOfSeventy)
{
    DebugOptions.DebugFilePresent = true;
    ASSERT_TRUE(card->InitComm());
    std::string text;
    size_t mark = Mark();
    ASSERT_TRUE(card->GetSignalVoltageStatus(text));
    // The count of lines is one less than the bytes of the reply: 8 for 9 bytes here, 9 for 10
    // bytes at the end.
    EXPECT_EQ(Lines(mark, "RequestSpecialStatus rx byte is ").size(), 8u) << "9 bytes before any BIT reply";
    // The condition never holds, so this is a plain wait. It lets the stray byte arrive before the
    // BIT request goes out instead of during its reply.
    WaitUntil([] { return false; }, 20);  // the card's tenth byte arrives meanwhile, unasked
    uint8_t bit[5];
    ASSERT_TRUE(card->GetBITStatus(bit[0], bit[1], bit[2], bit[3], bit[4]));
    // A third value of 70 is what switches the driver to the longer voltage reply.
    EXPECT_EQ(bit[2], 70);
    EXPECT_TRUE(card->LongSignalVoltageReply);
    mark = Mark();
    ASSERT_TRUE(card->GetSignalVoltageStatus(text));
    EXPECT_EQ(Lines(mark, "RequestSpecialStatus rx byte is ").size(), 9u);
}

TEST_F(CardDriver, AWrongEchoFailsTheRequestAndFreesTheLock)
{
    ASSERT_TRUE(card->InitComm());
    Fault([](emulatedserialfaults& f) { f.wrongEcho = true; });
    uint8_t a, b, c, d, e, f, g;
    bool usingFsp = false;
    const size_t mark = Mark();
    EXPECT_FALSE(card->GetBitSyncOperationalStatus(a, b, c, d, usingFsp, e, f, g));
    const auto echo = Lines(mark, "Status command received does not match status command sent for bitsync");
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].code, 1);
    EXPECT_EQ(Lines(mark, "RequestSpecialStatus() failed").size(), 1u);
    // The fault has to go first, or the second request would fail on its echo and say nothing
    // about the lock.
    Fault([](emulatedserialfaults& x) { x.wrongEcho = false; });
    EXPECT_TRUE(card->GetBitSyncOperationalStatus(a, b, c, d, usingFsp, e, f, g)) << "the lock was released";
}

TEST_F(CardDriver, ACardThatDoesNotAnswerFailsThePing)
{
    Fault([](emulatedserialfaults& f) { f.silent = true; });
    const size_t mark = Mark();
    EXPECT_FALSE(card->InitComm());
    EXPECT_FALSE(card->CommOk);
    // A failed ping also drops the channel, so callers must expect a null Control() after InitComm
    // returns false.
    EXPECT_EQ(card->Control(), nullptr);
    const auto lines = LogSince(mark);
    // Matches the end of a line only, whatever text stands in front. The size check comes first
    // because the unsigned subtraction would wrap on a shorter line and compare would throw.
    const auto has = [&](const std::string& tail) {
        for (const auto& l : lines) {
            if (l.text.size() >= tail.size() && l.text.compare(l.text.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("Couldn't get rsponse for command 0xED"));
    EXPECT_TRUE(has("Ping Response ->  INVALID Echo"));
    EXPECT_TRUE(has("PING FAILED..INVALID ECHO..CANNOT ESTABLISH COMM WITH CARD 1"));
    EXPECT_TRUE(has("-------at InitComm()    PingDevice failed"));
}

TEST_F(CardDriver, WithoutAChannelEveryOperationFailsAtThePoll)
{
    briobs232cardclass second(1, &entry);
    const size_t mark = Mark();
    EXPECT_FALSE(second.InitComm()) << "COM2 has no device";
    EXPECT_TRUE(Lines(mark, "-------at InitComm()    Control couldn't be created").size() == 1);
    uint32_t count = 0;
    EXPECT_FALSE(second.GetLinkAnalysisBitCountStatus(count));
    // Both counts are taken before the setup command runs, so they belong to the status request
    // alone.
    EXPECT_EQ(Lines(mark, "At PollOkToSendCmd(), Control is NULL").size(), 1u);
    EXPECT_EQ(Lines(mark, "RequestSpecialStatus() failed ").size(), 1u);
    bitsyncsetupstruct setup;
    EXPECT_FALSE(second.SendCompleteBitsyncSetup(setup, false));
    EXPECT_EQ(Lines(mark, "Buffer Not Empty for sending failed ").size(), 1u);
}

TEST_F(CardDriver, FspArgumentsOutOfRangeSendNothing)
{
    ASSERT_TRUE(card->InitComm());
    ASSERT_TRUE(card->DoAfterConstructor(entry));
    // Drops the start-up bytes; otherwise the check for an empty wire below could not hold.
    Wire();
    EXPECT_FALSE(card->EnableBsFspSigQualMode(2048, 65, 1, 1, 0));
    EXPECT_FALSE(card->EnableBsFspSigQualMode(2048, 32, 15, 1, 0));
    EXPECT_FALSE(card->EnableBsFspSigQualMode(16, 32, 1, 1, 0));
    EXPECT_TRUE(Wire().empty());
}

TEST_F(CardDriver, ACommandLockHeldElsewhereFailsTheRequest)
{
    ASSERT_TRUE(card->InitComm());
    // A flock belongs to the open file description, so a second open in this same process
    // conflicts just as another process would. Without O_CREAT the open also shows that the card
    // has already made the file.
    const int other = ::open((dir_ + "/TARN_CARD_0_COMMAND_MUTEX.lock").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once, rather than hang, if the card still holds its lock.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const size_t mark = Mark();
    uint32_t count = 0;
    EXPECT_FALSE(card->GetLinkAnalysisErrorCountStatus(count));
    const auto lines = Lines(mark, "COULDN'T GET A COMMAND LOCK");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, 258);
    ::close(other);
    // Closing the only descriptor released the lock, so the same request now goes through.
    EXPECT_TRUE(card->GetLinkAnalysisErrorCountStatus(count));
}

TEST_F(CardDriver, SimulationModeAnswersWithoutThePort)
{
    ASSERT_TRUE(card->InitComm());
    Wire();
    SimulationMode = true;
    uint32_t count = 0;
    std::string text;
    EXPECT_TRUE(card->GetLinkAnalysisErrorCountStatus(count));
    EXPECT_EQ(count, 1221u);
    EXPECT_TRUE(card->GetOffsetFrequencyStatus(text));
    EXPECT_EQ(text, "1.0e6");
    EXPECT_TRUE(Wire().empty());
    // The flag is not part of the card and would outlast this test. The checks above are EXPECTs,
    // so this line is reached even when one of them fails.
    SimulationMode = false;
}

TEST_F(CardDriver, APulledAdapterComesBackOnReset)
{
    ASSERT_TRUE(card->InitComm());
    const size_t mark = Mark();
    server.HangUp(0);
    // The loss of the port is noticed in the background; the request below must not start before
    // it has been logged.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(mark, "Disconnected RS-232 ", 0); }));
    EXPECT_TRUE(HasLine(mark, "SIG_READER  Input/output error", EIO));
    uint32_t count = 0;
    std::vector<int> waits;
    // The hook takes the place of the real wait: this one records and returns at once.
    card->SetWaitHook([&](int ms) { waits.push_back(ms); });
    EXPECT_FALSE(card->GetLinkAnalysisBitCountStatus(count));
    EXPECT_TRUE(waits.empty()) << "a port that has gone is not polled 20 times";
    // The hook refers to a local vector, while the card lives on until TearDown, so it must be
    // removed before the test returns.
    card->SetWaitHook(nullptr);
    std::string error;
    ASSERT_TRUE(server.Restore(0, error)) << error;
    // The old channel is closed first, and only after the device is back, because InitComm pings
    // the card and fails without an answer.
    card->KillComm();
    EXPECT_TRUE(card->InitComm());
    EXPECT_TRUE(card->CommOk);
    EXPECT_TRUE(card->GetLinkAnalysisBitCountStatus(count));
}

TEST_F(CardDriver, ACommandOnADeadPortLeavesItDisconnected)
{
    // Every wait of the card and its channel is recorded (and still waited); the record lives as
    // long as the card's channels, which wait once more when the card goes.
    struct waitrecord {
        std::mutex mutex;
        std::vector<int> waits;
    };
    auto record = std::make_shared<waitrecord>();
    // The hook holds its own share of the record, so it stays valid after the test body ends. It
    // sleeps outside the lock, so a long wait does not block pollWaits or another wait.
    card->SetWaitHook([record](int ms) {
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->waits.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    // Counts only waits of the poll's length and then clears the record, so a call whose result is
    // dropped starts a new count.
    const auto pollWaits = [&] {
        std::lock_guard<std::mutex> lock(record->mutex);
        const auto n = std::count(record->waits.begin(), record->waits.end(), briobs232cardclass::kPollWaitMs);
        record->waits.clear();
        return n;
    };
    ASSERT_TRUE(card->InitComm());
    ASSERT_TRUE(card->DoAfterConstructor(entry));
    const size_t mark = Mark();
    server.HangUp(0);
    ASSERT_TRUE(WaitUntil([&] { return HasLine(mark, "Disconnected RS-232 ", 0); }));
    // The commands that await no reply end with the channel freed.
    const struct {
        const char* name;
        std::function<void()> command;
    } cases[] = {
        {"FSP enable", [&] { card->EnableBsFspSigQualMode(2048, 16, 2, 0xEB90, 0); }},
        {"FSP disable", [&] { card->DisableBsFspSigQualMode(); }},
    };
    for (const auto& c : cases) {
        c.command();
        // Freeing the channel after a command must not mark a lost port as connected again; the
        // next request would then poll it in vain.
        EXPECT_FALSE(card->Control()->Com232Connected) << c.name;
        // Discards the waits of the command itself, leaving those of the following request to be
        // counted.
        pollWaits();
        uint32_t count = 0;
        EXPECT_FALSE(card->GetLinkAnalysisBitCountStatus(count)) << c.name;
        EXPECT_EQ(pollWaits(), 0) << c.name << ": the next poll gives up at once";
    }
}

TEST_F(CardDriver, ACommandLockFileInTheWayIsRefusedWithWhatToDo)
{
    struct stat info {};
    // The fixture's card has only been constructed, so the lock file exists before any InitComm.
    ASSERT_EQ(::stat((dir_ + "/TARN_CARD_0_COMMAND_MUTEX.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "a lock file of this user only";

    // Another user could plant a link where card 2's lock file goes.
    const std::string target = dir_ + "/elsewhere";
    const std::string path = dir_ + "/TARN_CARD_2_COMMAND_MUTEX.lock";
    // The link points to a file that does not exist, so an open that followed it and created the
    // file would leave a trace at the target.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    // Marked before the construction, because the constructor itself reports the refusal.
    const size_t mark = Mark();
    briobs232cardclass third(2, &entry);
    const auto lines = Lines(mark, "TARN_CARD_2_COMMAND_MUTEX " + path + ": a symbolic link");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, ELOOP);
    EXPECT_NE(lines[0].text.find("remove it, or set LockDir"), std::string::npos) << lines[0].text;
    // The target's absence is the proof: lstat fails as long as nothing was made there.
    EXPECT_NE(::lstat(target.c_str(), &info), 0) << "nothing is created through the link";
}

}  // namespace
