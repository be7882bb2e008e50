#include "Common/app/BoxViewRules.h"

#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"

std::string ProgramCaptionText(const ProgramIdentity& program, bool edited, bool simulation,
                               const std::string& currentSetupFile) {
    std::string caption = std::string(program.caption) + "  Ver " + program.version;
    if (edited) caption = "*" + caption;
    if (simulation) caption += "  SIMULATION";
    caption += "  ";
    if (!currentSetupFile.empty()) caption += FileTitleOf(currentSetupFile);
    return caption;
}

int NextScanIndex(int scanIndex, int bitsyncCount) {
    int next = scanIndex + 1;
    return next < bitsyncCount ? next : 0;
}

uint32_t BsLampRgb(bitsyncstate state) { return StateDisplay(state).rgb; }

FsLamp FsLampFor(const bitsyncsetupstruct& setup, const bitsyncstatusstruct& status) {
    FsLamp lamp;
    lamp.visible = setup.UsingFsp;
    lamp.rgb = status.framesynclocked ? kLampLimeRgb : kLampBlueRgb;
    return lamp;
}

bool LinkAnalysisWanted(const LinkAnalysisReasons& reasons) {
    return reasons.shownHere || (reasons.keepsFspSlots && reasons.fspOptionInstalled) || reasons.remoteShows;
}

std::string StartupCurrentSetupFile(const std::string& lastFileName) {
    if (lastFileName.empty()) return {};
    std::string stored = lastFileName;
    if (stored.front() != '/') stored = StartDirectory + "/" + stored;
    if (PathExists(stored)) return stored;
    std::string title = FileTitleOf(lastFileName);
    if (title.empty()) return {};
    std::string lookedUp = StartDirectory + "/" + title + "." + kSetupExtension;
    return PathExists(lookedUp) ? lookedUp : std::string{};
}
