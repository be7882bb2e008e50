// A card that answers anything: the host's box polls one slot through the parallel-port driver
// on a port whose every register read gives the next input byte (the protocol's waits cost no
// time). Whatever the card says, the slot keeps a state with a display text, readouts that are
// numbers, and counts inside their widths.
#include "Common/box/boxclass.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/lpt/LptPortBackend.h"
#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/TarnDebugOptions.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <cmath>
#include <memory>

namespace {

// Register reads come from the input; past its end they read 0 (no card ready, no reply).
class inputportbackend : public lptportbackend {
public:
    explicit inputportbackend(FuzzInput& input) : input_(input) {}
    bool Open(int& errorCode) override
    {
        errorCode = 0;
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    uint32_t VersionNumber() const override { return 100; }
    std::string DeviceName() const override { return "fuzz input"; }
    uint8_t ReadRegister(uint32_t) override { return input_.Byte(); }
    void WriteRegister(uint32_t, uint8_t) override {}

private:
    FuzzInput& input_;
    bool open_ = false;
};

}  // namespace

int FuzzCardPoll(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t slotByte = in.Byte();
    const uint8_t flags = in.Byte();
    const uint8_t debug = in.Byte();
    const int slot = slotByte & 3;

    FuzzProgramFolder();
    ResetFuzzProgramState();
    DebugOptions.BypassRequest[kReqOperationalStatus] = (debug & 1) != 0;
    DebugOptions.BypassRequest[kReqSignalVoltage] = (debug & 2) != 0;
    DebugOptions.BypassRequest[kReqEstimatedEsNo] = (debug & 4) != 0;
    DebugOptions.BypassRequest[kReqBitStatus] = (debug & 8) != 0;
    DebugOptions.DebugPrnStuff = (debug & 16) != 0;

    double now = 0;
    qbsbriobitsyncclass* driver = nullptr;
    CardDriverFactory factory = [&](BoxEntryArray& entries) {
        auto made = std::make_unique<qbsbriobitsyncclass>(entries, std::make_unique<inputportbackend>(in));
        made->SetWaitHook([&now](int ms, bool) { now += ms / 1000.0; });
        driver = made.get();
        return made;
    };
    boxclass box(factory, 4, 0, NetCallback{}, BoxPanelFactory{}, BoxClocks{[&now] { return now; }, {}});
    LptPortBase = 0x378;
    driver->LptValid = driver->OpenGenIo(1, &LptPortBase);
    cardfirmwarefacts& facts = driver->SlotCards[static_cast<size_t>(slot)];
    facts.newFirmwareFormat = (flags & 1) != 0;
    facts.eepromValues[5] = (flags & 2) != 0 ? 1 : 0;
    facts.longSignalVoltageReply = (flags & 4) != 0;
    bitsyncentrystruct& entry = box.Entry(slot);
    entry.setup.FspOptionInstalled = facts.HasFspOption();
    entry.setup.UsingFsp = (flags & 8) != 0;
    entry.setup.BerTestingEnabled = (flags & 16) != 0;
    entry.linkAnalysisWanted = (flags & 32) != 0;
    now += 10.0;  // the clock count and link analysis are due

    box.PollBitsync(slot);

    FUZZ_CHECK(StateDisplay(entry.state).valid);
    const bitsyncstatusstruct& s = entry.status;
    FUZZ_CHECK(std::isfinite(s.offsetfrequency) && std::isfinite(s.signalvoltage) && std::isfinite(s.esno));
    FUZZ_CHECK(s.clockcount < (1u << 30) && s.errorcount < (1u << 20));
    FUZZ_CHECK(s.prnlocked <= 1 && s.prnhistory <= 1 && s.errorcountoverflow <= 1 && s.framesynclocked <= 1);
    DebugOptions = DebugOptionsSet{};
    return 0;
}
