#include "Common/app/ProgramCommandLine.h"

#include "Common/app/TarnApplication.h"
#include "VexLibs/sound/SpeakerOutputSetup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

ProgramCommandLine ParseProgramCommandLine(const std::vector<std::string>& args) {
    ProgramCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i == 0) {
            result.rest.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                result.error = "--dir needs a folder";
            } else {
                result.directory = args[++i];
            }
        } else if (arg.rfind("--dir=", 0) == 0) {
            result.directory = arg.substr(6);
            if (result.directory.empty()) result.error = "--dir needs a folder";
        } else {
            result.rest.push_back(arg);
        }
    }
    return result;
}

std::string ProgramVersionText(const ProgramIdentity& program) {
    return std::string(program.programName) + " " + program.version + "\n";
}

std::string ProgramHelpText(const ProgramIdentity& program) {
    return std::string("Usage: ") + program.programName + " [--dir DIR] [Qt options]\n\n" + program.summary +
           "\n"
           "Options:\n"
           "  --dir DIR    make DIR the program folder (the current directory) before starting\n"
           "  --help       show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Files, all under the program folder:\n" +
           program.files + "\nVersion " + program.version + "\n";
}

int ProgramMain(int argc, char** argv, const ProgramIdentity& program, const std::function<int(QApplication&)>& run) {
    std::vector<std::string> args(argv, argv + argc);
    ProgramCommandLine options = ParseProgramCommandLine(args);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n\n%s", program.programName, options.error.c_str(),
                     ProgramHelpText(program).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ProgramHelpText(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(ProgramVersionText(program).c_str(), stdout);
        return 0;
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", program.programName, options.directory.c_str(),
                     std::strerror(errno));
        return 2;
    }

    std::vector<char*> qtArgs;
    for (std::string& arg : options.rest) qtArgs.push_back(arg.data());
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    TarnApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(program.programName);
    // The speaker's output needs the application and must go before it.
    SpeakerOutputSetup speaker;
    return run(app);
}
