#pragma once
// The card operations of the bitsync cards, written once over a card exchange: the checks each
// operation makes before it reaches its card (closing, a bypassed request, the trace line,
// simulation, the card ready), the request with its reply length, the decoding by the shared
// codecs, and what an operation learns of the card's firmware (kept per card: it decides the
// reply lengths and the FSP option).
//
// The order of the checks is a table with a row per operation (CardOperations.cpp): the checks
// the box's driver makes before it hands a call to a slot's card object, then those of the
// parallel port or of the serial line where the two differ. The texts a transport logs its
// failures with are a second table, one entry per transport.
//
// One object serves the slots of a driver. Each slot is either carried by an exchange (with the
// facts of its card), or handed to the card operations of the slot's own card object (an RS-232
// card on its own port): the driver's checks come first, then the object's link must be up.
// Which one is decided when the driver's comm method is set, not on every call.
#include "Common/model/BitsyncRecords.h"
#include "Common/protocol/CardDriver.h"
#include "Common/protocol/CardExchange.h"
#include "Common/protocol/CardFirmwareFacts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class CardTransport : uint8_t { ParallelPort, SerialLine };

enum class CardOp : uint8_t {
    ProductConfig,
    OperationalStatus,
    LinkAnalysisOperational,
    BitCount,
    ErrorCount,
    BitStatus,
    OffsetFrequency,
    SignalVoltage,
    EsNo,
    BitsyncStatus,
    LockStatus,
    FspOption,
    FspCount,
    EepromWords,
    EepromRequest,
    Setup,
    FspOn,
    FspOff,
    StatusDump,
};

// The FSP fields every probed slot starts from: FSP mode off, a 32-bit pattern FE6B2840 in a
// frame of 2048 bits with a tolerance of one bit, no frame lock, no count.
void SetFspDefaults(bitsyncentrystruct& entry);

class CardOperations : public virtual CardDriver {
public:
    // traceClass: the class the trace lines and the located log lines name the operations by
    // ("qbsbriobitsyncclass::"). driverChecks: the operations are the box driver's own and make
    // its checks too; a card object that a driver hands its calls to leaves them to the driver.
    CardOperations(CardTransport transport, const char* traceClass, bool driverChecks);
    ~CardOperations() override = default;
    CardOperations(const CardOperations&) = delete;
    CardOperations& operator=(const CardOperations&) = delete;

    // The slot's calls go over exchange, to a card described by facts.
    void CarryOn(int slot, CardExchange& exchange, cardfirmwarefacts& facts);
    // The slot's calls go to the card operations of the slot's own card object, after the
    // driver's checks, while linkUp holds.
    void HandTo(int slot, CardOperations& card, const bool& linkUp);
    // Also keeps what the operations learn in lastCard (the card probed or read last).
    void KeepLastCard(cardfirmwarefacts* lastCard) { lastCard_ = lastCard; }
    // The facts of the card that carries the slot's calls.
    cardfirmwarefacts& Facts(int slot);

    // The driver's checks of an operation (closing, bypass) before it hands the call over:
    // a verdict when they decide it.
    static std::optional<bool> DriverChecks(CardOp op);

    // What the box calls.
    bool ProbeCards(std::array<bitsyncentrystruct, 4>& entries) override;
    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status,
                          bitsyncsetupstruct& setup) override;
    bool GetBsFspCount(int slot, bitsyncstatusstruct& status, int32_t& count, bitsyncsetupstruct& setup) override;
    bool GetLinkAnalysisBitCountStatus(int slot, uint32_t& clockcount) override;
    bool GetBITStatus(int slot, uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                      uint8_t& powermonitorstatus) override;
    bool GetOffsetFrequencyStatus(int slot, std::string& text) override;
    bool GetSignalVoltageStatus(int slot, std::string& text) override;
    bool GetEstimatedEsNoStatus(int slot, std::string& text, bool usingFsp, int16_t& fspcount) override;
    bool GetLinkAnalysisErrorCountStatus(int slot, uint32_t& errorcount) override;
    bool GetLinkAnalysisOperationalStatus(int slot, uint8_t& prnlocked, uint8_t& prnhistory,
                                          uint8_t& errorcountoverflow) override;
    bool SendCompleteBitsyncSetup(int slot, bitsyncsetupstruct& setup, bool quickReactMode) override;
    bool EnableBsFspSigQualMode(int slot, int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance, uint32_t fspMsw,
                                uint32_t fspLsw) override;
    bool DisableBsFspSigQualMode(int slot) override;

    // The rest of a card's operations.
    bool GetProductConfigIdStatus(int slot, uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high, uint32_t& low);
    bool GetBitSyncOperationalStatus(int slot, uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3, bool& usingFsp,
                                     uint8_t& framesynclocked, uint8_t& opstatusbit6, uint8_t& opstatusbit7);
    bool GetBitsyncLockStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct& setup);
    bool GetBsEnableFspOption(int slot, uint8_t& flag);
    bool GetBitsyncEepromValues(int slot, uint8_t address, std::array<int16_t, 64>& words);
    // count 63 or more asks for the whole EEPROM: count byte 0xFF and 130 reply bytes.
    bool RequestSpecialStatusEEPROM(int slot, uint8_t address, std::vector<uint8_t>& buffer, int length, int count);
    void LogAllStatusOnSetup(int slot);
    // The start-up probe of one card: its product configuration into the entry's options, the
    // EEPROM of a card of the new layout (into eeprom) with FSP mode switched off, and the FSP
    // option. False when the card did not answer its product configuration.
    bool ProbeCard(int slot, bitsyncentrystruct& entry, std::array<int16_t, 64>& eeprom);

private:
    struct Route {
        CardExchange* exchange = nullptr;
        cardfirmwarefacts* facts = nullptr;
        CardOperations* card = nullptr;
        const bool* linkUp = nullptr;
    };
    using Simulated = std::function<bool()>;
    using Decoder = std::function<bool(const std::vector<uint8_t>& reply)>;

    // A verdict when the call does not go on here: an invalid or unrouted slot, or a call
    // handed to the slot's card object (its result).
    template <typename Fn, typename... Args>
    std::optional<bool> Handed(CardOp op, int slot, Fn fn, Args&... args);
    // The operation's checks in the table's order; a verdict when one decides the operation.
    // traceCard: the bitsync the trace line names; length: the reply a request made in
    // simulation asks for.
    std::optional<bool> Checks(CardOp op, int slot, int traceCard, const Simulated& simulate, int length = 0);
    // A status request: the checks, the request and the decoding of its reply.
    bool Status(CardOp op, int slot, const Simulated& simulate, int length, const Decoder& decode);
    CardExchange& Carrier(int slot) { return *routes_[static_cast<size_t>(slot)].exchange; }
    void Pause(int slot, int ms);
    // A failure line of the transport: on the serial line located and with the card as code,
    // on the parallel port a plain line with plainCode.
    void Say(CardOp op, int slot, const std::string& text, int plainCode);
    std::string Method(CardOp op) const;

    CardTransport transport_;
    const char* traceClass_;
    bool driverChecks_;
    std::array<Route, 4> routes_{};
    cardfirmwarefacts* lastCard_ = nullptr;
};
