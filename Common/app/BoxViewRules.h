#pragma once
// The display rules of a main window around a box, without the window: the caption, the
// status scan order, the lock-state lamps, why a slot's link analysis is read and which setup
// file is current after start-up.
#include "Common/app/ProgramIdentity.h"
#include "Common/model/BitsyncRecords.h"

#include <cstdint>
#include <string>

// caption + "  Ver " + version, "*" in front when edited, "  SIMULATION" in simulation, then two
// blanks and the title of the current setup file (nothing when none).
std::string ProgramCaptionText(const ProgramIdentity& program, bool edited, bool simulation,
                               const std::string& currentSetupFile);

// The slot polled after scanIndex: the next one, back to 0 when not below the bitsync count.
int NextScanIndex(int scanIndex, int bitsyncCount);

// B/S lamp: the colour of the slot's state (0xRRGGBB); red for a state outside the table.
uint32_t BsLampRgb(bitsyncstate state);

// F/S lamp: shown only in FSP mode; lime when frame sync is locked, blue otherwise.
struct FsLamp {
    bool visible = false;
    uint32_t rgb = 0;
};
FsLamp FsLampFor(const bitsyncsetupstruct& setup, const bitsyncstatusstruct& status);
inline constexpr uint32_t kLampLimeRgb = 0x00FF00;
inline constexpr uint32_t kLampBlueRgb = 0x0000FF;

// The stale look: what a host that stopped sending last said (the remote), or a card that
// stopped answering last said (the host), is no measurement of now. Its lamps are drawn violet,
// a colour no state has (never the last green), and its values in a grey that stands apart from
// the user's background and data colours (Windows colour values 0x00BBGGRR).
inline constexpr uint32_t kStaleLampRgb = 0xA060C0;
uint32_t StaleDataColor(uint32_t background, uint32_t data);

// Why the full link analysis of a slot is read; the box's poll reads it while the slot's
// link-analysis wanted flag is set. Each reason is kept by whoever holds it, so that one
// party's clear never takes away another's reason.
struct LinkAnalysisReasons {
    bool shownHere = false;           // this window's extended functions show the slot
    bool keepsFspSlots = false;       // this window keeps reading the slots with the FSP option (host)
    bool fspOptionInstalled = false;  // the slot's card has the FSP option
    bool remoteShows = false;         // a remote's last command asked for the slot (host)
};
// The slot's link-analysis wanted flag.
bool LinkAnalysisWanted(const LinkAnalysisReasons& reasons);

// The setup file that is current after start-up, given the last-file entry of "LastSetup.last":
// the stored path when that file exists (relative names are taken from StartDirectory), else
// StartDirectory + "/" + its file title + ".TARNB" when that exists, else none ("").
std::string StartupCurrentSetupFile(const std::string& lastFileName);
