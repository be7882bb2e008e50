// The emulated cards reached in-process (the fleet's exchange): a request gets its card's whole
// reply cut to the length asked, and fails as it would on a line when the reply is short, does
// not echo the request or no card answers; a command reports whether the card took it.
#include "Common/emu/EmulatedCardExchange.h"
#include "Common/emu/EmulatedClock.h"
#include "Common/model/BitsyncTables.h"
#include "Common/protocol/BitsyncCommandArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(EmulatedCardExchange, RequestsFailAsOnALine)
{
    const struct {
        const char* name;
        std::function<void(emulatedcardfaults&)> fault;
        int slot;
        uint8_t code;
        int length;
        bool answered;
    } cases[] = {
        {"the whole reply", {}, 0, 0xE3, 5, true},
        {"a longer reply, cut to the length asked", {}, 0, 0xE5, 9, true},
        {"more than the card sends", {}, 0, 0xE3, 6, false},
        {"a reply cut short", [](emulatedcardfaults& f) { f.replyCutAtByte = 3; }, 0, 0xE3, 5, false},
        {"a wrong echo", [](emulatedcardfaults& f) { f.wrongEchoCount = 1; }, 0, 0xE3, 5, false},
        {"an empty slot", {}, 1, 0xE3, 5, false},
    };
    for (const auto& c : cases) {
        emulatedlptport port(std::make_shared<manualemulatedclock>());
        port.InstallCard(0, emulatedcardprofile{});
        if (c.fault) c.fault(port.Card(0)->Faults());
        EmulatedCardExchange exchange(port);
        std::vector<uint8_t> reply{0x55};
        EXPECT_EQ(exchange.Request(c.slot, c.code, c.length, reply), c.answered) << c.name;
        if (c.answered) {
            ASSERT_EQ(reply.size(), static_cast<size_t>(c.length)) << c.name;
            EXPECT_EQ(reply[0], c.code) << c.name;
        } else {
            EXPECT_EQ(reply, std::vector<uint8_t>{0x55}) << c.name << ": the reply buffer is left alone";
        }
    }
}

TEST(EmulatedCardExchange, CommandsReportWhatTheCardTook)
{
    emulatedlptport port(std::make_shared<manualemulatedclock>());
    emulatedcardprofile profile;
    profile.fspOption = true;
    emulatedbitsynccard& card = port.InstallCard(0, profile);
    EmulatedCardExchange exchange(port);

    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    setup.BitRate = 3'000'000;
    EXPECT_TRUE(exchange.SendSetup(0, setup, false));
    EXPECT_EQ(card.ParsedSetup().setup.BitRate, 3'000'000u);
    setup.BitRate = 90'000'000;  // beyond what the card runs: refused
    EXPECT_FALSE(exchange.SendSetup(0, setup, false));
    EXPECT_EQ(card.ParsedSetup().setup.BitRate, 3'000'000u);

    EXPECT_TRUE(exchange.SendFspCommand(0, true, FspEnableSequence(2048, 32, 1, 0xFE6B2840, 0)));
    EXPECT_TRUE(card.FspModeOn());
    EXPECT_TRUE(exchange.SendFspCommand(0, false, FspDisableSequence()));
    EXPECT_FALSE(card.FspModeOn());
    EXPECT_FALSE(exchange.SendSetup(1, setup, false)) << "no card in slot 1";
}

}  // namespace
