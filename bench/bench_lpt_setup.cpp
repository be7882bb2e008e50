// A complete setup over the LPT handshake to an emulated card that is always ready, timed
// against the sum of the waits the protocol mandates for that setup.
#include "Common/emu/EmulatedLptPort.h"
#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/lpt/EmulatedLptBackend.h"
#include "Common/model/BitsyncTables.h"
#include "bench/BenchFigures.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The protocol's waits for one complete setup of `bytes` command bytes: the selection (address
// write and one ready poll, plus leaving byte mode when it was on), then per byte a ready poll,
// the data write, three control writes and the two pauses of the strobe pulse; 1 ms each.
int MandatedMs(int bytes, bool byteModeOn) { return (byteModeOn ? 1 : 0) + 2 + 7 * bytes; }

}  // namespace

int main() {
    auto clock = std::make_shared<steadyemulatedclock>();
    auto port = std::make_unique<emulatedlptport>(clock);
    emulatedcardprofile alwaysReady;
    alwaysReady.byteBusyMs = 0;
    port->InstallCard(0, alwaysReady);
    std::array<bitsyncentrystruct, 4> entries{};
    qbsbriobitsyncclass driver(entries, std::make_unique<emulatedlptbackend>(std::move(port)));
    if (!driver.OpenGenIo(1, &LptPortBase)) {
        std::printf("could not open the emulated port\n");
        return 1;
    }
    driver.LptValid = true;

    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    driver.SendCompleteBitsyncSetup(0, setup, false);  // warm-up

    constexpr int kRuns = 20;
    double measuredMs = 0;
    int mandatedMs = 0;
    int bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        const bool byteMode = driver.ByteModeOn;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = driver.SendCompleteBitsyncSetup(0, setup, false);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            std::printf("setup %d failed\n", run);
            return 1;
        }
        bytes = driver.CommandCount;
        measuredMs += std::chrono::duration<double, std::milli>(end - start).count();
        mandatedMs += MandatedMs(bytes, byteMode);
    }
    const emulatedbitsynccard* card = driver.EmulatedPort()->Card(0);
    std::printf("complete setup over LPT: %d bytes, %d runs, card took %d setups\n", bytes, kRuns,
                card != nullptr ? card->SetupsTaken() : 0);
    std::printf("measured %.1f ms, mandated waits %d ms, per setup %.2f ms vs %.2f ms\n", measuredMs, mandatedMs,
                measuredMs / kRuns, static_cast<double>(mandatedMs) / kRuns);
    std::printf("ratio %.3f (target <= 1.10)\n", measuredMs / mandatedMs);
    ReportFigure("bench_lpt_setup", "LPT setup over its mandated waits", measuredMs / mandatedMs, "x",
                 FigureBound::AtMost, 1.10);
    return 0;
}
