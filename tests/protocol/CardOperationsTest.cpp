// The card operations over a scripted exchange: the order of each operation's checks on the
// parallel port (as the box's driver) and on a serial line (as a card object a driver hands its
// calls to).
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "Common/protocol/CardOperations.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Answers every status request with a reply of the length asked, echo first; records the calls.
class ScriptedExchange : public CardExchange {
public:
    std::vector<std::string> calls;

    bool Ready(int) override
    {
        calls.push_back("ready");
        return true;
    }
    bool Request(int, uint8_t code, int length, Bytes& reply) override
    {
        calls.push_back("request " + std::to_string(code));
        reply.assign(static_cast<size_t>(length), 0x31);
        reply[0] = code;
        return true;
    }
    bool RequestEeprom(int, uint8_t, uint8_t, int, Bytes&) override { return false; }
    bool SendSetup(int, const bitsyncsetupstruct&, bool) override { return false; }
    bool SendFspCommand(int, bool, const Bytes&) override { return false; }
    void Pause(int ms) override { calls.push_back("pause " + std::to_string(ms)); }
};

struct Outputs {
    uint8_t b[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    bool fsp = false;
    uint32_t u = 7, hi = 7, lo = 7;
    std::string text = "unchanged";
    int16_t count = 7;
};

using Call = std::function<bool(CardOperations&, Outputs&)>;

struct CheckCase {
    const char* name;
    uint8_t code;
    Call call;
    // With both ProgramClosing and SimulationMode set: the result as the box's driver on the
    // parallel port, and as a serial card object (which leaves the closing check of most
    // operations to the driver).
    bool closingAndSimulationOnPort, closingAndSimulationOnLine;
};

class CardOperationsTest : public LogFolderTest {
protected:
    void SetUp() override
    {
        LogFolderTest::SetUp();
        port.CarryOn(0, portExchange, portFacts);
        line.CarryOn(0, lineExchange, lineFacts);
    }

    ScriptedExchange portExchange, lineExchange;
    cardfirmwarefacts portFacts, lineFacts;
    CardOperations port{CardTransport::ParallelPort, "qbsbriobitsyncclass::", true};
    CardOperations line{CardTransport::SerialLine, "briobs232cardclass::", false};
};

const std::vector<CheckCase>& CheckCases()
{
    static const std::vector<CheckCase> cases{
        {"product configuration", 0xED,
         [](CardOperations& c, Outputs& o) { return c.GetProductConfigIdStatus(0, o.b[0], o.b[1], o.hi, o.lo); },
         false, true},
        {"operational status", 0xE0,
         [](CardOperations& c, Outputs& o) {
             return c.GetBitSyncOperationalStatus(0, o.b[0], o.b[1], o.b[2], o.b[3], o.fsp, o.b[4], o.b[5], o.b[6]);
         },
         true, true},
        {"bit count", 0xE2, [](CardOperations& c, Outputs& o) { return c.GetLinkAnalysisBitCountStatus(0, o.u); },
         false, true},
        {"error count", 0xE3, [](CardOperations& c, Outputs& o) { return c.GetLinkAnalysisErrorCountStatus(0, o.u); },
         false, true},
        {"BIT status", 0xE8,
         [](CardOperations& c, Outputs& o) { return c.GetBITStatus(0, o.b[0], o.b[1], o.b[2], o.b[3], o.b[4]); }, false,
         true},
        {"offset frequency", 0xE7, [](CardOperations& c, Outputs& o) { return c.GetOffsetFrequencyStatus(0, o.text); },
         false, true},
        {"signal voltage", 0xE6, [](CardOperations& c, Outputs& o) { return c.GetSignalVoltageStatus(0, o.text); },
         false, false},
        {"Es/No", 0xE5,
         [](CardOperations& c, Outputs& o) { return c.GetEstimatedEsNoStatus(0, o.text, false, o.count); }, false,
         false},
    };
    return cases;
}

TEST_F(CardOperationsTest, ClosingAndSimulationDecideInEachTransportsOrder)
{
    for (const CheckCase& c : CheckCases()) {
        ProgramClosing = true;
        SimulationMode = true;
        Outputs onPort, onLine;
        EXPECT_EQ(c.call(port, onPort), c.closingAndSimulationOnPort) << c.name;
        EXPECT_EQ(c.call(line, onLine), c.closingAndSimulationOnLine) << c.name;
        ProgramClosing = false;
        SimulationMode = false;
    }
    EXPECT_TRUE(portExchange.calls.empty());
    // Only the serial line's product configuration goes out in simulation, without a wait for a
    // free channel, and its reply is not read.
    EXPECT_EQ(lineExchange.calls, (std::vector<std::string>{"request 237"}));
    EXPECT_FALSE(lineFacts.newFirmwareFormat);
}

TEST_F(CardOperationsTest, ABypassActsOnTheDriverNotOnACardObject)
{
    for (const CheckCase& c : CheckCases()) {
        DebugOptions.BypassRequest[c.code] = true;
        portExchange.calls.clear();
        lineExchange.calls.clear();
        Outputs onPort, onLine;
        const size_t mark = Mark();
        EXPECT_TRUE(c.call(port, onPort)) << c.name;
        EXPECT_TRUE(portExchange.calls.empty()) << c.name;
        EXPECT_EQ(onPort.text, "unchanged") << c.name;
        c.call(line, onLine);
        EXPECT_FALSE(lineExchange.calls.empty()) << c.name << ": the card object asks its card";
        EXPECT_EQ(Lines(mark, "bypassed").size(), 1u) << c.name;
        DebugOptions.BypassRequest[c.code] = false;
    }
}

}  // namespace
