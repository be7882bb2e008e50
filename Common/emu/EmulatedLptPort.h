#pragma once
// The parallel port of the VOR box with up to four emulated cards on it: the data, status,
// control and extended control registers, the card address decoding of the control register,
// and the strobe and PE handshakes as the cards play them.
#include "Common/emu/EmulatedBitsyncCard.h"
#include "Common/emu/EmulatedClock.h"

#include <array>
#include <cstdint>
#include <memory>

class emulatedlptport {
public:
    static constexpr uint32_t kDefaultBase = 0x378;
    static constexpr uint8_t kBusyBit = 0x80;  // addressed card ready for a command byte
    static constexpr uint8_t kPeBit = 0x20;    // addressed card presents a reply byte
    static constexpr uint8_t kIdleStatusBits = 0x07;
    static constexpr uint8_t kCardPresentBits = 0x18;

    explicit emulatedlptport(std::shared_ptr<const emulatedclock> clock, uint32_t base = kDefaultBase);

    // Cards: slot 0..3 (bitsync 1..4). An empty slot answers nothing.
    emulatedbitsynccard& InstallCard(int slot, const emulatedcardprofile& profile);
    emulatedbitsynccard* Card(int slot);
    const std::shared_ptr<const emulatedclock>& Clock() const { return clock_; }

    // Register access at a port address (base + 0, 1, 2 and base + 0x402).
    uint8_t Read(uint32_t address);
    void Write(uint32_t address, uint8_t value);

    // The slot the control register addresses, from address bits A (bit 1) and B (bit 3).
    int AddressedSlot() const;
    bool ByteMode() const { return (ecr_ & 0xE0) == 0x20; }
    uint8_t Control() const { return control_; }
    uint8_t Ecr() const { return ecr_; }
    void SetEcr(uint8_t value) { ecr_ = value; }

private:
    bool DataLinesInward() const { return ByteMode() && (control_ & 0x20) != 0; }
    void StrobeRisingEdge();

    std::shared_ptr<const emulatedclock> clock_;
    uint32_t base_;
    std::array<std::unique_ptr<emulatedbitsynccard>, 4> cards_;
    uint8_t dataLatch_ = 0;
    uint8_t control_ = 0x04;
    uint8_t ecr_ = 0x15;  // standard mode; low bits as a typical port reports them
    bool replyByteRead_ = false;
};

// The demonstration box: the four cards of DemoCardProfile.
std::unique_ptr<emulatedlptport> MakeDemoLptPort(std::shared_ptr<const emulatedclock> clock);
