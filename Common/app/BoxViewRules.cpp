/*
 * Turns plain values such as setup flags, lock states and file names into what a main window
 * shows. The functions share no state and do not call one another, apart from the colour distance
 * that the stale grey needs. Start-up file lookup also depends on StartDirectory and on which
 * files exist at that moment.
 */
#include "Common/app/BoxViewRules.h"

#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"

#include <algorithm>
#include <cstdlib>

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
    // With a count of 4, slot 2 gives 3 and slot 3 gives 0. A count of 0 gives 0 too, so the
    // result names a real slot only when there is at least one.
    int next = scanIndex + 1;
    return next < bitsyncCount ? next : 0;
}

uint32_t BsLampRgb(bitsyncstate state) { return StateDisplay(state).rgb; }

namespace {
// Distance of two colours, the largest difference of their three channels.
int ColorDistance(uint32_t a, uint32_t b) {
    int distance = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Both channels become signed before the subtraction, because unsigned values would wrap
        // when b's channel is the larger.
        const int channel = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        distance = std::max(distance, channel);
    }
    return distance;
}
}  // namespace

uint32_t StaleDataColor(uint32_t background, uint32_t data) {
    // Mid grey first; a lighter or a darker grey where the user's colours come close to it.
    for (const uint32_t grey : {0x808080u, 0xC0C0C0u, 0x404040u}) {
        // On a 0x909090 background mid grey is only 0x10 away and is passed over; 0xC0C0C0 is
        // exactly 0x30 away and is taken if the data colour allows it.
        if (ColorDistance(grey, background) >= 0x30 && ColorDistance(grey, data) >= 0x30) return grey;
    }
    // Reached when the two colours block all three greys, for example background 0xA0A0A0 (0x20
    // from the first two) with data 0x404040.
    return 0x808080;
}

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
    // The stored path is gone, so only its title is kept and looked for in StartDirectory.
    std::string title = FileTitleOf(lastFileName);
    if (title.empty()) return {};
    std::string lookedUp = StartDirectory + "/" + title + "." + kSetupExtension;
    return PathExists(lookedUp) ? lookedUp : std::string{};
}
