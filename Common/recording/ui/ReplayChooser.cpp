/*
 * Lets the operator pick recordings, hands the paths to the replay session and reports the ones it
 * turned down. The session fills one list of problems while it opens, and both the log lines and
 * the message box are made from that list.
 */
#include "Common/recording/ui/ReplayChooser.h"

#include "Common/recording/ReplaySession.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/ui/VexPrompts.h"

bool ChooseRecordings(QWidget* owner, const std::string& folder, std::vector<std::string>& paths) {
    FileDialogRequest request;
    request.title = kReplayCaption;
    request.initialFolder = folder;
    request.filter = kReplayFileFilter;
    return RunOpenFilesDialog(owner, request, paths);
}

std::string ReplayProblemsText(const std::vector<std::string>& problems, bool nonePlays) {
    if (problems.empty()) return {};
    std::string text = nonePlays ? "None of these recordings can be replayed:" : "These recordings are left out:";
    for (const std::string& problem : problems) text += "\n" + problem;
    return text;
}

bool ChooseAndOpenReplay(QWidget* owner, const std::string& folder, ReplaySession& session) {
    std::vector<std::string> paths;
    // A cancel ends here, before the session is touched.
    if (!ChooseRecordings(owner, folder, paths)) return false;
    std::vector<std::string> problems;
    const bool opened = session.Open(paths, problems);
    // The heading depends on the result of Open: the same problems read as "left out" when
    // something plays and as a total failure when nothing does.
    const std::string text = ReplayProblemsText(problems, !opened);
    if (!text.empty()) {
        for (const std::string& problem : problems) LogInfo("Replay: " + problem, 1);
        ShowMessage(owner, kReplayCaption, text);
    }
    return opened;
}
