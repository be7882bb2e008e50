/*
 * Takes a program from its command line to the end of its run. Requests that need no application
 * (errors, help, version) return before anything is changed; then the replay names are made
 * absolute, the folder is entered, the headless seams are set and the Qt application is created.
 * That order matters, because each step changes what the next one sees. The headless flag and the
 * replay list stay in file-level variables for the two query functions at the end.
 */
#include "Common/app/ui/ProgramMain.h"

#include "Common/app/ProgramCommandLine.h"
#include "Common/app/ui/HeadlessDialogs.h"
#include "Common/app/ui/TarnApplication.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/sound/SpeakerOutputSetup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {
bool gHeadless = false;
std::vector<std::string> gReplayFiles;
}  // namespace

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
    if (options.headless && !program.headlessOffered) {
        std::fprintf(stderr, "%s: --headless is offered only by the host program\n", program.programName);
        return 2;
    }
    if (!options.replayFiles.empty() && !program.replayOffered) {
        std::fprintf(stderr, "%s: --replay is offered only by the remote program\n", program.programName);
        return 2;
    }
    // The recordings are named from where the program was started.
    gReplayFiles.clear();
    // Has to run before chdir() below, or relative names would resolve against the program folder.
    // Started in /data/run, "../a.bin" becomes "/data/a.bin"; a name that cannot be made absolute
    // is kept as typed.
    for (const std::string& file : options.replayFiles) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(file, error);
        gReplayFiles.push_back(error ? file : path.lexically_normal().string());
    }
    // A folder given with --dir is used as it is; the default one is made on the first start.
    const std::string folder = options.directory.empty() ? DefaultProgramFolder(program) : options.directory;
    std::string failure;
    // With --dir the first half is skipped, so a missing folder is not created and chdir() fails
    // instead. In that case failure is still empty and errno supplies the reason.
    if ((options.directory.empty() && !PrepareProgramFolder(folder, failure)) || ::chdir(folder.c_str()) != 0) {
        if (failure.empty()) failure = std::strerror(errno);
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", program.programName, folder.c_str(),
                     failure.c_str());
        return 2;
    }

    HeadlessDialogs headlessDialogs;
    // Must come before the application is constructed, since Qt reads QT_QPA_PLATFORM there to
    // choose its platform.
    if (options.headless) {
        gHeadless = true;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        SetDialogSeam(&headlessDialogs);
        SetOperatorNotice([](const std::string& caption, const std::string& text) {
            LogHeadless("notice \"" + caption + "\" " + text);
        });
    }
    // QApplication keeps using argc and argv for its whole life, so options.rest, qtArgs and
    // qtArgc must outlive app. The count is taken before the closing null is added: three
    // arguments give qtArgc 3 and four pointers.
    std::vector<char*> qtArgs;
    for (std::string& arg : options.rest) qtArgs.push_back(arg.data());
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    TarnApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(program.programName);
    // The speaker's output needs the application and must go before it.
    SpeakerOutputSetup speaker;
    const int result = run(app);
    // headlessDialogs is a local object, so the seam must let go of it before this function
    // returns.
    if (options.headless) SetDialogSeam(nullptr);
    return result;
}

bool RunningHeadless() { return gHeadless; }

const std::vector<std::string>& ReplayFilesGiven() { return gReplayFiles; }
