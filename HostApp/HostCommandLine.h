#pragma once
// The host program's own command-line options: --help, --version, --dir DIR.
// Options it does not know are left for Qt (for example -platform offscreen).
#include <string>
#include <vector>

struct HostCommandLine {
    bool help = false;
    bool version = false;
    std::string directory;          // --dir DIR: becomes the current directory
    std::string error;              // non-empty: the command line is wrong
    std::vector<std::string> rest;  // arguments for Qt, program name first
};

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args);
std::string HostHelpText();
std::string HostVersionText();
