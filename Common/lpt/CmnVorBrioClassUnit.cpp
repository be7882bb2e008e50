// Register access, the strobe handshake, the command sequences and the start-up of the port.
#include "Common/lpt/CmnVorBrioClassUnit.h"

#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexWait.h"

#include <chrono>
#include <thread>

// OpenLptPort sets this again before each open and passes its address to OpenGenIo.
uint32_t LptPortBase = 0x378;

namespace {

// The port's operations are the bitsync driver's: its lines name them so.
constexpr const char* kClass = "qbsbriobitsyncclass::";
// Tries per byte. A card that never gets ready costs at least 6 x (1 + 28) = 174 ms of polling and
// a 10 ms pause per try, so a setup byte is given up after about 2.8 s and an FSP byte after about
// 0.9 s.
constexpr int kSetupAttempts = 15;
constexpr int kFspAttempts = 5;
constexpr int kReadyPolls = 6;
constexpr int kReadyPollWaitMs = 28;
// A fixed start value makes the simulated bytes the same in every run.
constexpr uint32_t kRngStart = 0x2545F491;

std::string Method(const char* name)
{
    return std::string(kClass) + name;
}

// The handshake's waits are minimum times between register accesses, mostly 1 ms, so a wake-up
// late by a tenth of a millisecond slows a setup by a tenth. Sleep to just before the deadline,
// then watch the clock until it has passed: never shorter than asked, and rarely more than a
// few microseconds longer.
void PacedSleepMs(int ms)
{
    if (ms <= 0) return;
    RunWaitPulse();
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the wait right when the system time is set. For 1 ms the thread
    // sleeps about 880 microseconds and spins for the rest.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    const Clock::time_point wake = deadline - std::chrono::microseconds(120);
    if (wake > Clock::now()) std::this_thread::sleep_until(wake);
    while (Clock::now() < deadline) {}
}

}  // namespace

// A macro, so that __FILE__ and __LINE__ are those of the calling method. The text from Method
// lives only until the logging call returns.
#define TRACE(bitsync, name, text) LogFunctionEntry(__FILE__, __LINE__, Method(name).c_str(), (bitsync), (text))

LptCardExchange::LptCardExchange(std::unique_ptr<lptportbackend> backend)
    : plxgenioclass(std::move(backend)), rng_(kRngStart)
{
}

LptCardExchange::~LptCardExchange()
{
    CloseGenIo();
}

bool LptCardExchange::OpenLptPort()
{
    LptPortBase = 0x378;
    // LptValid decides what the accessors do from here on: without a port, reads give 255 and
    // writes reach no register.
    LptValid = OpenGenIo(1, &LptPortBase);
    if (!LptValid) {
        LogInfoAt(__FILE__, __LINE__, "qbsbriobitsyncclass::DoAfterConstructorLptMode", "------>>>>>> invalid LPT port",
                  888);
        return false;
    }
    // Has to follow the open, because the mode register is written only while LptValid is true.
    SetEcpModeToByteMode(true);
    CommandArray.fill(0);
    CommandCount = 0;
    return true;
}

emulatedlptport* LptCardExchange::EmulatedPort()
{
    // The result is null when the backend is of another kind, so callers must test it.
    auto* emulated = dynamic_cast<emulatedlptbackend*>(Backend());
    return emulated != nullptr ? &emulated->Port() : nullptr;
}

void LptCardExchange::Wait(int ms)
{
    // An installed hook replaces the real delay here and in PumpWait; its second argument tells
    // the two kinds of wait apart.
    if (waitHook_) {
        waitHook_(ms, false);
    } else {
        PacedSleepMs(ms);
    }
}

void LptCardExchange::PumpWait(int ms)
{
    if (waitHook_) {
        waitHook_(ms, true);
    } else {
        PumpingWait(ms);
    }
}

uint8_t LptCardExchange::SimulatedByte()
{
    rng_ = rng_ * 1103515245u + 12345u;
    // The remainder lies in 0..254, so a simulated read never gives the 255 of an invalid port.
    return static_cast<uint8_t>((rng_ >> 16) % 255);
}

// Guards the port operations: true means the unit runs over RS-232, and the accessors and
// handshake steps then return a neutral value without touching the port.
bool LptCardExchange::InRs232Mode(const char* file, int line, const char* method)
{
    if (!gComVia232) return false;
    LogInfoAt(file, line, Method(method).c_str(), "Shouldn't have made it here", CurrentBitsync);
    return true;
}

std::string LptCardExchange::CardDigit() const
{
    // Log lines count the cards from 1, while CurrentBitsync counts from 0.
    return std::to_string(CurrentBitsync + 1);
}

// ---------------------------------------------------------------------------------------------
// Register accessors: every access is followed by 1 ms, which paces the card's handshake.

uint8_t LptCardExchange::ReadPortData()
{
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "ReadPortData", "ReadPortData");
    // Simulation returns before the register access and before the wait, so simulated reads take
    // no time.
    if (SimulationMode) return SimulatedByte();
    if (InRs232Mode(__FILE__, __LINE__, "ReadPortData")) return 0;
    const uint8_t value = LptValid ? ReadGenIoByte(0, kLptDataOffset) : 255;
    Wait(1);
    LogBitsyncDebug(CurrentBitsync, DebugOptions.DebugPrnStuff, "ReadPortData() value is " + HexText(value, 2, false));
    return value;
}

uint8_t LptCardExchange::ReadPortStatus()
{
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "ReadPortStatus", "ReadPortStatus");
    if (SimulationMode) return SimulatedByte();
    if (InRs232Mode(__FILE__, __LINE__, "ReadPortStatus")) return 0;
    const uint8_t value = LptValid ? ReadGenIoByte(0, kLptStatusOffset) : 255;
    Wait(1);
    LogBitsyncDebug(CurrentBitsync, DebugOptions.DebugPrnStuff,
                    "ReadPortStatus() value is " + HexText(value, 2, false));
    return value;
}

void LptCardExchange::WritePortData(uint8_t value)
{
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "WritePortData", "WritePortData");
    if (SimulationMode) return;
    if (InRs232Mode(__FILE__, __LINE__, "WritePortData")) return;
    if (LptValid) WriteGenIoByte(0, kLptDataOffset, value);
    Wait(1);
    LogBitsyncDebug(CurrentBitsync, DebugOptions.DebugPrnStuff, "WritePortData() value is " + HexText(value, 2, false));
}

void LptCardExchange::WritePortControl(uint8_t value)
{
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "WritePortControl", "WritePortControl");
    if (SimulationMode) return;
    if (InRs232Mode(__FILE__, __LINE__, "WritePortControl")) return;
    // The address of the current card is added to every control write, so a caller passing 0 still
    // addresses that card, with the strobe low. The mask keeps the table index within 0..3.
    const uint8_t control =
        static_cast<uint8_t>(value | 0x20 | BitsyncAddressTable[static_cast<size_t>(CurrentBitsync & 3)]);
    if (LptValid) {
        // The control lines are driven in standard mode only: leave byte mode first.
        if (ByteModeOn) {
            // This clears ByteModeOn, so later control writes skip the switch and its extra wait
            // until byte mode is set again.
            SetEcpModeToByteMode(false);
            Wait(1);
        }
        WriteGenIoByte(0, kLptControlOffset, control);
    }
    Wait(1);
    LogBitsyncDebug(CurrentBitsync, DebugOptions.DebugPrnStuff,
                    "WritePortControl() value is " + HexText(control, 2, false));
}

void LptCardExchange::SetEcpModeToByteMode(bool on)
{
    TRACE(-1, "SetEcpModeToByteMode", "");
    // Recorded before the early returns, so the flag follows the last request even in simulation
    // or without a port.
    ByteModeOn = on;
    if (SimulationMode) return;
    InRs232Mode(__FILE__, __LINE__, "SetEcpModeToByteMode");
    if (!LptValid) return;
    // ECR bits 7..5 select the port mode (000 standard, 001 byte); bits 4..0 are kept.
    uint8_t ecr = static_cast<uint8_t>(ReadGenIoByte(0, kLptEcrOffset) & 0x1F);
    // A register that reads 0x35 is masked to 0x15. Byte mode writes 0x35 again, standard mode
    // writes 0x15.
    if (on) ecr |= 0x20;
    WriteGenIoByte(0, kLptEcrOffset, ecr);
}

// ---------------------------------------------------------------------------------------------
// Handshake primitives.

void LptCardExchange::SetPortStrobe(bool on)
{
    if (InRs232Mode(__FILE__, __LINE__, "SetPortStrobe")) return;
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "SetPortStrobe", "SetPortStrobe");
    if (SimulationMode) return;
    uint8_t control = static_cast<uint8_t>(BitsyncAddressTable[static_cast<size_t>(CurrentBitsync & 3)] + 0x20);
    // Bit 0 is the strobe. WritePortControl adds the card's address once more, so the strobe can
    // go low only if the address entries leave bit 0 clear.
    control = on ? static_cast<uint8_t>(control | 0x01) : static_cast<uint8_t>(control & ~0x01);
    if (LptValid) WritePortControl(control);
}

bool LptCardExchange::GetPortBusyBit()
{
    if (InRs232Mode(__FILE__, __LINE__, "GetPortBusyBit")) return false;
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "GetPortBusyBit", "GetPortBusyBit");
    if (SimulationMode) return false;
    const uint8_t status = LptValid ? ReadPortStatus() : 0;
    // Gives bit 7 as the register shows it. A PC parallel port inverts the BUSY line there, so
    // true means the card is not busy, and OkToStrobeBitsyncCommand takes it as ready.
    return (status & 0x80) != 0;
}

bool LptCardExchange::GetPortPeBit()
{
    if (InRs232Mode(__FILE__, __LINE__, "GetPortPeBit")) return false;
    if (DebugOptions.DebugPrnStuff) TRACE(-1, "GetPortPeBit", "GetPortPeBit");
    if (SimulationMode) return true;
    const uint8_t status = LptValid ? ReadPortStatus() : 0;
    return (status & 0x20) != 0;
}

bool LptCardExchange::OkToStrobeBitsyncCommand()
{
    TRACE(-1, "OkToStrobeBitsyncCommand", "OkToStrobeBitsyncCommand");
    if (InRs232Mode(__FILE__, __LINE__, "OkToStrobeBitsyncCommand")) return false;
    if (SimulationMode) return true;
    if (!LptValid) return false;
    // Returns at the first ready poll. The wait also follows the last failed poll, so a refusal
    // always takes the full time.
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        if (GetPortBusyBit()) return true;
        Wait(kReadyPollWaitMs);
    }
    return false;
}

bool LptCardExchange::SetControlAddressBitsyncNumber(int index)
{
    TRACE(index, "SetControlAddressBitsyncNumber", "SetControlAddressBitsyncNumber");
    if (InRs232Mode(__FILE__, __LINE__, "SetControlAddressBitsyncNumber")) return false;
    // Checked before CurrentBitsync is changed, so a bad index leaves the earlier selection in
    // force.
    if (index < 0 || index > 3) {
        LogInfo("SetControlAddressBitsyncNumber: no bitsync " + std::to_string(index), 1);
        return false;
    }
    // Later control writes and strobes take their address from this member. It keeps the new index
    // even when the card turns out not to be ready.
    CurrentBitsync = index;
    if (SimulationMode) return true;
    // The status register shows the card that the control lines address. Put the new address
    // on the lines (strobe low) before polling, so that the ready poll, and the first byte that
    // follows, concern the selected card and not the one addressed before.
    if (LptValid) WritePortControl(0);
    const bool ready = OkToStrobeBitsyncCommand();
    if (!ready) LogInfo("SetControlAddressBitsyncNumber::OkToStrobeBitsyncCommand() is false", index);
    return ready;
}

bool LptCardExchange::StrobeBitsyncCommand(uint8_t value)
{
    TRACE(-1, "StrobeBitsyncCommand", "StrobeBitsyncCommand");
    if (InRs232Mode(__FILE__, __LINE__, "StrobeBitsyncCommand")) return false;
    if (SimulationMode) return true;
    if (!LptValid) return false;
    // Each byte waits for the card to be ready again; a false return from here means that nothing
    // was put on the data lines.
    if (!OkToStrobeBitsyncCommand()) {
        LogInfo("Bitsync StrobeBitsyncCommand Failed", 1);
        return false;
    }
    const uint8_t address = BitsyncAddressTable[static_cast<size_t>(CurrentBitsync & 3)];
    // The byte must be on the data lines before the strobe rises. The strobe then goes low, high
    // and low again. With the card ready at the first poll and the port already in standard mode,
    // the 1 ms waits add up to 7 ms a byte, so 40 bytes take about 280 ms.
    WritePortData(value);
    WritePortControl(address);
    Wait(1);
    // Adding 1 raises just the strobe, provided that bit 0 of the address is clear.
    WritePortControl(static_cast<uint8_t>(address + 1));
    Wait(1);
    WritePortControl(address);
    return true;
}

// Strobes every byte, each with up to `attempts` tries 10 ms apart (the user interface runs
// meanwhile). The failure lines carry the byte position as their code.
bool LptCardExchange::StrobeSequence(const std::vector<uint8_t>& bytes, int attempts, const std::string& prefix,
                                         bool noCommunicationLine, const std::function<void(uint8_t)>& beforeByte)
{
    // An empty list counts as sent.
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Runs once per byte, not once per try, so a resent byte is announced a single time.
        if (beforeByte) beforeByte(bytes[i]);
        bool taken = false;
        for (int attempt = 0; attempt < attempts && !taken; ++attempt) {
            taken = StrobeBitsyncCommand(bytes[i]);
            if (!taken) {
                // The pause follows the last failed try as well.
                PumpWait(10);
                LogInfo(prefix + " Invalid bitsync strobe command..resending", static_cast<int>(i));
            }
        }
        if (!taken) {
            if (!noCommunicationLine) PumpWait(0);
            LogInfo(prefix + " Invalid bitsync strobe command..NO MORE RESENDS", static_cast<int>(i));
            if (noCommunicationLine) {
                LogInfo(prefix + " No communication with the bitsync, setting the bitsync invalid", 1);
            }
            // The first byte that is not taken ends the sequence. The bytes before it have already
            // been strobed, so false does not mean that the card received nothing.
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands.

bool LptCardExchange::SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact)
{
    // Tested before the simulation shortcuts of the methods below, so even a simulated setup needs
    // an opened port.
    if (!LptValid) return false;
    // The card must be selected first, as StrobeSequence takes no slot and works on
    // CurrentBitsync.
    if (!SetControlAddressBitsyncNumber(slot)) {
        LogInfo(" At SendCompleteBitsyncSetup, failed 'cause pe bit not set", slot);
        return false;
    }
    const std::string dashes(42, '-');
    LogBitsyncDebug(CurrentBitsync, true, dashes);
    LogBitsyncDebug(CurrentBitsync, true, " BRIO SendCompleteBitsyncSetup Routine START");
    LogBitsyncDebug(CurrentBitsync, true, "FillInCommandAry()....");
    // Fills the shared CommandArray and sets CommandCount, which bounds the copy below and so must
    // not exceed the array's size.
    FillInCommandAry(setup, quickReact, DebugOptions.DebugPrnStuff, CommandArray.data(), CommandCount);
    LogBitsyncDebug(CurrentBitsync, true, "Strobe In Commands....");
    // A copy of the commands: the retry pauses can let other code run, and a change to
    // CommandArray meanwhile does not alter the bytes being sent.
    const std::vector<uint8_t> bytes(CommandArray.begin(), CommandArray.begin() + CommandCount);
    const bool sent = StrobeSequence(bytes, kSetupAttempts, "Bitsync for card " + CardDigit(), true, [this](uint8_t b) {
        LogBitsyncDebug(CurrentBitsync, true, "Strobe In Command 0x" + HexText(b, 2, false));
    });
    if (!sent) return false;
    LogBitsyncDebug(CurrentBitsync, true, dashes);
    LogBitsyncDebug(CurrentBitsync, true, " BRIO SendCompleteBitsyncSetup Routine END");
    return true;
}

// The FSP sequences go to the card the preceding setup selected.
bool LptCardExchange::SendFspCommand(int, bool on, const std::vector<uint8_t>& bytes)
{
    if (!LptValid) {
        LogInfo("RequestSpecialStatus Special Status LPT invalid", 255);
        return false;
    }
    // The flag chooses only the wording of the log lines; what the card is told lies entirely in
    // the bytes.
    const std::string prefix = on ? "FSP Enable -> Daughtercard for card " : "FSP Disable -> Daughtercard for card ";
    if (!StrobeSequence(bytes, kFspAttempts, prefix + CardDigit(), true, nullptr)) return false;
    // Reached only when every byte was taken; gives the card another 10 ms before the caller goes
    // on.
    PumpWait(10);
    return true;
}
