// The emulated parallel port as the host program gets it from the settings.
#include "Common/lpt/PortFileBackend.h"
#include "tests/support/LptTestSupport.h"

namespace {

using EmulatedCard = LptTest;

TEST_F(EmulatedCard, SettingsGiveTheDemonstrationBoxOnTheSteadyClock)
{
    std::unique_ptr<lptportbackend> backend = MakeLptPortBackend("emulated");
    auto* emulated = dynamic_cast<emulatedlptbackend*>(backend.get());
    ASSERT_NE(emulated, nullptr);
    int error = -1;
    EXPECT_TRUE(backend->Open(error));
    for (int slot = 0; slot < 4; ++slot) ASSERT_NE(emulated->Port().Card(slot), nullptr) << slot;
    EXPECT_TRUE(emulated->Port().Card(0)->Profile().fspOption);
    EXPECT_FALSE(emulated->Port().Card(1)->Profile().fspOption);
    EXPECT_TRUE(emulated->Port().Card(2)->Profile().fspOption);
    EXPECT_FALSE(emulated->Port().Card(3)->Profile().fspOption);
    EXPECT_NE(dynamic_cast<portfilebackend*>(MakeLptPortBackend("/dev/port").get()), nullptr);

    // The driver built from the settings reaches the emulated port, and the real waits work.
    std::array<bitsyncentrystruct, 4> entries{};
    qbsbriobitsyncclass driver(entries);
    ASSERT_NE(driver.EmulatedPort(), nullptr);
    ASSERT_TRUE(driver.OpenGenIo(1, &LptPortBase));
    driver.LptValid = true;
    bitsyncentrystruct& entry = entries[3];
    EXPECT_TRUE(driver.GetBitsyncStatus(3, entry.state, entry.status, entry.setup));
    EXPECT_EQ(entry.state, kStateSearch);
}

}  // namespace
