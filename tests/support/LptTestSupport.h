#pragma once
// Shared pieces of the LPT driver tests: a port backend that records every register access, and
// a rig that puts the driver on an emulated port whose clock advances with the driver's waits (so
// the protocol's waits cost no real time).
#include "Common/emu/EmulatedLptPort.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/lpt/EmulatedLptBackend.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The LPT tests run in a program folder with a started log.
using LptTest = LogFolderTest;

// One register access or wait, in the order they happened.
struct portevent {
    enum class kind { read, write, wait, pump };
    kind what = kind::read;
    uint32_t address = 0;
    uint8_t value = 0;
    int ms = 0;

    bool operator==(const portevent&) const = default;
};
portevent Rd(uint32_t address, uint8_t value);
portevent Wr(uint32_t address, uint8_t value);
portevent Sleep(int ms);
portevent Pump(int ms);
std::string Describe(const std::vector<portevent>& events);

// Forwards to an inner backend (or, without one, answers reads from `registers`) and records.
class recordingbackend : public lptportbackend {
public:
    recordingbackend(std::unique_ptr<lptportbackend> inner, std::vector<portevent>& events);

    bool Open(int& errorCode) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    uint32_t VersionNumber() const override { return inner_ ? inner_->VersionNumber() : 1020; }
    std::string DeviceName() const override { return "recording"; }
    uint8_t ReadRegister(uint32_t address) override;
    void WriteRegister(uint32_t address, uint8_t value) override;

    bool failOpen = false;
    int opens = 0;
    std::array<uint8_t, 0x500> registers{};  // by address - 0x378 when there is no inner backend
    lptportbackend* Inner() { return inner_.get(); }

private:
    std::unique_ptr<lptportbackend> inner_;
    std::vector<portevent>& events_;
    bool open_ = false;
};

// The driver on an emulated port with a hand-driven clock.
class lptrig {
public:
    // cards: profile per slot; a slot left empty has no card.
    explicit lptrig(const std::vector<std::pair<int, emulatedcardprofile>>& cards = DefaultCards());
    static std::vector<std::pair<int, emulatedcardprofile>> DefaultCards();  // four new-firmware cards

    // Opens the port without the start-up probe.
    void Open();
    emulatedbitsynccard& Card(int slot) { return *port->Card(slot); }
    // Puts the slot's address on the control lines, as the last control write of an earlier
    // operation on that card would have (not recorded).
    void Address(int slot)
    {
        port->Write(kControlAddress, static_cast<uint8_t>(0x20 | BitsyncAddressTable[static_cast<size_t>(slot)]));
    }
    static constexpr uint32_t kControlAddress = 0x37A;
    void ClearEvents() { events.clear(); }
    // Only the register accesses (no waits).
    std::vector<portevent> Accesses() const;
    int WaitedMs() const;
    int Count(portevent::kind what, uint32_t address) const;

    std::array<bitsyncentrystruct, 4> entries{};
    std::shared_ptr<manualemulatedclock> clock;
    std::vector<portevent> events;
    emulatedlptport* port = nullptr;
    recordingbackend* backend = nullptr;
    std::unique_ptr<qbsbriobitsyncclass> driver;
};

// A driver on a recording backend without cards: reads come from backend->registers.
class barerig {
public:
    barerig();
    void Open();
    std::array<bitsyncentrystruct, 4> entries{};
    std::vector<portevent> events;
    recordingbackend* backend = nullptr;
    std::unique_ptr<qbsbriobitsyncclass> driver;
};

inline constexpr uint32_t kData = 0x378, kStatus = 0x379, kControl = 0x37A, kEcr = 0x77A;
