#pragma once
// The command line both programs share: --help, --version, --dir DIR, and --headless where the
// program offers it. Options a program does not know are left for Qt (for example -platform
// offscreen). ProgramMain (Common/app/ui/ProgramMain.h) runs it.
#include "Common/app/ProgramIdentity.h"

#include <string>
#include <vector>

struct ProgramCommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;          // --headless: no display, dialogs take their safe answers
    std::string directory;          // --dir DIR: becomes the current directory
    std::vector<std::string> replayFiles;  // --replay FILE...: the recordings to replay, as given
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
