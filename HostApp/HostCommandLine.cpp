/*
 * Separates the host's own options from those meant for Qt and builds the help and version texts.
 * Parsing changes nothing outside its result and prints nothing; the caller acts on the flags, the
 * folder and the error.
 */
#include "HostApp/HostCommandLine.h"

#include "HostApp/HostProgramInfo.h"

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args) {
    HostCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The program name is kept unparsed, because Qt expects it as the first argument.
        if (i == 0) {
            result.rest.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--dir") {
            // After an error the loop goes on, so later options still count, and nothing clears
            // the error again.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                result.error = "--dir needs a folder";
            } else {
                // Stepping i past the folder keeps it from being parsed as an argument of its own.
                result.directory = args[++i];
            }
        } else if (arg.rfind("--dir=", 0) == 0) {
            // The prefix is six characters long, so "--dir=/data" gives "/data". A repeated option
            // replaces the earlier folder.
            result.directory = arg.substr(6);
            if (result.directory.empty()) result.error = "--dir needs a folder";
        } else {
            result.rest.push_back(arg);
        }
    }
    return result;
}

std::string HostVersionText() { return std::string("TarnHost ") + kHostVersion + "\n"; }

std::string HostHelpText() {
    // The std::string is needed for the + below, as two plain character pointers cannot be added.
    return std::string(
               "Usage: TarnHost [--dir DIR] [Qt options]\n"
               "\n"
               "TARN Host: controls the bitsync cards of the VOR box cabled to this PC, polls them\n"
               "every 250 ms, saves and recalls setups and broadcasts the box's state to the remotes.\n"
               "\n"
               "Options:\n"
               "  --dir DIR    make DIR the program folder (the current directory) before starting\n"
               "  --help       show this text and exit\n"
               "  --version    show the version and exit\n"
               "\n"
               "Files, all under the program folder:\n"
               "  Config/Platform.cfg     devices, network addresses, power-off command, lock folder\n"
               "  Config/HostConfig.cfg   number of bitsyncs, comm method\n"
               "  Config/UserOptions.opt  colours\n"
               "  Config/LastSetup.last   the setup at the last close\n"
               "  Setup/*.TARNB           saved setups\n"
               "  ErrorLogs/              the log of the current run\n"
               "\n"
               "Version ") +
           kHostVersion + "\n";
}
