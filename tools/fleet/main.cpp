// TarnHostFleet: plays N TarnHost programs on emulated cards, each from its own loopback
// address, for demonstrations, training and benchmarks of TarnRemote.
//   TarnHostFleet [--hosts N] [--bitsyncs B] [--first-address A] [--to ADDRESS]
//                 [--status-port P] [--command-port P] [--seconds S] [--key FILE]
//                 [--fault FAULT]... [--schedule FILE]... [--lock-losses-per-second R]
//                 [--lock-loss-seconds S] [--random-start N] [--fault-log FILE]
//   TarnHostFleet --version
// Prints one line per host when it starts, per setup it carries out and when it is shut down;
// ends when every host has been shut down, after S seconds (0 = no limit) or on SIGTERM/SIGINT.
// A bad fault, schedule line or fault log is refused before anything starts.
#include "Common/app/TerminationHandler.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexNetUtils.h"
#include "tools/fleet/HostFleet.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the command line into fleet options and a list of faults, then runs the fleet in a Qt
// event loop until something calls quit. Everything that can be refused is refused first:
// arguments, fault texts and schedules, the options as a whole, then the fault log file. Only
// after that come the Qt application, the platform settings, the fleet, its callbacks and Start,
// in that order. A refused command line exits with 64, a log that cannot be opened or a failed
// start with 1, and a normal end with 0.
constexpr const char* kUsage =
    "usage: TarnHostFleet [--hosts N] [--bitsyncs B] [--first-address A] [--to ADDRESS]\n"
    "                     [--status-port P] [--command-port P] [--seconds S] [--key FILE]\n"
    "                     [--fault FAULT]... [--schedule FILE]... [--lock-losses-per-second R]\n"
    "                     [--lock-loss-seconds S] [--random-start N] [--fault-log FILE]\n"
    "       TarnHostFleet --version\n"
    "  N hosts (1..32, default 4) with B bitsyncs each (0..4, default 4); the first host has the\n"
    "  loopback address A (default 127.0.0.2), the next ones follow it. Status records go to\n"
    "  ADDRESS (a loopback address, default 127.0.0.1) on P (default 35328); commands are taken\n"
    "  on P (default 35072). S: run time in seconds, 0 (default) = until every host is shut down.\n"
    "  FILE: the station's site key (a file of this user, no group or other access): status\n"
    "  records then carry the key trailer and only commands with a valid one are carried out.\n"
    "  FAULT: HOST:BITSYNC:KIND[=VALUE]@START+DURATION[/PERIOD] (seconds from the start;\n"
    "  BITSYNC 1..4 or *; KIND lock, frame, esno=DB, error, mute or silent); a schedule FILE holds\n"
    "  one per line, # starts a comment. R: random lock losses a second across the fleet, each of\n"
    "  S seconds (default 3), drawn from the random start N (default 1). The fault log FILE gets a line per\n"
    "  fault's start and end as it first shows in a status record sent:\n"
    "  UTC-MICROSECONDS HOST-ADDRESS BITSYNC KIND start|end SEQUENCE.\n";

// The whole text must be a number: an empty text leaves end at text, and "12x" leaves end at the
// x. A number too big for long comes back as its largest or smallest value, which the range test
// refuses. The value is overwritten even when the result is false.
bool Number(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= lo && value <= hi;
}

// strtod also reads "inf" and "nan" and turns "1e999" into infinity; the finite test refuses them
// all.
bool Decimal(const char* text, double lo, double hi, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= lo && value <= hi;
}

// What the command line asks of the faults, parsed once the options are known.
struct FaultArgs {
    // Raw texts, only collected while the arguments are read; ReadFaults parses them afterwards.
    std::vector<std::string> faults;
    std::vector<std::string> schedules;
    std::string log;
    std::string problem;  // a fault option's value that is not one, said as such
};

// Each option takes exactly one value, so a round of the loop uses two arguments. A plain option
// tests its value in the branch condition, so a bad one such as "--hosts 33" falls through to the
// last else and gets the usage text. The numeric fault options test inside their branch instead,
// to give a reason of their own. A repeated option overwrites the earlier value, except --fault
// and --schedule, which add up.
bool ParseArgs(int argc, char** argv, FleetOptions& options, long& seconds, FaultArgs& faults) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") return false;
        // A last word without a value ends here, whether it is a known option or not.
        if (i + 1 >= argc) return false;
        // The next argument is taken as the value whatever it looks like: "--to --hosts" makes
        // "--hosts" the destination.
        const char* value = argv[++i];
        long number = 0;
        double decimal = 0;
        if (arg == "--hosts" && Number(value, 1, 32, number)) {
            options.hosts = static_cast<int>(number);
        } else if (arg == "--bitsyncs" && Number(value, 0, 4, number)) {
            options.bitsyncs = static_cast<int>(number);
        } else if (arg == "--first-address" && ParseIpv4(value)) {
            // The condition has already parsed the same text with success, so there is a value to
            // take.
            options.firstAddress = *ParseIpv4(value);
        } else if (arg == "--to") {
            // Taken as it stands; CheckFleetOptions judges it later.
            options.destination = value;
        } else if (arg == "--status-port" && Number(value, 1, 65535, number)) {
            options.statusPort = static_cast<uint16_t>(number);
        } else if (arg == "--command-port" && Number(value, 1, 65535, number)) {
            options.commandPort = static_cast<uint16_t>(number);
        } else if (arg == "--seconds" && Number(value, 0, 86400, number)) {
            seconds = number;
        } else if (arg == "--key" && value[0] != '\0') {
            options.keyFile = value;
        } else if (arg == "--fault") {
            faults.faults.push_back(value);
        } else if (arg == "--schedule" && value[0] != '\0') {
            faults.schedules.push_back(value);
        } else if (arg == "--lock-losses-per-second") {
            if (!Decimal(value, 0, 1000, decimal)) {
                faults.problem = arg + " \"" + value + "\" is not a number from 0 to 1000";
                return false;
            }
            options.lockLosses.perSecond = decimal;
        } else if (arg == "--lock-loss-seconds") {
            if (!Decimal(value, 0.001, 86400, decimal)) {
                faults.problem = arg + " \"" + value + "\" is not a number of seconds from 0.001 to 86400";
                return false;
            }
            options.lockLosses.seconds = decimal;
        } else if (arg == "--random-start") {
            if (!Number(value, 0, 4294967295L, number)) {
                faults.problem = arg + " \"" + value + "\" is not a whole number from 0 to 4294967295";
                return false;
            }
            // The upper limit 4294967295 is the largest 32-bit value, so the cast loses nothing.
            options.lockLosses.randomStart = static_cast<uint32_t>(number);
        } else if (arg == "--fault-log" && value[0] != '\0') {
            faults.log = value;
        } else {
            return false;
        }
    }
    return true;
}

// The faults of the command line, then those of each schedule, in order.
bool ReadFaults(const FaultArgs& args, std::vector<FleetFault>& faults, std::string& problem) {
    for (const std::string& text : args.faults) {
        auto fault = ParseFleetFault(text, problem);
        if (!fault) {
            // The parser's reason is kept and the text it refused is put in front, so one bad
            // fault among several can be found.
            problem = "--fault " + text + ": " + problem;
            return false;
        }
        faults.push_back(*fault);
    }
    for (const std::string& schedule : args.schedules) {
        if (!LoadFleetSchedule(schedule, faults, problem)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    FleetOptions options;
    long seconds = 0;
    // Handled before ParseArgs, which would take a lone word for an option lacking its value.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("TarnHostFleet %s\n", TARN_VERSION);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);  // asked for: the usage is the answer, not an error
        return 0;
    }
    FaultArgs faultArgs;
    if (!ParseArgs(argc, argv, options, seconds, faultArgs)) {
        if (faultArgs.problem.empty()) {
            std::fputs(kUsage, stderr);
        } else {
            std::fprintf(stderr, "TarnHostFleet: %s\n", faultArgs.problem.c_str());
        }
        return 64;
    }
    // The faults must be in the options before CheckFleetOptions runs, since it also checks them
    // against the hosts and cards.
    if (std::string problem; !ReadFaults(faultArgs, options.faults, problem)) {
        std::fprintf(stderr, "TarnHostFleet: %s\n", problem.c_str());
        return 64;
    }
    if (const std::string problem = CheckFleetOptions(options); !problem.empty()) {
        std::fprintf(stderr, "TarnHostFleet: %s\n", problem.c_str());
        return 64;
    }
    // Declared before the fleet, so it is closed after the fleet is gone; the fleet's fault
    // callback refers to it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> faultLog(nullptr, &std::fclose);
    if (!faultArgs.log.empty()) {
        // "w" empties an existing log, so it is opened only once the command line has passed every
        // check.
        faultLog.reset(std::fopen(faultArgs.log.c_str(), "w"));
        if (!faultLog) {
            std::fprintf(stderr, "TarnHostFleet: fault log %s cannot be written: %s\n", faultArgs.log.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    // The hosts make no sound; the ports are the fleet's own.
    PlatformConfig settings;
    settings.Beep = false;
    settings.StatusPort = options.statusPort;
    settings.CommandPort = options.commandPort;
    SetPlatformConfig(settings);

    HostFleet fleet(options);
    // Called after the command was carried out, so ShutDown already tells its effect.
    fleet.onCommand = [&fleet](FleetHost& host, const netcommandstruct& command) {
        if (host.ShutDown()) {
            std::printf("FLEET %s SHUT DOWN\n", host.AddressText().c_str());
            if (fleet.RunningHosts() == 0) QCoreApplication::quit();
        } else {
            for (size_t slot = 0; slot < 4; ++slot) {
                if (!command.apply[slot]) continue;
                // Slots count from 0 here and from 1 in the output. The bit rate is read back from
                // the host's card, not from the command.
                std::printf("FLEET %s SETUP bitsync %zu bit rate %u\n", host.AddressText().c_str(), slot + 1,
                            host.Box().Entry(static_cast<int>(slot)).setup.BitRate);
            }
        }
        // Output to a pipe or file is buffered in blocks; without the flush a reader would see the
        // line late.
        std::fflush(stdout);
    };
    if (faultLog) {
        // Flushed per line: a benchmark reads it while the fleet runs, and a killed fleet loses none.
        fleet.onFaultShown = [&faultLog](const FleetFaultEvent& event) {
            std::fprintf(faultLog.get(), "%s\n", FleetFaultLogLine(event).c_str());
            std::fflush(faultLog.get());
        };
    }
    fleet.onRefused = [](const std::array<uint8_t, 4>& sender, const std::string& reason) {
        std::printf("FLEET COMMAND FROM %s REFUSED: %s\n", DottedIpText(sender).c_str(), reason.c_str());
        std::fflush(stdout);
    };
    std::string error;
    // The callbacks are set by now, so nothing told from the start onwards is missed.
    if (!fleet.Start(error)) {
        std::fprintf(stderr, "TarnHostFleet: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < fleet.HostCount(); ++i) {
        std::printf("FLEET %s UP host id %u\n", fleet.Host(i).AddressText().c_str(), fleet.Host(i).HostId());
    }
    std::fflush(stdout);

    TerminationHandler termination;
    termination.Install([] { QCoreApplication::quit(); }, [] {});
    // At most 86400 seconds gives 86400000 milliseconds, which fits an int.
    if (seconds > 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    // Run time, signal and last shutdown all end in quit, so exec returns 0 and the fleet is
    // destroyed while the application object still exists.
    return app.exec();
}
