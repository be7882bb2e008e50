#pragma once
// The command line both programs share: --help, --version, --dir DIR. Options a program does
// not know are left for Qt (for example -platform offscreen). ProgramMain runs it all: it
// answers --help and --version, makes the program folder current and starts the application.
#include "Common/app/ProgramIdentity.h"

#include <functional>
#include <string>
#include <vector>

class QApplication;

struct ProgramCommandLine {
    bool help = false;
    bool version = false;
    std::string directory;          // --dir DIR: becomes the current directory
    std::string error;              // non-empty: the command line is wrong
    std::vector<std::string> rest;  // arguments for Qt, program name first
};

ProgramCommandLine ParseProgramCommandLine(const std::vector<std::string>& args);
std::string ProgramHelpText(const ProgramIdentity& program);
std::string ProgramVersionText(const ProgramIdentity& program);

// Parses the command line, answers --help and --version (exit 0) or a wrong line (exit 2),
// changes to the --dir folder (exit 2 when it cannot), then creates the application (which shows
// an exception reaching its run loop in the error box), chooses the speaker's sound output and
// returns what run returns.
int ProgramMain(int argc, char** argv, const ProgramIdentity& program, const std::function<int(QApplication&)>& run);
