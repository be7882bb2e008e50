#pragma once
// "File > Replay...": the operator chooses one or more recordings (plain or compressed hour files,
// or a capture) in the program's recording folder, and the replay session opens them. Files that
// cannot be replayed are named in a message box; when none can, the replay open before (if any)
// goes on as it was.
#include <string>
#include <vector>

class QWidget;
class ReplaySession;

inline constexpr const char* kReplayCaption = "Replay";
inline constexpr const char* kReplayFileFilter = "Recordings (*.pcapng *.pcapng.gz)|*.pcapng *.pcapng.gz";

// Asks for the recordings in the folder (through the dialog seam). True with the paths chosen;
// false when the operator cancelled.
bool ChooseRecordings(QWidget* owner, const std::string& folder, std::vector<std::string>& paths);

// Asks for recordings and opens them in the session, paused at their start. True when the session
// plays the files chosen (some of them perhaps); false when the operator cancelled or none of them
// can be replayed.
bool ChooseAndOpenReplay(QWidget* owner, const std::string& folder, ReplaySession& session);

// The message that names the files left out, one a line; empty when there are none.
std::string ReplayProblemsText(const std::vector<std::string>& problems, bool nonePlays);
