/*
 * Runs the operations on bitsync cards for both transports from one set of methods. Each operation
 * first asks Handed whether another CardOperations object serves the slot; if not, Checks walks
 * the operation's row in kOperations, and then the slot's CardExchange carries the bytes and a
 * decoder fills the outputs. TransportRules holds the differences in wording, retries and pauses.
 * What the probe and the BIT status learn is kept in the card's firmware facts, and later
 * operations take reply lengths and the FSP option from there, so the probe should run first.
 */
#include "Common/protocol/CardOperations.h"

#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "Common/protocol/ProductConfigReport.h"
#include "Common/protocol/SimulatedCardAnswers.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>

namespace {

// The order of these steps in a row decides the outcome when several apply. With Simulation before
// Closing, for example, a simulated card still answers while the program is closing.
enum class CardCheck : uint8_t {
    Closing,                 // ProgramClosing: the operation fails at once
    Bypass,                  // the request's bypass flag: logged, outputs untouched, success
    Trace,                   // the trace line for the card
    TraceBox,                // the trace line for the box as a whole (bitsync -1)
    Simulation,              // SimulationMode: the operation's simulation result
    SimulationAfterRequest,  // SimulationMode: the request still goes out, its reply unread
    Ready,                   // the card can take a request, else the transport's not-ready line
};

// A list of up to five checks that can be built at compile time. A sixth entry would index past
// the array and so stop the constexpr table from compiling.
struct CheckList {
    std::array<CardCheck, 5> checks{};
    size_t count = 0;

    constexpr CheckList() = default;
    constexpr CheckList(std::initializer_list<CardCheck> list)
    {
        for (CardCheck check : list) checks[count++] = check;
    }
    constexpr const CardCheck* begin() const { return checks.data(); }
    constexpr const CardCheck* end() const { return checks.data() + count; }
};

// What a transport does after the driver has handed it a call, and the line it logs when the
// request goes unanswered (null: none).
struct TransportRow {
    CheckList checks;
    const char* unanswered = nullptr;
};

// One operation with its checks for the box driver and for both transports. The code serves both
// as the request byte and as the index into DebugOptions.BypassRequest, so a row with code 0 must
// not list Bypass.
struct OperationRow {
    CardOp op;
    const char* name;
    uint8_t code;        // request code (and bypass flag); 0: none
    CheckList driver;    // the box driver's checks, before it hands the call to the slot's card
    TransportRow parallelPort;
    TransportRow serialLine;
};

using enum CardCheck;
constexpr const char* kFailed = "RequestSpecialStatus() failed";
constexpr const char* kErrorCountUnanswered = " At GetLinkAnalysisErrorCountStatus, failed 'cause cant get specialstatus";

// The checks of every operation, in the order it makes them.
constexpr OperationRow kOperations[] = {
    // operation, name, code, the driver's checks, {parallel port}, {serial line}
    {CardOp::ProductConfig, "GetProductConfigIdStatus", 0xED, {Closing, Bypass},
     {{Trace, Simulation, Ready}}, {{Trace, SimulationAfterRequest, Ready}}},
    {CardOp::OperationalStatus, "GetBitSyncOperationalStatus", 0xE0, {Bypass},
     {{Trace, Simulation, Closing, Ready}}, {{Trace, Simulation, Closing, Ready}, kFailed}},
    {CardOp::LinkAnalysisOperational, "GetLinkAnalysisOperationalStatus", 0xE4, {Closing},
     {{Trace, Ready}}, {{Trace, Ready}, kFailed}},
    {CardOp::BitCount, "GetLinkAnalysisBitCountStatus", 0xE2, {Closing, Bypass},
     {{Trace, Simulation, Ready}}, {{Trace, Simulation, Ready}, kFailed}},
    {CardOp::ErrorCount, "GetLinkAnalysisErrorCountStatus", 0xE3, {Closing, Bypass},
     {{Trace, Simulation, Ready}, kErrorCountUnanswered}, {{Trace, Simulation, Ready}, kFailed}},
    {CardOp::BitStatus, "GetBITStatus", 0xE8, {Closing},
     {{Trace, Simulation, Bypass, Ready}}, {{Trace, Simulation, Ready}, kFailed}},
    {CardOp::OffsetFrequency, "GetOffsetFrequencyStatus", 0xE7, {Closing, Bypass},
     {{Trace, Simulation, Ready}}, {{Trace, Simulation, Ready}, kFailed}},
    {CardOp::SignalVoltage, "GetSignalVoltageStatus", 0xE6, {Closing, Bypass},
     {{Trace, Simulation, Ready}}, {{Trace, Closing, Simulation, Ready}, kFailed}},
    {CardOp::EsNo, "GetEstimatedEsNoStatus", 0xE5, {Bypass},
     {{Trace, Closing, Simulation, Ready}}, {{Trace, Closing, Simulation, Ready}, kFailed}},
    {CardOp::BitsyncStatus, "GetBitsyncStatus", 0, {}, {{Trace, Ready}}, {}},
    {CardOp::LockStatus, "GetBitsyncLockStatus", 0, {}, {{Trace, Simulation}}, {{Trace, Simulation}}},
    {CardOp::FspOption, "GetBsEnableFspOption", 0, {Closing}, {{TraceBox, Simulation}}, {{Trace, Simulation}}},
    {CardOp::FspCount, "GetBsFspCount", 0, {}, {{TraceBox}}, {{Trace}}},
    {CardOp::EepromWords, "GetBitsyncEepromValues", 0, {}, {{Trace, Simulation}}, {{Trace, Simulation}}},
    {CardOp::EepromRequest, "RequestSpecialStatusEEPROM", kReqEeprom, {}, {{Trace, Simulation}}, {{Trace, Simulation}}},
    {CardOp::Setup, "SendCompleteBitsyncSetup", 0, {}, {{Trace, Simulation}}, {{Trace}}},
    {CardOp::FspOn, "EnableBsFspSigQualMode", 0, {}, {{TraceBox}}, {{Trace}}},
    {CardOp::FspOff, "DisableBsFspSigQualMode", 0, {}, {{TraceBox}}, {{Trace}}},
    {CardOp::StatusDump, "LogAllStatusOnSetup", 0, {}, {{Ready}}, {}},
};

// RowOf indexes the table with the numeric value of CardOp, so row i must describe operation i. A
// row inserted or moved out of order would give an operation another one's request code and
// checks; the assertion below turns that into a compile error.
constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < std::size(kOperations); ++i) {
        if (static_cast<size_t>(kOperations[i].op) != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "a row per operation, in the order of CardOp");

// How each transport words its failures and paces the probe.
struct TransportRules {
    // Say tests this flag: with it the line carries source position, method name and slot, without
    // it a plain line with the code the caller chose.
    bool locatedLines;      // its lines name the operation and carry the card as their code
    const char* notReady;   // "{op}" stands for the operation's name
    int productConfigAttempts;
    int productConfigPauseMs;              // before each attempt
    const char* productConfigAttemptFailed;  // after a failed attempt, code the attempt; null: none
    const char* productConfigFailed;
    int productConfigFailedCode;
    bool dumpAfterBitCount;       // a bit count of a logged card in debug mode ends with the dump
    bool setupDumpNeedsCardLogged;
    bool dumpStopsWithoutProductConfig;
    bool tracesFailedStatus;      // a failed lock status read leaves a trace line "  FAILED  "
    int foundCardPauseMs;         // the probe's pause after each card it found
};

// RulesOf indexes this table with the numeric value of CardTransport, so the entries must stay in
// the order of that enum. The first belongs to the parallel port, the second to the serial line.
constexpr TransportRules kTransports[] = {
    {.locatedLines = false,
     .notReady = " At {op}, failed 'cause pe bit not set",
     .productConfigAttempts = 5,
     .productConfigPauseMs = 50,
     .productConfigAttemptFailed = kFailed,
     .productConfigFailed = "RequestSpecialStatus() failed 5 times",
     .productConfigFailedCode = 255,
     .dumpAfterBitCount = true,
     .setupDumpNeedsCardLogged = true,
     .dumpStopsWithoutProductConfig = false,
     .tracesFailedStatus = false,
     .foundCardPauseMs = 500},
    {.locatedLines = true,
     .notReady = "RequestSpecialStatus() failed ",
     .productConfigAttempts = 1,
     .productConfigPauseMs = 0,
     .productConfigAttemptFailed = nullptr,
     .productConfigFailed = kFailed,
     .productConfigFailedCode = 0,
     .dumpAfterBitCount = false,
     .setupDumpNeedsCardLogged = false,
     .dumpStopsWithoutProductConfig = true,
     .tracesFailedStatus = true,
     .foundCardPauseMs = 0},
};

const OperationRow& RowOf(CardOp op)
{
    return kOperations[static_cast<size_t>(op)];
}

const TransportRules& RulesOf(CardTransport transport)
{
    return kTransports[static_cast<size_t>(transport)];
}

const TransportRow& TransportRowOf(const OperationRow& row, CardTransport transport)
{
    return transport == CardTransport::ParallelPort ? row.parallelPort : row.serialLine;
}

// The checks that need neither the card nor its transport: closing and a bypassed request.
std::optional<bool> FlagCheck(CardCheck check, uint8_t code)
{
    // An empty result means that the operation goes on. Closing ends it as a failure, while a
    // bypassed request ends it as a success with the caller's outputs untouched, so callers then
    // go on with the values they already had.
    if (check == Closing && ProgramClosing) return false;
    if (check == Bypass && DebugOptions.BypassRequest[code]) {
        LogInfo("Debug 0x" + HexText(code, 2, false) + " bypassed", 1);
        return true;
    }
    return std::nullopt;
}

bool CardLogged(int slot)
{
    // The mask keeps the index within the four cards.
    return DebugOptions.DebugFilePresent && DebugOptions.LogBitsync[static_cast<size_t>(slot & 3)];
}

}  // namespace

void SetFspDefaults(bitsyncentrystruct& entry)
{
    // These values make a valid FSP setup that is switched off: a 32-bit pattern in the upper
    // word, already left-justified because its top bit is set, in a frame of 2048 bits.
    // FspOptionInstalled is not touched, so the probe's finding survives.
    entry.setup.UsingFsp = false;
    entry.setup.BitsPerFrame = 2048;
    entry.setup.FspLen = 32;
    entry.setup.FspTolerance = 1;
    entry.setup.FspMsw = 0xFE6B2840;
    entry.setup.FspLsw = 0;
    entry.status.framesynclocked = 0;
    entry.status.fspcount = 0;
}

// With driverChecks set, Checks also runs the row's driver list. An object that is reached through
// HandTo has had that list run by the object handing over, so setting the flag there would run it
// twice.
CardOperations::CardOperations(CardTransport transport, const char* traceClass, bool driverChecks)
    : transport_(transport), traceClass_(traceClass), driverChecks_(driverChecks)
{
}

void CardOperations::CarryOn(int slot, CardExchange& exchange, cardfirmwarefacts& facts)
{
    // The route keeps the addresses of the exchange and the facts, so both must outlive this
    // object or be replaced by another call. The slot indexes the table directly and must be 0 to
    // 3.
    routes_[static_cast<size_t>(slot)] = Route{&exchange, &facts, nullptr, nullptr};
}

void CardOperations::HandTo(int slot, CardOperations& card, const bool& linkUp)
{
    // The address of linkUp is stored, not its value, so each later call sees the current state of
    // the link. The flag must therefore be a lasting variable, not a temporary.
    routes_[static_cast<size_t>(slot)] = Route{nullptr, nullptr, &card, &linkUp};
}

cardfirmwarefacts& CardOperations::Facts(int slot)
{
    const Route& route = routes_[static_cast<size_t>(slot)];
    // For a slot that is handed on, the facts are those of the card object that serves it, so both
    // objects see the same data. The slot needs a route before this call, since the pointer is
    // followed without a test.
    return route.card != nullptr ? route.card->Facts(slot) : *route.facts;
}

std::string CardOperations::Method(CardOp op) const
{
    return std::string(traceClass_) + RowOf(op).name;
}

std::optional<bool> CardOperations::DriverChecks(CardOp op)
{
    const OperationRow& row = RowOf(op);
    // The first check that decides ends the list, so Closing before Bypass makes a closing program
    // fail even a bypassed request.
    for (CardCheck check : row.driver) {
        if (auto decided = FlagCheck(check, row.code)) return decided;
    }
    return std::nullopt;
}

// Decides who carries out an operation. An empty result means that this object has an exchange for
// the slot and the caller must do the work itself; a value is the final result, and the caller
// returns it. A slot outside 0 to 3 or without a route gives false. The arguments go on by
// reference, so the card object writes straight into the caller's outputs.
template <typename Fn, typename... Args>
std::optional<bool> CardOperations::Handed(CardOp op, int slot, Fn fn, Args&... args)
{
    if (slot < 0 || slot > 3) return false;
    const Route& route = routes_[static_cast<size_t>(slot)];
    if (route.card == nullptr) return route.exchange != nullptr ? std::nullopt : std::optional<bool>(false);
    // The driver's checks come before the link test, so a bypassed request succeeds even while the
    // link is down.
    if (auto decided = DriverChecks(op)) return decided;
    if (!*route.linkUp) return false;
    // A void operation has no result to pass on, so true stands for having been carried out by the
    // other object.
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, CardOperations&, int, Args&...>>) {
        std::invoke(fn, *route.card, slot, args...);
        return true;
    } else {
        return std::invoke(fn, *route.card, slot, args...);
    }
}

// Walks the operation's checks in table order until one decides; an empty result lets the request
// go out. Operations that pass an empty simulate have no simulation step in their rows, so it is
// not called for them. The length matters only to SimulationAfterRequest, which sends a real
// request.
std::optional<bool> CardOperations::Checks(CardOp op, int slot, int traceCard, const Simulated& simulate, int length)
{
    const OperationRow& row = RowOf(op);
    if (driverChecks_) {
        if (auto decided = DriverChecks(op)) return decided;
    }
    for (CardCheck check : TransportRowOf(row, transport_).checks) {
        // Closing and Bypass are settled here; when they do not apply, their cases in the switch
        // have nothing left to do.
        if (auto decided = FlagCheck(check, row.code)) return decided;
        switch (check) {
        case Trace:
        case TraceBox:
            LogFunctionEntry(__FILE__, __LINE__, Method(op).c_str(), check == Trace ? traceCard : -1, row.name);
            break;
        case Simulation:
            if (SimulationMode) return simulate();
            break;
        case SimulationAfterRequest:
            if (SimulationMode) {
                std::vector<uint8_t> unread;
                // The result and the reply are both dropped: the request is there for the line,
                // and the caller gets the simulated values even if the card did not answer.
                Carrier(slot).Request(slot, row.code, length, unread);
                return simulate();
            }
            break;
        case Ready:
            // On the parallel port this call also selects the card, so the request that follows
            // depends on it having run.
            if (!Carrier(slot).Ready(slot)) {
                std::string line = RulesOf(transport_).notReady;
                // The placeholder is four characters long. The parallel port's line becomes, for
                // example, " At GetBITStatus, failed 'cause pe bit not set"; the serial line's
                // text has no placeholder and stays as it is.
                if (const size_t at = line.find("{op}"); at != std::string::npos) line.replace(at, 4, row.name);
                Say(op, slot, line, slot);
                return false;
            }
            break;
        case Closing:
        case Bypass:
            break;
        }
    }
    return std::nullopt;
}

void CardOperations::Say(CardOp op, int slot, const std::string& text, int plainCode)
{
    // The plainCode reaches the log only on the parallel port; a located line carries the slot
    // instead.
    if (RulesOf(transport_).locatedLines) {
        LogInfoAt(__FILE__, __LINE__, Method(op).c_str(), text, slot);
    } else {
        LogInfo(text, plainCode);
    }
}

void CardOperations::Pause(int slot, int ms)
{
    if (ms > 0) Carrier(slot).Pause(ms);
}

// The common path of the operations that send one request and read one reply. A decision by the
// checks skips both the request and the decoder; a failed request logs the transport's line, if it
// has one, and leaves the outputs alone. The decoder's answer is the result, so a reply too short
// for its fields also fails.
bool CardOperations::Status(CardOp op, int slot, const Simulated& simulate, int length, const Decoder& decode)
{
    if (auto decided = Checks(op, slot, slot, simulate, length)) return *decided;
    const OperationRow& row = RowOf(op);
    std::vector<uint8_t> reply;
    if (!Carrier(slot).Request(slot, row.code, length, reply)) {
        if (const char* line = TransportRowOf(row, transport_).unanswered) Say(op, slot, line, slot);
        return false;
    }
    return decode(reply);
}

// ---------------------------------------------------------------------------------------------
// Product configuration, EEPROM and FSP option.

bool CardOperations::GetProductConfigIdStatus(int slot, uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high,
                                              uint32_t& low)
{
    // The public operations start this way. Once the call has been handed on, nothing below may
    // run, or the checks and the request would be made a second time.
    if (auto handed = Handed(CardOp::ProductConfig, slot, &CardOperations::GetProductConfigIdStatus, option20mbit,
                             optionbert, high, low)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        simulatedcard::ProductConfig(option20mbit, optionbert, high, low);
        return true;
    };
    if (auto decided = Checks(CardOp::ProductConfig, slot, slot, simulate, kLenProductConfig)) return *decided;
    const TransportRules& rules = RulesOf(transport_);
    std::vector<uint8_t> reply;
    bool ok = false;
    // The parallel port tries up to five times with 50 ms before each attempt, so a missing card
    // costs at least 250 ms and logs attempts 0 to 4. The serial line tries once, without a pause.
    for (int attempt = 0; attempt < rules.productConfigAttempts && !ok; ++attempt) {
        Pause(slot, rules.productConfigPauseMs);
        ok = Carrier(slot).Request(slot, kReqProductConfig, kLenProductConfig, reply);
        if (!ok && rules.productConfigAttemptFailed != nullptr) LogInfo(rules.productConfigAttemptFailed, attempt);
    }
    ProductConfig config;
    if (!ok || !DecodeProductConfig(reply, config)) {
        // A failed read still sets all four outputs, to fixed fallback values, but leaves the
        // card's facts unchanged.
        option20mbit = 1;
        optionbert = 0;
        high = low = 0;
        Say(CardOp::ProductConfig, slot, rules.productConfigFailed, rules.productConfigFailedCode);
        return false;
    }
    cardfirmwarefacts& facts = Facts(slot);
    facts.newFirmwareFormat = config.newFirmwareFormat;
    facts.firmwareDateCode = config.firmwareDateCode;
    // The comparison is strict, so a card dated exactly 0x07070D is not in b mode.
    facts.bModeInUse = config.firmwareDateCode > kBModeDateCode;
    // When lastCard_ is set, it takes the same layout and date, so after several cards it holds
    // those of the one read last.
    if (lastCard_ != nullptr) {
        lastCard_->newFirmwareFormat = config.newFirmwareFormat;
        lastCard_->firmwareDateCode = config.firmwareDateCode;
    }
    high = config.versionHigh;
    low = config.versionLow;
    // The option flags handed back are the ones the report returns, not config.option20mbit
    // directly.
    const productconfigoptions options = ReportProductConfig(slot, reply, config, rules.locatedLines);
    option20mbit = options.option20mbit;
    optionbert = options.optionbert;
    return true;
}

bool CardOperations::GetBitsyncEepromValues(int slot, uint8_t address, std::array<int16_t, 64>& words)
{
    if (auto handed = Handed(CardOp::EepromWords, slot, &CardOperations::GetBitsyncEepromValues, address, words)) {
        return *handed;
    }
    // In simulation the call succeeds without changing the words.
    if (auto decided = Checks(CardOp::EepromWords, slot, slot, [] { return true; })) return *decided;
    LogBitsyncDebug(slot, true, "Calling RequestSpecialStatusEEPROM");
    std::vector<uint8_t> reply;
    // A count of 64 asks for the full EEPROM, so the length passed here is replaced by 130 bytes,
    // which is what DecodeEepromWords needs.
    if (!RequestSpecialStatusEEPROM(slot, address, reply, kLenProductConfig, 64)) return false;
    if (!DecodeEepromWords(reply, words)) return false;
    // The facts are updated only after a complete reply was decoded, because HasFspOption bases
    // its answer on word 5.
    Facts(slot).eepromValues = words;
    return true;
}

bool CardOperations::RequestSpecialStatusEEPROM(int slot, uint8_t address, std::vector<uint8_t>& buffer, int length,
                                                int count)
{
    if (auto handed = Handed(CardOp::EepromRequest, slot, &CardOperations::RequestSpecialStatusEEPROM, address, buffer,
                             length, count)) {
        return *handed;
    }
    if (auto decided = Checks(CardOp::EepromRequest, slot, slot, [] { return false; })) return *decided;
    // From 63 words on, the count byte is 0xFF and the reply is 130 bytes, whatever length was
    // given. A smaller count goes out as it is with the caller's length, 10 as 0x0A for example,
    // and a negative one becomes 0.
    const bool full = count >= 63;
    const uint8_t countByte = full ? 0xFF : static_cast<uint8_t>(std::max(count, 0));
    return Carrier(slot).RequestEeprom(slot, address, countByte, full ? kLenEepromFull : length, buffer);
}

bool CardOperations::GetBsEnableFspOption(int slot, uint8_t& flag)
{
    if (auto handed = Handed(CardOp::FspOption, slot, &CardOperations::GetBsEnableFspOption, flag)) return *handed;
    const Simulated simulate = [&] {
        flag = simulatedcard::kFspOption;
        return true;
    };
    if (auto decided = Checks(CardOp::FspOption, slot, slot, simulate)) return *decided;
    // No request goes out here; the answer comes from what the probe stored. A card without the
    // option gives flag 0 and also a false result, so false does not necessarily mean that
    // something failed.
    const bool present = Facts(slot).HasFspOption();
    flag = present ? 1 : 0;
    return present;
}

bool CardOperations::GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup)
{
    if (auto handed = Handed(CardOp::FspCount, slot, &CardOperations::GetBsFspCount, status, count, setup)) {
        return *handed;
    }
    if (auto decided = Checks(CardOp::FspCount, slot, slot, {})) return *decided;
    // Nothing is read from the card here: the count is the one already in status, and it is handed
    // out only while the card has the option and FSP mode is in use. Otherwise count stays
    // unchanged.
    if (!Facts(slot).HasFspOption() || !setup.UsingFsp) return false;
    count = status.fspcount;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lock state.

bool CardOperations::GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                      bitsyncsetupstruct& setup)
{
    if (auto handed = Handed(CardOp::BitsyncStatus, slot, &CardOperations::GetBitsyncStatus, state, status, setup)) {
        return *handed;
    }
    // On the parallel port the Ready step selects this slot's card, and the lock status below then
    // reads whichever card is selected. If the card is not ready, the call fails with state
    // unchanged.
    if (auto decided = Checks(CardOp::BitsyncStatus, slot, slot, {})) return *decided;
    // This slot has an exchange of its own by now, so the nested call finds nothing to hand on and
    // continues in this object.
    const bool ok = GetBitsyncLockStatus(slot, state, status, setup);
    if (!ok && RulesOf(transport_).tracesFailedStatus) {
        LogFunctionEntry(__FILE__, __LINE__, Method(CardOp::BitsyncStatus).c_str(), slot, "  FAILED  ");
    }
    return ok;
}

bool CardOperations::GetBitsyncLockStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                                          bitsyncsetupstruct& setup)
{
    if (auto handed = Handed(CardOp::LockStatus, slot, &CardOperations::GetBitsyncLockStatus, state, status, setup)) {
        return *handed;
    }
    // From here the trace line and the request use the selected card, which on the parallel port
    // can differ from slot when this method is called without GetBitsyncStatus before it.
    const int card = Carrier(slot).SelectedCard(slot);
    const Simulated simulate = [&] {
        simulatedcard::LockStatus(state, status);
        return true;
    };
    if (auto decided = Checks(CardOp::LockStatus, slot, card, simulate)) return *decided;
    // Two failures are kept apart: a transport that is not open means that there is no card, while
    // an open one without an answer gives the error state below. Simulation has already returned,
    // so it needs no open transport.
    if (!Carrier(slot).TransportOpen()) {
        state = kStateDoesNotExist;
        return false;
    }
    // The card's answer also overwrites setup.UsingFsp, so the record follows the mode the card
    // reports. After a failed read the status flags keep their previous values and only state
    // shows the failure.
    if (!GetBitSyncOperationalStatus(card, status.inputsignalabovethreshold, status.plllocked,
                                     status.inputqualityabovethreshold, status.opstatusbit3, setup.UsingFsp,
                                     status.framesynclocked, status.opstatusbit6, status.opstatusbit7)) {
        state = kStateError;
        return false;
    }
    state = BitsyncStateOf(status);
    return true;
}

bool CardOperations::GetBitSyncOperationalStatus(int slot, uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                                 uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3,
                                                 bool& usingFsp, uint8_t& framesynclocked, uint8_t& opstatusbit6,
                                                 uint8_t& opstatusbit7)
{
    if (auto handed = Handed(CardOp::OperationalStatus, slot, &CardOperations::GetBitSyncOperationalStatus,
                             inputsignalabovethreshold, plllocked, inputqualityabovethreshold, opstatusbit3, usingFsp,
                             framesynclocked, opstatusbit6, opstatusbit7)) {
        return *handed;
    }
    // Simulation sets four of the eight outputs; usingFsp, framesynclocked and the two upper bits
    // keep the caller's values.
    const Simulated simulate = [&] {
        simulatedcard::OperationalBits(inputsignalabovethreshold, plllocked, inputqualityabovethreshold, opstatusbit3);
        return true;
    };
    return Status(CardOp::OperationalStatus, slot, simulate, kLenOperationalStatus, [&](ReplyBytes reply) {
        // Decoding goes into a local copy first, so the eight outputs change together or not at
        // all.
        OperationalBits bits;
        if (!DecodeOperationalStatus(reply, bits)) return false;
        inputsignalabovethreshold = bits.inputsignalabovethreshold;
        plllocked = bits.plllocked;
        inputqualityabovethreshold = bits.inputqualityabovethreshold;
        opstatusbit3 = bits.opstatusbit3;
        usingFsp = bits.usingFsp;
        framesynclocked = bits.framesynclocked;
        opstatusbit6 = bits.opstatusbit6;
        opstatusbit7 = bits.opstatusbit7;
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Link analysis and health.

bool CardOperations::GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                                      uint8_t& errorcountoverflow)
{
    if (auto handed = Handed(CardOp::LinkAnalysisOperational, slot, &CardOperations::GetLinkAnalysisOperationalStatus,
                             prnlocked, prnhistory, errorcountoverflow)) {
        return *handed;
    }
    // This operation has no simulation step on either transport, so the request goes out even in
    // simulation mode.
    return Status(CardOp::LinkAnalysisOperational, slot, {}, kLenLinkAnalysisOperational, [&](ReplyBytes reply) {
        return DecodeLinkAnalysisOperational(reply, prnlocked, prnhistory, errorcountoverflow);
    });
}

bool CardOperations::GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount)
{
    if (auto handed = Handed(CardOp::BitCount, slot, &CardOperations::GetLinkAnalysisBitCountStatus, clockcount)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        clockcount = simulatedcard::kClockCount;
        return true;
    };
    return Status(CardOp::BitCount, slot, simulate, kLenBitCount, [&](ReplyBytes reply) {
        if (!DecodeBitCount(reply, clockcount)) return false;
        // The dump sends its own requests, so it runs after this reply has been decoded. It does
        // not ask for the bit count, and so it cannot start itself again.
        if (RulesOf(transport_).dumpAfterBitCount && CardLogged(slot)) LogAllStatusOnSetup(slot);
        return true;
    });
}

bool CardOperations::GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount)
{
    if (auto handed = Handed(CardOp::ErrorCount, slot, &CardOperations::GetLinkAnalysisErrorCountStatus, errorcount)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        errorcount = simulatedcard::kErrorCount;
        return true;
    };
    // On an unanswered request the parallel port logs a line of its own for this operation, where
    // most of its rows log none.
    return Status(CardOp::ErrorCount, slot, simulate, kLenErrorCount,
                  [&](ReplyBytes reply) { return DecodeErrorCount(reply, errorcount); });
}

bool CardOperations::GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                  uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                  uint8_t& powermonitorstatus)
{
    if (auto handed = Handed(CardOp::BitStatus, slot, &CardOperations::GetBITStatus, overallbitstatus,
                             serialinterfacestatus, internalswversionstatus, syncpcmgenstatus, powermonitorstatus)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        simulatedcard::BitStatus(overallbitstatus, serialinterfacestatus, internalswversionstatus, syncpcmgenstatus,
                                 powermonitorstatus);
        return true;
    };
    return Status(CardOp::BitStatus, slot, simulate, kLenBitStatus, [&](ReplyBytes reply) {
        std::array<uint8_t, 5> bytes{};
        if (!DecodeBitStatus(reply, bytes)) return false;
        overallbitstatus = bytes[0];
        serialinterfacestatus = bytes[1];
        internalswversionstatus = bytes[2];
        syncpcmgenstatus = bytes[3];
        powermonitorstatus = bytes[4];
        // The version in this reply decides how long the next signal-voltage reply will be: 69
        // keeps the 9-byte form, 70 asks for 10. Until a BIT status has been read, the card's
        // facts hold the short form.
        const bool longReply = cardfirmwarefacts::SendsLongSignalVoltage(internalswversionstatus);
        Facts(slot).longSignalVoltageReply = longReply;
        if (lastCard_ != nullptr) lastCard_->longSignalVoltageReply = longReply;
        return true;
    });
}

bool CardOperations::GetOffsetFrequencyStatus(int slot, std::string& text)
{
    if (auto handed = Handed(CardOp::OffsetFrequency, slot, &CardOperations::GetOffsetFrequencyStatus, text)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        text = simulatedcard::kOffsetFrequencyText;
        return true;
    };
    return Status(CardOp::OffsetFrequency, slot, simulate, kLenTextReadout,
                  [&](ReplyBytes reply) { return DecodeTextReadout(reply, text); });
}

bool CardOperations::GetSignalVoltageStatus(int slot, std::string& text)
{
    if (auto handed = Handed(CardOp::SignalVoltage, slot, &CardOperations::GetSignalVoltageStatus, text)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        text = simulatedcard::kSignalVoltageText;
        return true;
    };
    // The length must match what the card sends, so it follows the flag that GetBITStatus stored.
    // The tenth byte belongs to the reply but not to the text, which ends with byte 8.
    const int length = Facts(slot).longSignalVoltageReply ? kLenSignalVoltageLong : kLenTextReadout;
    return Status(CardOp::SignalVoltage, slot, simulate, length, [&](ReplyBytes reply) {
        if (!DecodeTextReadout(reply, text)) return false;
        LogBitsyncDebug(slot, DebugOptions.LogEntryGetSignalVoltageStatus,
                        "GetSignalVoltageStatus() value is:: " + text);
        return true;
    });
}

bool CardOperations::GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount)
{
    if (auto handed =
            Handed(CardOp::EsNo, slot, &CardOperations::GetEstimatedEsNoStatus, text, usingFsp, fspcount)) {
        return *handed;
    }
    const Simulated simulate = [&] {
        text = simulatedcard::kEsNoText;
        return true;
    };
    // The layout found by the probe sets the reply length: 11 bytes for the new one, which leaves
    // room for the count in bytes 9 and 10, otherwise 9.
    const bool longReply = Facts(slot).newFirmwareFormat;
    return Status(CardOp::EsNo, slot, simulate, longReply ? kLenEsNoLong : kLenTextReadout, [&](ReplyBytes reply) {
        if (!DecodeTextReadout(reply, text)) return false;
        // The FSP count comes with the long reply, and counts only while FSP mode is in use.
        int16_t count = 0;
        if (!(longReply && usingFsp && DecodeFspCount(reply, count))) count = 0;
        // After a decoded reply the count is written every time, as 0 when it does not apply, so
        // no old count stays behind. Simulation sets only the text.
        fspcount = count;
        LogBitsyncDebug(slot, DebugOptions.LogEntryGetEstimatedEsNoStatus,
                        "GetEstimatedEsNoStatus() value is:: " + text);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Commands.

bool CardOperations::SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode)
{
    if (auto handed =
            Handed(CardOp::Setup, slot, &CardOperations::SendCompleteBitsyncSetup, setup, quickReactMode)) {
        return *handed;
    }
    // Only the parallel port's row has the simulation step. On a serial line the setup is sent in
    // simulation mode too.
    if (auto decided = Checks(CardOp::Setup, slot, slot, [] { return true; })) return *decided;
    if (!Carrier(slot).SendSetup(slot, setup, quickReactMode)) return false;
    // In debug mode a complete setup ends with the status dump.
    if (DebugOptions.DebugFilePresent && (!RulesOf(transport_).setupDumpNeedsCardLogged || CardLogged(slot))) {
        // The serial line dumps for any card once the debug file is present, while the parallel
        // port also needs the card to be marked for logging. The outcome of the dump does not
        // change the result, since the setup has already gone out.
        LogAllStatusOnSetup(slot);
    }
    return true;
}

bool CardOperations::EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                            uint32_t fspMsw, uint32_t fspLsw)
{
    if (auto handed = Handed(CardOp::FspOn, slot, &CardOperations::EnableBsFspSigQualMode, bitsPerFrame, fspLen,
                             fspTolerance, fspMsw, fspLsw)) {
        return *handed;
    }
    if (auto decided = Checks(CardOp::FspOn, slot, slot, {})) return *decided;
    // The option and the arguments are checked before simulation is considered, so a simulated
    // call fails on a bad argument as a real one would: a length of 65, for example, or a frame
    // shorter than the pattern.
    if (!Facts(slot).HasFspOption()) return false;
    if (!FspArgumentsValid(bitsPerFrame, fspLen, fspTolerance)) return false;
    if (SimulationMode) return true;
    // The sequence builder sends the words as given, so they must be justified first. Both words
    // are parameters by value, and the caller's pattern keeps its own alignment.
    JustifyFspPattern(fspLen, fspMsw, fspLsw);
    return Carrier(slot).SendFspCommand(slot, true,
                                        FspEnableSequence(bitsPerFrame, fspLen, fspTolerance, fspMsw, fspLsw));
}

bool CardOperations::DisableBsFspSigQualMode(int slot)
{
    if (auto handed = Handed(CardOp::FspOff, slot, &CardOperations::DisableBsFspSigQualMode)) return *handed;
    if (auto decided = Checks(CardOp::FspOff, slot, slot, {})) return *decided;
    // A card without the option gets no command and the result is false, which the probe ignores.
    if (!Facts(slot).HasFspOption()) return false;
    if (SimulationMode) return true;
    return Carrier(slot).SendFspCommand(slot, false, FspDisableSequence());
}

// ---------------------------------------------------------------------------------------------
// The start-up probe and the status dump.

bool CardOperations::ProbeCard(int slot, bitsyncentrystruct& entry, std::array<int16_t, 64>& eeprom)
{
    if (slot < 0 || slot > 3) return false;
    const Route& route = routes_[static_cast<size_t>(slot)];
    // The probe is passed on directly and not through Handed, so neither the driver's checks nor
    // the link flag is consulted at this point.
    if (route.card != nullptr) return route.card->ProbeCard(slot, entry, eeprom);
    if (route.exchange == nullptr) return false;
    uint32_t high = 0, low = 0;
    // The product configuration serves as the test for a card: if it fails, the slot is taken as
    // empty and the remaining steps are skipped. The entry then holds the fallback options set by
    // the failed read.
    if (!GetProductConfigIdStatus(slot, entry.status.option20mbit, entry.status.optionbert, high, low)) return false;
    LogInfo("Found Bitsync Number " + std::to_string(slot + 1), slot);
    LogInfo("  Firmware Version Hi " + HexText(high, 4, false), slot);
    LogInfo("  Firmware Version Lo " + HexText(low, 4, false), slot);
    if (Facts(slot).newFirmwareFormat) {
        // The EEPROM must be read before the next two steps, because both the disable command and
        // the option query depend on word 5. The words start out as -1, so after a failed first
        // read a new-layout card counts as having the option.
        GetBitsyncEepromValues(slot, 1, eeprom);
        DisableBsFspSigQualMode(slot);
    }
    uint8_t fsp = 0;
    // The query also returns false for a card that simply lacks the option, so a false result is
    // recorded as not installed and does not end the probe.
    if (!GetBsEnableFspOption(slot, fsp)) fsp = 0;
    entry.setup.FspOptionInstalled = fsp != 0;
    LogInfo(std::string("FSP MODE Option Installed ") + YesNoText(fsp != 0), slot);
    Pause(slot, RulesOf(transport_).foundCardPauseMs);
    return true;
}

bool CardOperations::ProbeCards(std::array<bitsyncentrystruct, 4>& entries)
{
    for (int slot = 0; slot < 4; ++slot) {
        bitsyncentrystruct& entry = entries[static_cast<size_t>(slot)];
        // The array passed in is the one in the card's own facts, so the words are decoded
        // straight into the place where later operations look for them. Facts follows the route,
        // so all four slots need one before the probe starts.
        ProbeCard(slot, entry, Facts(slot).eepromValues);
        // The defaults go to each entry, found or not, and after the probe, so UsingFsp starts as
        // false. The result is true even when no card answered; callers must look at the entries.
        SetFspDefaults(entry);
    }
    return true;
}

void CardOperations::LogAllStatusOnSetup(int slot)
{
    // Both tests ask whether a value is present, not whether it is true: a dump handed to another
    // object ends here, and so does one refused for a bad slot or a closed link.
    if (Handed(CardOp::StatusDump, slot, &CardOperations::LogAllStatusOnSetup)) return;
    if (Checks(CardOp::StatusDump, slot, slot, {})) return;
    const TransportRules& rules = RulesOf(transport_);
    // The serial card objects' lines carry their card; the parallel port's carry 0.
    const int code = rules.locatedLines ? slot : 0;
    Say(CardOp::StatusDump, slot, "<<<<<<<<<<<< Status Reads from The Bitsync >>>>>>>>>>>>>>>", 0);
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    if (GetProductConfigIdStatus(slot, option20mbit, optionbert, high, low)) {
        LogInfo(std::string("option20mbit = ") + YesNoText(option20mbit != 0), code);
        LogInfo(std::string("optionbert = ") + YesNoText(optionbert != 0), code);
        LogInfo("firmwareversionhi = 0x" + HexText(high, 8, false), code);
        LogInfo("firmwareversionlo = 0x" + HexText(low, 8, false), code);
        LogInfo("-", code);
        // The parallel port reaches the BIT status even without a product configuration, in which
        // case this pause and the lines above it are left out.
        Pause(slot, 10);
    } else if (rules.dumpStopsWithoutProductConfig) {
        return;
    }
    uint8_t bit[5] = {};
    // Without a BIT status the dump stops here, so a log without the closing DONE line marks an
    // incomplete dump. A successful read also refreshes the length of the signal-voltage reply.
    if (!GetBITStatus(slot, bit[0], bit[1], bit[2], bit[3], bit[4])) return;
    static const char* const kNames[5] = {"overallbitstatus = ", "serialinterfacestatus = ",
                                          "internalswversionstatus = ", "syncpcmgenstatus = ", "powermonitorstatus = "};
    for (int i = 0; i < 5; ++i) LogInfo(kNames[i] + std::to_string(bit[i]), code);
    LogInfo("-", code);
    Pause(slot, 10);
    LogInfo("------------ DONE with Status Reads from The Bitsync ---------------", code);
}
