#pragma once
// Setup files as the remote uses them: one file may hold the setups of several host positions
// ("VOR Box n" sections), and the remote loads the sections of one position.
#include "Common/model/TarnSetupFiles.h"

#include <string>

enum class HostSetupLoad {
    Loaded,              // the four sections of the position were read into the entries
    OtherPositionsOnly,  // a setup file, but without (all) the sections of this position: unchanged
    Invalid,             // unreadable, or no position has its four sections: unchanged
};

// Reads the four slot sections of `position` into entries, all or nothing.
HostSetupLoad LoadHostSetupFile(const std::string& file, int position, BoxEntries& entries);
