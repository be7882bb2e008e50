// Command records as a host receives them: any 260 bytes addressed to it. The record decodes and
// encodes back by the layout's rules; then the host's box carries it out as the host window does
// (link-analysis flags, setups of the applied slots sent through the parallel-port driver to the
// emulated cards of the demonstration box, the protocol's waits on an emulated clock), every card
// understands exactly the setup its slot now holds, and the next status record carries it. The
// bytes after the host's state are the record's key trailer (TrailerRules.h).
#include "Common/box/boxclass.h"
#include "Common/emu/EmulatedLptPort.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/model/NetRecords.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "VexLibs/TarnDebugOptions.h"
#include "tests/support/cardsetup/ExpectedCardSetup.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"
#include "fuzz/targets/RecordByteRules.h"
#include "fuzz/targets/TrailerRules.h"

#include <cstring>
#include <memory>

namespace {

struct HostRig {
    std::shared_ptr<manualemulatedclock> clock = std::make_shared<manualemulatedclock>();
    qbsbriobitsyncclass* driver = nullptr;
    std::unique_ptr<boxclass> box;

    HostRig()
    {
        FuzzProgramFolder();
        ResetFuzzProgramState();
        CardDriverFactory factory = [this](BoxEntryArray& entries) {
            auto made = std::make_unique<qbsbriobitsyncclass>(
                entries, std::make_unique<emulatedlptbackend>(MakeDemoLptPort(clock)));
            made->SetWaitHook([this](int ms, bool) { clock->AdvanceMs(ms); });
            driver = made.get();
            return made;
        };
        box = std::make_unique<boxclass>(factory, 4, 0, NetCallback{}, BoxPanelFactory{},
                                         BoxClocks{[this] { return clock->Seconds(); }, {}});
        // What the start-up probe learns from the demonstration cards, set directly: the probe
        // itself reads every card's EEPROM and would cost far more than the command.
        LptPortBase = emulatedlptport::kDefaultBase;
        driver->LptValid = driver->OpenGenIo(1, &LptPortBase);
        driver->SetEcpModeToByteMode(true);
        for (int slot = 0; slot < kNetSlots; ++slot) {
            const emulatedcardprofile& profile = Card(slot).Profile();
            cardfirmwarefacts& facts = driver->SlotCards[static_cast<size_t>(slot)];
            facts.newFirmwareFormat = profile.NewLayout();
            facts.eepromValues[5] = profile.fspOption ? 1 : 0;
            facts.longSignalVoltageReply = facts.SendsLongSignalVoltage(profile.internalSwVersion);
            box->Entry(slot).setup.FspOptionInstalled = facts.HasFspOption();
        }
    }

    emulatedbitsynccard& Card(int slot) { return *driver->EmulatedPort()->Card(slot); }
};

bool SameSetupBytes(const bitsyncsetupstruct& a, const bitsyncsetupstruct& b)
{
    uint8_t x[kSetupRecordSize];
    uint8_t y[kSetupRecordSize];
    EncodeSetup(a, x);
    EncodeSetup(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// The card's reaction to the setup just sent: taken and understood as built, or refused for a
// rate outside what the card supports (10 bit/s up to its option's limit).
void CheckCardTookSetup(HostRig& rig, int slot, const bitsyncsetupstruct& sent, bool quickReact,
                        const emulatedcardsetup& before, int takenBefore, int refusedBefore)
{
    emulatedbitsynccard& card = rig.Card(slot);
    const emulatedcardsetup expected =
        ExpectedCardSetup(sent, quickReact, DebugOptions.DebugPrnStuff, before);
    const uint32_t maxRate = card.Profile().Has20MbitOption() ? 20'000'000 : 10'000'000;
    if (expected.setup.BitRate >= 10 && expected.setup.BitRate <= maxRate) {
        FUZZ_CHECK(card.SetupsTaken() == takenBefore + 1);
        FUZZ_CHECK(card.ParsedSetup() == expected);
    } else {
        FUZZ_CHECK(card.SetupsRefused() == refusedBefore + 1);
        FUZZ_CHECK(card.ParsedSetup() == before);
    }
}

// FSP mode after the setup: on when the slot asked for it with valid arguments on a card with
// the option (never on the internal PRN pattern), off when it did not ask.
void CheckFspMode(HostRig& rig, int slot, const bitsyncsetupstruct& sent)
{
    const bitsyncsetupstruct& now = rig.box->Entry(slot).setup;
    const bool wanted = sent.UsingFsp && !(sent.BerTestingEnabled && !sent.ExtBerMode);
    if (!now.FspOptionInstalled || !rig.driver->SlotCards[static_cast<size_t>(slot)].HasFspOption()) return;
    if (!wanted) {
        FUZZ_CHECK(!now.UsingFsp);
        FUZZ_CHECK(!rig.Card(slot).FspModeOn());
    } else if (FspArgumentsValid(sent.BitsPerFrame, sent.FspLen, sent.FspTolerance)) {
        FUZZ_CHECK(now.UsingFsp);
        FUZZ_CHECK(rig.Card(slot).FspModeOn());
        FUZZ_CHECK(rig.Card(slot).FspLength() == sent.FspLen);
        FUZZ_CHECK(rig.Card(slot).FspBitsPerFrame() == sent.BitsPerFrame);
    } else {
        FUZZ_CHECK(!now.UsingFsp);
    }
}

}  // namespace

int FuzzCommandRecord(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    NetCommandBuffer received{};
    in.Bytes(received.data(), received.size());
    // One more byte: the host's installed bitsyncs and the slots' quick-react flags.
    const uint8_t hostState = in.Byte();
    CheckTrailerRules(received.data(), received.size(), RecordKind::Command, in);

    const netcommandstruct command = DecodeNetCommand(received);
    NetCommandBuffer encoded{};
    EncodeNetCommand(command, encoded);
    FUZZ_CHECK(ReencodedAsRecordRules(received.data(), encoded.data(), encoded.size(), &NetCommandRecordByte));
    FUZZ_CHECK(NetCommandTargetHost(received) == command.targetHost);
    FUZZ_CHECK(IsNetShutdownCommand(received) == command.IsShutdown());
    // The host closes on a shutdown command; nothing else in the record is used.
    if (command.IsShutdown()) return 0;

    // A host started afresh for every command, so that each input stands on its own.
    ResetFuzzProgramState();
    HostRig rig;
    boxclass& box = *rig.box;
    box.SetBitsyncCount(hostState % 5);
    for (int slot = 0; slot < kNetSlots; ++slot) box.Entry(slot).QuickReactMode = (hostState >> (4 + slot)) & 1;

    for (int slot = 0; slot < box.BitsyncCount(); ++slot) {
        const size_t n = static_cast<size_t>(slot);
        bitsyncentrystruct& entry = box.Entry(slot);
        entry.linkAnalysisWanted = command.linkAnalysis[n];
        if (!command.apply[n]) continue;
        // The card's FSP option belongs to the card; a command cannot change it.
        const bool fspOption = entry.setup.FspOptionInstalled;
        entry.setup = command.setup[n];
        entry.setup.FspOptionInstalled = fspOption;
        const bitsyncsetupstruct sent = entry.setup;
        emulatedbitsynccard& card = rig.Card(slot);
        const emulatedcardsetup before = card.ParsedSetup();
        const int taken = card.SetupsTaken();
        const int refused = card.SetupsRefused();
        box.SendBitsyncSetup(slot, false, 0);
        FUZZ_CHECK(!SetupInProgress);
        CheckCardTookSetup(rig, slot, sent, entry.QuickReactMode, before, taken, refused);
        CheckFspMode(rig, slot, sent);
        // Only the FSP switch may change what the slot holds.
        bitsyncsetupstruct kept = entry.setup;
        kept.UsingFsp = sent.UsingFsp;
        FUZZ_CHECK(SameSetupBytes(kept, sent));
    }

    // The next status record carries every slot as it now is.
    netstatusstruct status;
    status.bitsyncCount = box.BitsyncCount();
    for (size_t n = 0; n < static_cast<size_t>(kNetSlots); ++n) {
        status.states[n] = box.Entries()[n].state;
        status.status[n] = box.Entries()[n].status;
        status.setup[n] = box.Entries()[n].setup;
    }
    NetStatusBuffer published{};
    EncodeNetStatus(status, published);
    const netstatusstruct remoteView = DecodeNetStatus(published);
    for (size_t n = 0; n < static_cast<size_t>(kNetSlots); ++n) {
        FUZZ_CHECK(SameSetupBytes(remoteView.setup[n], box.Entries()[n].setup));
        FUZZ_CHECK(remoteView.setup[n].LoopBandwidth == box.Entries()[n].setup.LoopBandwidth);
    }
    return 0;
}
