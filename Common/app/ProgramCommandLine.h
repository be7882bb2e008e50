#pragma once
// The command line both programs share: --help, --version, --dir DIR, and --headless where the
// program offers it. Options a program does not know are left for Qt (for example -platform
// offscreen). ProgramMain runs it all: it answers --help and --version, makes the program folder
// current and starts the application.
#include "Common/app/ProgramIdentity.h"

#include <functional>
#include <string>
#include <vector>

class QApplication;

struct ProgramCommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;          // --headless: no display, dialogs take their safe answers
    std::string directory;          // --dir DIR: becomes the current directory
    std::string error;              // non-empty: the command line is wrong
    std::vector<std::string> rest;  // arguments for Qt, program name first
};

ProgramCommandLine ParseProgramCommandLine(const std::vector<std::string>& args);
// The program folder without --dir: $TARN_HOME/<program> (a site's folder), else
// $XDG_DATA_HOME/tarn/<program>, else ~/.local/share/tarn/<program> (the user's).
std::string DefaultProgramFolder(const ProgramIdentity& program);
// Creates the folder with the system's layout (Config, Setup, ErrorLogs, DriverTools) where it
// is missing; false, with the folder and the reason in failure, when it cannot.
bool PrepareProgramFolder(const std::string& folder, std::string& failure);
std::string ProgramHelpText(const ProgramIdentity& program);
std::string ProgramVersionText(const ProgramIdentity& program);

// Parses the command line, answers --help and --version (exit 0) or a wrong line (exit 2),
// changes to the program folder (--dir as it is, else DefaultProgramFolder, prepared on the
// first start; exit 2 when it cannot), then creates the application (which shows
// an exception reaching its run loop in the error box), chooses the speaker's sound output and
// returns what run returns.
// With --headless the application runs on the offscreen platform (no display is needed and no
// window shows), every dialog takes its safe answer with a log line (HeadlessDialogs), and the
// operator notices go to the log.
int ProgramMain(int argc, char** argv, const ProgramIdentity& program, const std::function<int(QApplication&)>& run);
// Whether ProgramMain started this program with --headless.
bool RunningHeadless();
