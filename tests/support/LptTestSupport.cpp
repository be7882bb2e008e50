/*
 * Runs the driver on a backend that appends each register access to a rig's events, where the
 * rig's wait hook also writes, so accesses and waits form one ordered list. In lptrig the accesses
 * go on to an emulated port and the hook moves its clock; barerig has neither and works on a plain
 * register array. A test builds a rig, calls Open, uses the driver and then compares, counts or
 * sums the events.
 */
#include "tests/support/LptTestSupport.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

portevent Rd(uint32_t address, uint8_t value)
{
    return {portevent::kind::read, address, value, 0};
}
portevent Wr(uint32_t address, uint8_t value)
{
    return {portevent::kind::write, address, value, 0};
}
portevent Sleep(int ms)
{
    return {portevent::kind::wait, 0, 0, ms};
}
portevent Pump(int ms)
{
    return {portevent::kind::pump, 0, 0, ms};
}

std::string Describe(const std::vector<portevent>& events)
{
    // Each entry ends in a space, the last one too: Wr(0x37A, 0x2C) then Sleep(5) reads "W37A=2C
    // sleep5 ".
    std::ostringstream out;
    for (const portevent& e : events) {
        char text[48];
        switch (e.what) {
        case portevent::kind::read: std::snprintf(text, sizeof text, "R%03X=%02X ", e.address, e.value); break;
        case portevent::kind::write: std::snprintf(text, sizeof text, "W%03X=%02X ", e.address, e.value); break;
        case portevent::kind::wait: std::snprintf(text, sizeof text, "sleep%d ", e.ms); break;
        case portevent::kind::pump: std::snprintf(text, sizeof text, "pump%d ", e.ms); break;
        }
        out << text;
    }
    return out.str();
}

recordingbackend::recordingbackend(std::unique_ptr<lptportbackend> inner, std::vector<portevent>& events)
    : inner_(std::move(inner)), events_(events)
{
}

bool recordingbackend::Open(int& errorCode)
{
    // Refused attempts count too. With failOpen set the inner backend is not reached and open_
    // keeps its earlier value.
    ++opens;
    if (failOpen) {
        errorCode = EACCES;
        return false;
    }
    errorCode = 0;
    open_ = inner_ ? inner_->Open(errorCode) : true;
    return open_;
}

uint8_t recordingbackend::ReadRegister(uint32_t address)
{
    uint8_t value = 0;
    // The array spans 0x378 to 0x877, so 0x77A is index 0x402. The lower bound is tested first
    // because the unsigned subtraction would wrap. An address outside reads 0 and is still
    // recorded.
    if (inner_) {
        value = inner_->ReadRegister(address);
    } else if (address >= 0x378 && address - 0x378 < registers.size()) {
        value = registers[address - 0x378];
    }
    events_.push_back(Rd(address, value));
    return value;
}

void recordingbackend::WriteRegister(uint32_t address, uint8_t value)
{
    events_.push_back(Wr(address, value));
    if (inner_) {
        inner_->WriteRegister(address, value);
    } else if (address >= 0x378 && address - 0x378 < registers.size()) {
        registers[address - 0x378] = value;
    }
}

std::vector<std::pair<int, emulatedcardprofile>> lptrig::DefaultCards()
{
    emulatedcardprofile profile;
    profile.fspOption = true;
    return {{0, profile}, {1, profile}, {2, profile}, {3, profile}};
}

lptrig::lptrig(const std::vector<std::pair<int, emulatedcardprofile>>& cards)
    : clock(std::make_shared<manualemulatedclock>())
{
    // The raw pointers port and backend are taken before each object is moved into the next owner,
    // ending with the driver.
    auto emulated = std::make_unique<emulatedlptport>(clock);
    port = emulated.get();
    for (const auto& [slot, profile] : cards) port->InstallCard(slot, profile);
    auto recorder =
        std::make_unique<recordingbackend>(std::make_unique<emulatedlptbackend>(std::move(emulated)), events);
    backend = recorder.get();
    driver = std::make_unique<qbsbriobitsyncclass>(entries, std::move(recorder));
    // The hook captures this and the recorder refers to events, so a rig must stay where it was
    // built.
    driver->SetWaitHook([this](int ms, bool pump) {
        events.push_back(pump ? Pump(ms) : Sleep(ms));
        clock->AdvanceMs(ms);
    });
}

void lptrig::Open()
{
    // A failed ASSERT leaves only this function, so the test body goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(driver->OpenGenIo(1, &LptPortBase));
    driver->LptValid = true;
    // What the start-up probe would have learnt: every card has the new firmware and FSP option.
    for (int slot = 0; slot < 4; ++slot) {
        auto& info = driver->SlotCards[static_cast<size_t>(slot)];
        // A null card marks an empty slot, which gets false or 0 in all three fields; the others
        // follow their own profile.
        emulatedbitsynccard* card = port->Card(slot);
        info.newFirmwareFormat = card != nullptr && card->Profile().NewLayout();
        info.eepromValues[5] = card != nullptr && card->Profile().fspOption ? 1 : 0;
        info.longSignalVoltageReply =
            card != nullptr && cardfirmwarefacts::SendsLongSignalVoltage(card->Profile().internalSwVersion);
    }
}

std::vector<portevent> lptrig::Accesses() const
{
    std::vector<portevent> out;
    for (const portevent& e : events) {
        if (e.what == portevent::kind::read || e.what == portevent::kind::write) out.push_back(e);
    }
    return out;
}

int lptrig::WaitedMs() const
{
    int total = 0;
    for (const portevent& e : events) {
        // Plain and pumping waits both count: Sleep(5) and Pump(20) give 25.
        if (e.what == portevent::kind::wait || e.what == portevent::kind::pump) total += e.ms;
    }
    return total;
}

int lptrig::Count(portevent::kind what, uint32_t address) const
{
    int n = 0;
    // Waits carry address 0, so counting them needs address 0.
    for (const portevent& e : events) n += e.what == what && e.address == address ? 1 : 0;
    return n;
}

barerig::barerig()
{
    auto recorder = std::make_unique<recordingbackend>(nullptr, events);
    backend = recorder.get();
    driver = std::make_unique<qbsbriobitsyncclass>(entries, std::move(recorder));
    // With no clock to advance, the hook only records the wait and returns at once.
    driver->SetWaitHook([this](int ms, bool pump) { events.push_back(pump ? Pump(ms) : Sleep(ms)); });
}

void barerig::Open()
{
    ASSERT_TRUE(driver->OpenGenIo(1, &LptPortBase));
    driver->LptValid = true;
}
