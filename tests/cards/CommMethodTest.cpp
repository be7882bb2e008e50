// The bitsync driver's choice of a slot's transport: every slot goes over the parallel port or
// over its own RS-232 card object, as the comm method set last decides, and on a card object's
// link the driver's own checks come first.
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/rs232/EmulatedSerialDevice.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LptTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class CommMethod : public LptTest {
protected:
    void SetUp() override
    {
        LptTest::SetUp();
        emulatedserialcards::Instance().Reset();  // the cards behind "COMn=emulated"
    }
    void SetCommMethod(lptrig& rig, bool via232)
    {
        gComVia232 = via232;
        rig.driver->UseCommMethod(via232);
    }
    // The messages the card on COM(port + 1) has taken.
    static size_t SerialMessages(int port)
    {
        size_t n = 0;
        emulatedserialcards::Instance().With(port, [&](emulatedseriallink& link) { n = link.Card().Messages().size(); });
        return n;
    }
};

TEST_F(CommMethod, EverySlotGoesOverTheTransportSetLast)
{
    lptrig rig;
    rig.Open();
    rig.Address(1);
    uint32_t count = 0;
    ASSERT_TRUE(rig.driver->GetLinkAnalysisErrorCountStatus(1, count));
    EXPECT_FALSE(rig.Accesses().empty());

    SetCommMethod(rig, true);
    rig.ClearEvents();
    EXPECT_FALSE(rig.driver->GetLinkAnalysisErrorCountStatus(1, count)) << "the card object's link is not up";
    ASSERT_TRUE(rig.driver->InitComm(1));
    const size_t before = SerialMessages(1);
    EXPECT_TRUE(rig.driver->GetLinkAnalysisErrorCountStatus(1, count));
    EXPECT_EQ(SerialMessages(1), before + 1);
    EXPECT_TRUE(rig.Accesses().empty()) << Describe(rig.events);

    SetCommMethod(rig, false);
    EXPECT_TRUE(rig.driver->GetLinkAnalysisErrorCountStatus(1, count));
    EXPECT_EQ(SerialMessages(1), before + 1);
    EXPECT_FALSE(rig.Accesses().empty());
}

TEST_F(CommMethod, TheProbeGoesOverTheTransportSetLast)
{
    lptrig rig;
    SetCommMethod(rig, true);
    size_t mark = Mark();
    EXPECT_TRUE(rig.driver->ProbeCards(rig.entries));
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(Lines(mark, "No 232 Control for bitsync #" + std::to_string(slot + 1)).size(), 1u);
    }
    EXPECT_EQ(rig.backend->opens, 0);

    SetCommMethod(rig, false);
    mark = Mark();
    EXPECT_TRUE(rig.driver->ProbeCards(rig.entries));
    EXPECT_EQ(rig.backend->opens, 1);
    EXPECT_TRUE(HasLine(mark, "Found Bitsync Number 4", 3));
}

// The bypass flags act in the driver before it hands a call to the card object, except the BIT
// status request's, which only the parallel port looks at.
TEST_F(CommMethod, OnACardObjectsLinkTheDriversChecksComeFirst)
{
    lptrig rig;
    SetCommMethod(rig, true);
    ASSERT_TRUE(rig.driver->InitComm(0));
    qbsbriobitsyncclass& d = *rig.driver;
    uint8_t b[8] = {};
    bool fsp = false;
    uint32_t u = 0, hi = 0, lo = 0;
    std::string text;
    int16_t count = 0;
    const struct {
        uint8_t code;
        std::function<bool()> call;
        bool bypassed;
    } cases[] = {
        {0xED, [&] { return d.GetProductConfigIdStatus(0, b[0], b[1], hi, lo); }, true},
        {0xE0, [&] { return d.GetBitSyncOperationalStatus(0, b[0], b[1], b[2], b[3], fsp, b[4], b[5], b[6]); }, true},
        {0xE2, [&] { return d.GetLinkAnalysisBitCountStatus(0, u); }, true},
        {0xE3, [&] { return d.GetLinkAnalysisErrorCountStatus(0, u); }, true},
        {0xE5, [&] { return d.GetEstimatedEsNoStatus(0, text, false, count); }, true},
        {0xE6, [&] { return d.GetSignalVoltageStatus(0, text); }, true},
        {0xE7, [&] { return d.GetOffsetFrequencyStatus(0, text); }, true},
        {0xE8, [&] { return d.GetBITStatus(0, b[0], b[1], b[2], b[3], b[4]); }, false},
    };
    for (const auto& c : cases) {
        DebugOptions.BypassRequest[c.code] = true;
        const size_t before = SerialMessages(0);
        const size_t mark = Mark();
        EXPECT_TRUE(c.call()) << int{c.code};
        EXPECT_EQ(Lines(mark, "bypassed").size(), c.bypassed ? 1u : 0u) << int{c.code};
        EXPECT_EQ(SerialMessages(0), c.bypassed ? before : before + 1) << int{c.code};
        DebugOptions.BypassRequest[c.code] = false;
    }
    EXPECT_TRUE(rig.Accesses().empty());
}

}  // namespace
