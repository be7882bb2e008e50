#pragma once
// The entry both programs run from main(): the command line (Common/app/ProgramCommandLine.h)
// answered, the program folder made current and the application started.
#include "Common/app/ProgramIdentity.h"

#include <functional>
#include <string>
#include <vector>

class QApplication;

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
// The recordings given with --replay, as absolute paths (the program folder becomes current);
// empty without it.
const std::vector<std::string>& ReplayFilesGiven();
