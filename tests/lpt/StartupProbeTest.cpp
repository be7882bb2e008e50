// The start-up probe of the four cards and the RS-232 start-up.
#include "Common/model/BitsyncTables.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LptTestSupport.h"

namespace {

// The tests run the driver's start-up against boxes with full, partly empty, unopened and
// simulated ports, and then look at three places: the log, the four entries and the messages the
// cards received. The entries are first filled with values that differ from the FSP defaults, so a
// reset by the probe can be told from an entry it never touched. The RS-232 start-up is a separate
// call and must leave the parallel port alone.
class StartupProbe : public LptTest {
protected:
    // Starts from the default setup and then spoils the FSP fields with odd values such as 7 and
    // 9, so HasFspDefaults() is false until the probe has reset the entry.
    static void Defaults(std::array<bitsyncentrystruct, 4>& entries)
    {
        for (bitsyncentrystruct& entry : entries) {
            SetDefaultBitsyncSetup(0, entry.setup);
            entry.setup.BitsPerFrame = 7;
            entry.setup.FspLen = 7;
            entry.setup.UsingFsp = true;
            entry.status.fspcount = 9;
            entry.status.framesynclocked = 1;
        }
    }
    // Covers setup and status together: the probe must switch FSP off, restore the frame values
    // and clear the lock flag and the counter.
    static bool HasFspDefaults(const bitsyncentrystruct& e)
    {
        return !e.setup.UsingFsp && e.setup.BitsPerFrame == 2048 && e.setup.FspLen == 32 &&
               e.setup.FspTolerance == 1 && e.setup.FspMsw == 0xFE6B2840u && e.setup.FspLsw == 0 &&
               e.status.framesynclocked == 0 && e.status.fspcount == 0;
    }
};

TEST_F(StartupProbe, DemoBoxIsFoundWithItsOptions)
{
    lptrig rig(std::vector<std::pair<int, emulatedcardprofile>>{});
    // The demonstration box on the test clock.
    auto demo = MakeDemoLptPort(rig.clock);
    // Only the profiles are taken over from the demonstration box. The cards themselves are
    // installed in the rig's port, where the test can inspect them.
    for (int slot = 0; slot < 4; ++slot) rig.port->InstallCard(slot, demo->Card(slot)->Profile());
    Defaults(rig.entries);
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->DoAfterConstructorLptMode(rig.entries));
    EXPECT_TRUE(rig.driver->LptValid);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(HasLine(mark, "Found Bitsync Number " + std::to_string(slot + 1), slot)) << slot;
        EXPECT_TRUE(HasFspDefaults(rig.entries[static_cast<size_t>(slot)])) << slot;
    }
    const bool fsp[4] = {true, false, true, false};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(rig.entries[static_cast<size_t>(slot)].setup.FspOptionInstalled, fsp[slot]) << slot;
        EXPECT_TRUE(HasLine(mark, std::string("FSP MODE Option Installed ") + (fsp[slot] ? "YES" : "NO"), slot));
    }
    // The card in slot 1 is the one with old firmware. It answers with other version words than
    // slot 0 and is the one whose format flag must be false below.
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Hi 874D", 1));
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Lo 0000", 1));
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Hi 0707", 0));
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Lo 000E", 0));
    // Cards with new firmware get their FSP mode switched off; the old card gets no EEPROM read.
    EXPECT_EQ(rig.port->Card(0)->Messages().back(), (std::vector<uint8_t>{0x06, 0x0A}));
    for (const auto& message : rig.port->Card(1)->Messages()) EXPECT_NE(message[0], 0xEF);
    // The driver-wide fields describe the card probed last (new firmware, no FSP option) ...
    EXPECT_TRUE(rig.driver->NewFirmwareFormat);
    EXPECT_EQ(rig.driver->EepromValues[5], 0);
    // ... while each card keeps what decides its own FSP mode and reply lengths.
    EXPECT_TRUE(rig.driver->SlotCards[0].HasFspOption());
    EXPECT_FALSE(rig.driver->SlotCards[1].newFirmwareFormat);
    // Slot 0 is used after slot 3 was probed last. The FSP command can succeed only if the driver
    // goes by what it stored for slot 0 and not by its driver-wide fields, which say that there is
    // no option.
    bitsyncsetupstruct setup = rig.entries[0].setup;
    ASSERT_TRUE(rig.driver->SendCompleteBitsyncSetup(0, setup, false));
    EXPECT_TRUE(rig.driver->EnableBsFspSigQualMode(0, 2048, 32, 1, 0xFE6B2840, 0));
    EXPECT_TRUE(rig.port->Card(0)->FspModeOn());
    // Each card found costs a 500 ms pause.
    int halfSeconds = 0;
    // Picks the 500 ms waits out of the many short ones that the register accesses leave in the
    // list.
    for (const portevent& e : rig.events) halfSeconds += e.what == portevent::kind::wait && e.ms == 500 ? 1 : 0;
    EXPECT_EQ(halfSeconds, 4);
}

// Cards sit in slots 0 and 2 only. An empty slot does not make the start-up fail, and its entry is
// still reset.
TEST_F(StartupProbe, EmptySlotStillGetsTheFspDefaults)
{
    lptrig rig({{0, emulatedcardprofile{}}, {2, emulatedcardprofile{}}});
    Defaults(rig.entries);
    // Set to 1 beforehand, so a probe that cleared the flags of an empty slot would be noticed.
    rig.entries[1].status.option20mbit = 1;
    rig.entries[1].status.optionbert = 1;
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->DoAfterConstructorLptMode(rig.entries));
    EXPECT_TRUE(Lines(mark, "Found Bitsync Number 2").empty());
    EXPECT_TRUE(Lines(mark, "Found Bitsync Number 4").empty());
    EXPECT_TRUE(HasLine(mark, "Found Bitsync Number 3", 2));
    for (const bitsyncentrystruct& entry : rig.entries) EXPECT_TRUE(HasFspDefaults(entry));
    // The empty slot fails its selection, so its option flags stay as they were.
    EXPECT_TRUE(HasLine(mark, " At GetProductConfigIdStatus, failed 'cause pe bit not set", 1));
    EXPECT_EQ(rig.entries[1].status.option20mbit, 1);
    EXPECT_EQ(rig.entries[1].status.optionbert, 1);
}

// With no port the start-up stops before the first card: one log line, no access, no wait, and
// entries equal to the copy taken before.
TEST_F(StartupProbe, ClosedPortProbesNothingAndChangesNoEntry)
{
    lptrig rig;
    rig.backend->failOpen = true;
    Defaults(rig.entries);
    const std::array<bitsyncentrystruct, 4> before = rig.entries;
    const size_t mark = Mark();
    EXPECT_FALSE(rig.driver->DoAfterConstructorLptMode(rig.entries));
    EXPECT_FALSE(rig.driver->LptValid);
    EXPECT_EQ(rig.entries, before);
    const std::vector<LogLine> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, 888);
    EXPECT_NE(lines[0].text.find("qbsbriobitsyncclass::DoAfterConstructorLptMode()] ------>>>>>> invalid LPT port"),
              std::string::npos)
        << lines[0].text;
    EXPECT_TRUE(rig.events.empty());

    // Later status operations fail; in simulation they still answer.
    bitsyncentrystruct& e = rig.entries[0];
    // Fails because LptValid stayed false. Simulation is looked at before that flag, so the next
    // status call succeeds on the same driver.
    EXPECT_FALSE(rig.driver->GetBitsyncStatus(0, e.state, e.status, e.setup));
    SimulationMode = true;
    std::string text;
    EXPECT_TRUE(rig.driver->GetOffsetFrequencyStatus(0, text));
    EXPECT_EQ(text, "1.0e6");
}

// The backend is opened even in simulation, but no register is touched. Only slots 0 and 1 are
// probed, so the third entry keeps its spoiled values.
TEST_F(StartupProbe, SimulationOpensThePortThenProbesTheFirstTwoBitsyncs)
{
    lptrig rig;
    SimulationMode = true;
    Defaults(rig.entries);
    const size_t mark = Mark();
    ASSERT_TRUE(rig.driver->DoAfterConstructorLptMode(rig.entries));
    EXPECT_EQ(rig.backend->opens, 1);
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Hi DEAD", 0));
    EXPECT_TRUE(HasLine(mark, "  Firmware Version Lo BEEF", 1));
    EXPECT_TRUE(Lines(mark, "Found Bitsync Number 3").empty());
    EXPECT_TRUE(HasFspDefaults(rig.entries[0]));
    EXPECT_TRUE(HasFspDefaults(rig.entries[1]));
    EXPECT_FALSE(HasFspDefaults(rig.entries[2]));
    EXPECT_TRUE(rig.entries[0].setup.FspOptionInstalled);
    EXPECT_TRUE(rig.Accesses().empty()) << Describe(rig.events);
}

// The port is open beforehand to show that this start-up does not use it: LptValid remains false
// and nothing is recorded. Each slot logs its missing RS-232 control exactly once.
TEST_F(StartupProbe, Rs232StartUpGoesThroughTheCardObjects)
{
    lptrig rig;
    rig.Open();
    gComVia232 = true;
    const size_t mark = Mark();
    EXPECT_TRUE(rig.driver->DoAfterConstructor232Mode(rig.entries));
    EXPECT_FALSE(rig.driver->LptValid);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(Lines(mark, "No 232 Control for bitsync #" + std::to_string(slot + 1)).size(), 1u);
        EXPECT_EQ(rig.driver->Card232(slot).CardNumber(), slot);
    }
    EXPECT_TRUE(rig.events.empty());
}

}  // namespace
