/*
 * Parses the shared command line, picks and creates the program folder, and builds the --help and
 * --version texts from a ProgramIdentity. Parsing only records what was asked and carries on after
 * a mistake, so the caller has to look at error before acting on the other fields.
 * DefaultProgramFolder serves when directory stays empty, and PrepareProgramFolder makes the
 * chosen folder usable.
 */
#include "Common/app/ProgramCommandLine.h"

#include <cstdlib>
#include <filesystem>

// Does not see the ProgramIdentity, so it records --headless and --replay whether or not the
// program offers them. When --dir is repeated the last folder wins, and a later error text
// replaces an earlier one.
ProgramCommandLine ParseProgramCommandLine(const std::vector<std::string>& args) {
    ProgramCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The program name goes to rest unread, even if it looks like an option, because Qt
        // expects it first.
        if (i == 0) {
            result.rest.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--headless") {
            result.headless = true;
        } else if (arg == "--dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                result.error = "--dir needs a folder";
            } else {
                // The next argument is taken as the folder whatever it looks like, and ++i keeps
                // the loop from reading it again as an option.
                result.directory = args[++i];
            }
        } else if (arg == "--replay") {
            // The files follow up to the next option.
            const size_t first = result.replayFiles.size();
            // "--replay a.pcapng b.pcapng --headless" takes two files and leaves i on the second,
            // so the loop goes on with --headless. A repeated --replay adds to the list, which is
            // why the check below compares with the size before this option.
            while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                result.replayFiles.push_back(args[++i]);
            }
            if (result.replayFiles.size() == first) result.error = "--replay needs one or more recordings";
        } else if (arg.rfind("--dir=", 0) == 0) {
            // 6 is the length of "--dir=".
            result.directory = arg.substr(6);
            if (result.directory.empty()) result.error = "--dir needs a folder";
        } else {
            result.rest.push_back(arg);
        }
    }
    return result;
}

std::string DefaultProgramFolder(const ProgramIdentity& program) {
    const char* home = std::getenv("TARN_HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/" + program.programName;
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; the XDG rules have relative ones ignored.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/tarn/" + program.programName;
    const char* user = std::getenv("HOME");
    const std::string base = user != nullptr && user[0] != '\0' ? user : "/tmp";
    return base + "/.local/share/tarn/" + program.programName;
}

bool PrepareProgramFolder(const std::string& folder, std::string& failure) {
    std::error_code error;
    // The empty entry makes the program folder itself first. Existing folders are no error, so
    // this can run at each start; the first failure stops it and leaves the folders made so far.
    for (const char* sub : {"", "/Config", "/Setup", "/ErrorLogs", "/DriverTools"}) {
        const std::filesystem::path path = folder + sub;
        std::filesystem::create_directories(path, error);
        if (error || !std::filesystem::is_directory(path, error)) {
            failure = folder + sub + ": " + (error ? error.message() : std::string("not a folder"));
            return false;
        }
    }
    return true;
}

std::string ProgramVersionText(const ProgramIdentity& program) {
    return std::string(program.programName) + " " + program.version + "\n";
}

// The options are written out by hand, so a change in ParseProgramCommandLine needs its
// counterpart here.
std::string ProgramHelpText(const ProgramIdentity& program) {
    return std::string("Usage: ") + program.programName + " [--dir DIR]" +
           (program.replayOffered ? " [--replay FILE...]" : "") + " [Qt options]\n\n" + program.summary +
           "\n"
           "Options:\n"
           "  --dir DIR    make DIR the program folder (the current directory) before starting;\n"
           "               without it: $TARN_HOME/" + std::string(program.programName) +
           ", else ~/.local/share/tarn/" + program.programName + "\n" +
           (program.headlessOffered ? "  --headless   run without a display: no windows, every question takes its safe\n"
                                      "               answer with a line in the log\n"
                                    : "") +
           (program.replayOffered
                ? "  --replay FILE...\n"
                  "               replay recordings (Recordings/*.pcapng, *.pcapng.gz) through the\n"
                  "               panels instead of listening to the network; nothing is sent\n"
                : "") +
           "  --help       show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Files, all under the program folder:\n" +
           program.files + "\nVersion " + program.version + "\n";
}
