// The RS-232 card object over a pseudo-terminal to an emulated card at 57,600 bit/s: a complete
// setup against the protocol's minimum (3 ms per byte plus the 50 ms finish), and one status
// exchange against its pacing plus the wire time of its bytes.
#include "Common/model/BitsyncTables.h"
#include "Common/rs232/TarnHostCmn232_CardUnit.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "tools/cardsim/PtyCardServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kBaud = 57600.0;
// Ten bit times go on the line for each byte, so one takes 10 * 1000 / 57600 = 0.174 ms, three
// take 0.52 ms and ten take 1.74 ms.
constexpr double kCharacterMs = 10.0 * 1000.0 / kBaud;

// Sorts its own copy, so the caller's samples keep their run order. The index is cut down to a
// whole number without interpolation: of 30 samples, p 0.99 gives 28.71 and so index 28, the
// second largest. The samples must not be empty, as size() - 1 would wrap.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A call that returns false ends the whole process with exit code 1, so a returned vector holds
// exactly one time per run and no failed exchange can pull the figures down.
template <typename Call>
std::vector<double> Time(int runs, Call call)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!call()) {
            std::printf("run %d failed\n", i);
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

// The ratios divide by the minimum, which must not be zero; 1.000 means that nothing was lost
// beyond the protocol's own pacing.
void Report(const char* what, const std::vector<double>& ms, double minimum)
{
    const double median = Percentile(ms, 0.5);
    std::printf("%-34s median %8.2f ms  p99 %8.2f ms  minimum %8.2f ms  ratio %.3f (p99 %.3f)\n", what, median,
                Percentile(ms, 0.99), minimum, median / minimum, Percentile(ms, 0.99) / minimum);
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/tarn_bench_rs232_XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder + "/ErrorLogs");
    if (::chdir(folder.c_str()) != 0) return 1;
    StartErrorLog("1.49", "BenchRs232.Log", "/ErrorLogs/", "BenchRs232.Log");
    ptycardserver server;
    std::string error;
    if (server.AddCard(folder + "/ttyCARD1", DemoCardProfile(0), error) < 0) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    server.Start();
    PlatformConfig config;
    // The same path that AddCard was given, so the first COM device leads to the emulated card.
    config.ComDevice[0] = folder + "/ttyCARD1";
    config.LockDir = folder;
    config.Beep = false;
    SetPlatformConfig(config);

    bitsyncentrystruct entry;
    briobs232cardclass card(0, &entry);
    if (!card.InitComm() || !card.DoAfterConstructor(entry)) {
        std::printf("the emulated card did not answer\n");
        return 1;
    }

    bitsyncsetupstruct setup;
    SetDefaultBitsyncSetup(0, setup);
    // Counted from the same setup that is sent below, so the minimum follows the command's length:
    // 100 bytes would give 3 * 100 + 50 = 350 ms.
    const int bytes = static_cast<int>(FillInCommandAry(setup, false, false).size());
    const auto setups = Time(30, [&] { return card.SendCompleteBitsyncSetup(setup, false); });
    Report(("complete setup (" + std::to_string(bytes) + " bytes)").c_str(), setups,
           briobcontrolclass::kBytePacingMs * bytes + briobs232cardclass::kFinishWaitMs);

    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    bool usingFsp = false;
    // The values read are not looked at; only the success of the exchange and its time count.
    const auto status = Time(300, [&] { return card.GetBitSyncOperationalStatus(a, b, c, d, usingFsp, e, f, g); });
    // Two request bytes paced 3 ms apart, then the reply's three bytes on the wire.
    Report("status exchange (E0, 3-byte reply)", status, 2 * briobcontrolclass::kBytePacingMs + 3 * kCharacterMs);

    std::string text;
    const auto voltage = Time(300, [&] { return card.GetSignalVoltageStatus(text); });
    // Two paced request bytes and ten reply bytes: 6 + 1.74 = 7.74 ms at the least.
    Report("status exchange (E6, 10-byte reply)", voltage, 2 * briobcontrolclass::kBytePacingMs + 10 * kCharacterMs);

    // The card closes while the server still runs, and the folder goes last because it holds the
    // device path, the locks and the log.
    card.KillComm();
    server.Stop();
    EndErrorLog();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
