#pragma once
// Setup files: the setups of a box's four bitsync slots stored as profile sections, one section
// per slot ("VOR Box 0Bitsync Number 1" .. "VOR Box 0Bitsync Number 4" for box 0), plus the
// "Common Area" of "LastSetup.last" that names the setup file that was current. Also the setup
// log, the block of error-log lines recording which setup was sent to a card.
#include "Common/model/BitsyncRecords.h"

#include "VexLibs/VexBorFilesUnit.h"

#include <array>
#include <string>

using BoxEntries = std::array<bitsyncentrystruct, 4>;

inline constexpr const char* kSetupExtension = "TARNB";
inline constexpr const char* kLastSetupFileName = "LastSetup.last";
inline constexpr const char* kDefaultSetupFileName = "DefaultSetup.TARNB";
inline constexpr const char* kCommonAreaSection = "Common Area";
inline constexpr const char* kLastSetupFileKey = "Last Setup File";

// "VOR Box " + boxIndex + "Bitsync Number " + slotNumber (slotNumber 1..4).
std::string BitsyncSectionName(int boxIndex, int slotNumber);
std::string SetupFolderPath();  // StartDirectory + "/Setup/"
std::string LastSetupPath();    // StartDirectory + "/Config/LastSetup.last"

// Reads one slot section into setup and quickReact. Missing keys and numbers that do not convert
// leave their fields as they were; texts in no table read as index 0; BerTestingEnabled is
// always cleared. Returns false (changing nothing) when the file cannot be read or holds no
// such section.
bool ReadBitsyncSetup(const std::string& file, const std::string& section,
                      bitsyncsetupstruct& setup, bool& quickReact);
// The same from a file read once (a reader of several sections).
bool ReadBitsyncSetup(const ProfileReader& file, const std::string& section, bitsyncsetupstruct& setup,
                      bool& quickReact);
// Writes one slot section into an edit of a setup file (ProfileFileEdit::Commit puts it on disk).
void WriteBitsyncSetup(ProfileFileEdit& edit, const std::string& section, const bitsyncsetupstruct& setup,
                       bool quickReact);

// True when the file can be read and holds the section (section names compare without case).
bool SetupFileHasSection(const std::string& file, const std::string& section);

// Makes StartDirectory current, then reads the four slot sections of boxIndex (and, when
// withLastFile, "Common Area"/"Last Setup File" into lastFileName, left unchanged when absent).
// All or nothing: when the file cannot be read or lacks one of the four sections, the entries
// and lastFileName stay as they were and the result is false.
bool LoadBoxSetupFile(bool withLastFile, const std::string& file, std::string& lastFileName,
                      int boxIndex, BoxEntries& box);
// The last-file entry ("Common Area"/"Last Setup File") of a last-setup file on its own,
// whatever slot sections the file holds (a remote's file holds those of the host positions that
// were on view). Makes StartDirectory current first; false, lastFileName unchanged, when the
// file or the entry is missing.
bool ReadLastSetupFileName(const std::string& file, std::string& lastFileName);
// True when the file holds at least one of the four slot sections of boxIndex.
bool SetupFileHoldsBox(const std::string& file, int boxIndex);

// Makes StartDirectory current, then writes (when withLastFile) the last-file entry and the four
// slot sections, whatever the number of installed bitsyncs. Values are replaced in place, so
// several boxes can share one file. The file takes all of them or stays as it was: false (and
// a log line, whose text goes to failure when given) when it could not be written.
bool SaveBoxSetupFile(bool withLastFile, const std::string& file, const std::string& lastFileName,
                      int boxIndex, const BoxEntries& box, std::string* failure = nullptr);

// "LastSetup.last" in the configuration folder: the box's last state and the current setup file.
bool LoadLastSetup(int boxIndex, BoxEntries& box, std::string& currentFile);
bool SaveLastSetup(int boxIndex, const BoxEntries& box, const std::string& currentFile);

// The body of the save command without its window: refuses (WriteProtected, nothing written)
// when the current file is write-protected; otherwise writes the current file without the
// last-file entry and then "LastSetup.last" naming it.
enum class SetupSaveResult { Saved, WriteProtected, WriteFailed };
SetupSaveResult SaveSetupAndLast(const std::string& currentFile, int boxIndex, const BoxEntries& box,
                                 std::string* failure = nullptr);

// Logs the setup block (code 0), one line per field as the operator reads it in the log.
void LogBitsyncSetup(const bitsyncsetupstruct& setup);
