// TarnCardSim: emulated RS-232 bitsync cards on pseudo-terminals for the host's COM ports.
//   TarnCardSim [options] PATH...
// Each PATH becomes a symbolic link to the pseudo-terminal of one card (cards 1 to 4, with the
// demonstration box's profiles); point COM1.. in Config/Platform.cfg at them. The links are
// removed when the program ends (Ctrl+C or SIGTERM).
#include "tools/cardsim/PtyCardServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: TarnCardSim [options] PATH...\n"
    "Emulated RS-232 bitsync cards, one per PATH (up to 4): PATH becomes a link to the card's\n"
    "pseudo-terminal. Set COMn=PATH in Config/Platform.cfg [Devices] to use it.\n"
    "Faults (CARD is 1..4):\n"
    "  --wrong-echo CARD        the first reply byte is not the request code\n"
    "  --silent CARD            requests are taken but never answered\n"
    "  --garbage CARD:N         N stray bytes after every reply\n"
    "  --slow CARD:MS           every reply starts MS milliseconds later\n"
    "  --hang-up CARD:N         the line goes dead after N requests (a pulled adapter)\n"
    "  --cut-short CARD:N       every reply ends after its first N bytes\n"
    "  --no-wire-time           replies without the baud rate's character times\n"
    "  --help                   this text\n"
    "  --version                the version\n";

// One fault from the command line, held until the cards exist. The kind is the option text itself,
// such as --slow, and value stays 0 for a kind that takes none.
struct faultoption {
    int card = 0;
    std::string kind;
    int value = 0;
};

// Reads CARD or CARD:N. With needValue, "2:50" gives card 2 and value 50, while "2", "2:" and
// "2:-1" are refused; without it, the text must end right after the card number.
bool ParseCardValue(const char* text, bool needValue, int& card, int& value)
{
    char* end = nullptr;
    card = static_cast<int>(std::strtol(text, &end, 10));
    if (end == text || card < 1 || card > 4) return false;
    if (!needValue) return *end == '\0';
    if (*end != ':') return false;
    const char* number = end + 1;
    value = static_cast<int>(std::strtol(number, &end, 10));
    return end != number && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    std::vector<faultoption> faults;
    bool wireTime = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("TarnCardSim %s\n", TARN_VERSION);
            return 0;
        }
        if (arg == "--no-wire-time") {
            wireTime = false;
            continue;
        }
        if (arg == "--wrong-echo" || arg == "--silent" || arg == "--garbage" || arg == "--slow" || arg == "--hang-up" ||
            arg == "--cut-short") {
            faultoption f;
            f.kind = arg;
            const bool needValue = arg != "--wrong-echo" && arg != "--silent";
            // The bound is tested first, because an option that ends the command line has no
            // argument to parse.
            if (i + 1 >= argc || !ParseCardValue(argv[i + 1], needValue, f.card, f.value)) {
                std::fprintf(stderr, "TarnCardSim: %s needs %s\n%s", arg.c_str(), needValue ? "CARD:N" : "CARD", kUsage);
                return 2;
            }
            // The loop's own step passes only the option, so its argument is passed here;
            // otherwise it would be taken for a path.
            ++i;
            faults.push_back(f);
            continue;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "TarnCardSim: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        // Anything without a leading dash is a path, so options and paths may be mixed; the order
        // of the paths alone numbers the cards.
        paths.push_back(arg);
    }
    if (paths.empty() || paths.size() > 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // SIGINT and SIGTERM end the program through a descriptor, so the links are removed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the server starts its thread, which inherits the mask. A thread with these
    // signals unblocked would let their default action end the process before the links are
    // removed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    ptycardserver server;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        // Returning from here still destroys the server, which removes the links of the cards
        // added so far.
        if (server.AddCard(paths[i], DemoCardProfile(static_cast<int>(i)), error) < 0) {
            std::fprintf(stderr, "TarnCardSim: %s\n", error.c_str());
            return 1;
        }
        std::printf("card %zu: %s -> %s\n", i + 1, paths[i].c_str(), server.SlavePath(static_cast<int>(i)).c_str());
    }
    // Faults wait until now because their options may stand before the paths, and they go in
    // before Start so that they hold from the first request.
    for (const faultoption& f : faults) {
        if (f.card > static_cast<int>(paths.size())) {
            std::fprintf(stderr, "TarnCardSim: there is no card %d\n", f.card);
            return 2;
        }
        // The command line counts cards from 1, the server from 0.
        server.With(f.card - 1, [&f](emulatedseriallink& link) {
            emulatedserialfaults& x = link.Faults();
            if (f.kind == "--wrong-echo") x.wrongEcho = true;
            if (f.kind == "--silent") x.silent = true;
            if (f.kind == "--garbage") x.garbageBytes = f.value;
            if (f.kind == "--slow") x.extraReplyDelayMs = f.value;
            if (f.kind == "--hang-up") x.hangUpAfterRequests = f.value;
            // This fault is kept by the card itself, the others by its serial link.
            if (f.kind == "--cut-short") link.Card().Faults().replyCutAtByte = f.value;
        });
    }
    server.SetWireTime(wireTime);
    // Output to a pipe or a file is buffered in full, so without the flush a reader would not see
    // the terminal names while the program waits.
    std::fflush(stdout);
    server.Start();
    signalfd_siginfo info {};
    // The main thread sleeps here until one of the two signals arrives, while the server's thread
    // does the work. Without a descriptor there is no wait and the program ends at once.
    if (stopFd >= 0 && ::read(stopFd, &info, sizeof info) < 0) {
        // Interrupted: end all the same.
    }
    // Ends the thread; the links themselves go when the server is destroyed on return.
    server.Stop();
    return 0;
}
