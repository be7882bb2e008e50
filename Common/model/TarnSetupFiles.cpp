// Setup files of a box's four bitsync slots and the setup log.
#include "Common/model/TarnSetupFiles.h"

#include "Common/model/BitsyncTables.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"

#include <string_view>
#include <unistd.h>

namespace {

// Makes relative file names count from StartDirectory. The current directory belongs to the whole
// process, so other threads see the change too. A failure is only logged, and the caller carries
// on in the directory it was in.
void EnterStartDirectory() {
    if (!StartDirectory.empty() && ::chdir(StartDirectory.c_str()) != 0)
        LogInfo("Cannot make " + StartDirectory + " the current directory", 0);
}

// Writes the table text of index under key; an index outside the table (a record from another
// version) has no text, so the key is left out rather than the table read out of range.
template <std::size_t N>
void WriteTableText(ProfileFileEdit& edit, const std::string& section, const char* key,
                    const std::array<const char*, N>& table, uint32_t index) {
    if (index < N) edit.WriteString(section, key, table[index]);
}

// Reads a table text under key into index; a text in no table reads as 0.
bool ReadTableIndex(const ProfileReader& file, const std::string& section, const char* key,
                    uint32_t (*indexOf)(std::string_view), uint32_t& index) {
    // The return value tells whether the key was there. When it is missing, index keeps the value
    // the caller passed in, so the setup handed in supplies the defaults.
    std::string text;
    if (!file.ReadString(section, key, text)) return false;
    index = indexOf(text);
    return true;
}

// The boolean keys of a slot section in the order they are written. BerTestingEnabled sits
// between PcmEncoderOutputDisabledAtEsNo5Db and ExtBerMode and is handled by the callers.
struct FlagKey {
    // Pairs a file key with a pointer to the member it fills, so reading and writing loop over the
    // same list and cannot disagree on a key.
    const char* key;
    bool bitsyncsetupstruct::*field;
};
// A flag added here is both loaded and saved without further code. The sequence sets the order in
// which the keys are written.
constexpr FlagKey kFlagsBeforeBer[] = {
    {"BitDecisionDetector", &bitsyncsetupstruct::BitDecisionDetector},
    {"Do90DegClkOut", &bitsyncsetupstruct::Do90DegClkOut},
    {"StartupAutoTestEnabled", &bitsyncsetupstruct::StartupAutoTestEnabled},
    {"Pattern15Bit", &bitsyncsetupstruct::Pattern15Bit},
    {"NrzlDcOutputDisabledAtSymbolUnlock", &bitsyncsetupstruct::NrzlDcOutputDisabledAtSymbolUnlock},
    {"NrzlDcOutputDisabledAtEsNo5Db", &bitsyncsetupstruct::NrzlDcOutputDisabledAtEsNo5Db},
    {"PcmEncoderOutputDisabledAtSymbolUnlock",
     &bitsyncsetupstruct::PcmEncoderOutputDisabledAtSymbolUnlock},
    {"PcmEncoderOutputDisabledAtEsNo5Db", &bitsyncsetupstruct::PcmEncoderOutputDisabledAtEsNo5Db},
};
constexpr FlagKey kFlagsAfterBer[] = {
    {"ExtBerMode", &bitsyncsetupstruct::ExtBerMode},
    {"KnownErrorMode", &bitsyncsetupstruct::KnownErrorMode},
};

std::string YesNo(bool flag) { return flag ? "YES" : "NO"; }

// Keeps the leading characters: "123456" cut to 4 gives "1234".
std::string Cut(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

}  // namespace

// Box 1, slot 2 gives "VOR Box 1Bitsync Number 2", with no blank after the box number. The text is
// the lookup key in setup files, so any change to it would hide the sections already saved. Slots
// count from 1 here, while the box array counts from 0.
std::string BitsyncSectionName(int boxIndex, int slotNumber) {
    return "VOR Box " + std::to_string(boxIndex) + "Bitsync Number " + std::to_string(slotNumber);
}

// Ends in a slash, so a file name can be appended directly.
std::string SetupFolderPath() { return StartDirectory + "/Setup/"; }

// LoadLastSetup, SaveLastSetup and SaveSetupAndLast all take the path from here, which keeps them
// on the same file.
std::string LastSetupPath() { return ConfigPath(kLastSetupFileName); }

bool SetupFileHasSection(const std::string& file, const std::string& section) {
    return ProfileReader(file).HasSection(section);
}

// For a single section. LoadBoxSetupFile uses the overload below so that its four slots share one
// reader.
bool ReadBitsyncSetup(const std::string& file, const std::string& section,
                      bitsyncsetupstruct& setup, bool& quickReact) {
    return ReadBitsyncSetup(ProfileReader(file), section, setup, quickReact);
}

// Fails only when the section is missing; a missing table key is no error. FspOptionInstalled is
// not among the keys, so it keeps the caller's value.
bool ReadBitsyncSetup(const ProfileReader& file, const std::string& section, bitsyncsetupstruct& setup,
                      bool& quickReact) {
    // Tested before anything is assigned, so on false both setup and quickReact are untouched.
    if (!file.HasSection(section)) return false;

    // Has to come before the loop bandwidth, whose text depends on the model: "0.2" is index 3 for
    // models 0 and 1 but index 1 for models 2 and 3. An unknown model text gives 0 and so selects
    // the first of these tables.
    ReadTableIndex(file, section, "Model", ModelIndexOf, setup.Model);
    ReadTableIndex(file, section, "InputSource", InputSourceIndexOf, setup.InputSource);
    ReadTableIndex(file, section, "InputCode", InputCodeIndexOf, setup.InputCode);
    ReadTableIndex(file, section, "OutputCode", OutputCodeIndexOf, setup.OutputCode);
    // The loop-bandwidth table depends on the model, the one just read when it was present.
    if (setup.Model == 0 || setup.Model == 1)
        ReadTableIndex(file, section, "LoopBandwidth", LoopBwBrioIndexOf, setup.LoopBandwidth);
    else if (setup.Model == 2 || setup.Model == 3)
        ReadTableIndex(file, section, "LoopBandwidth", LoopBwHawkIndexOf, setup.LoopBandwidth);
    file.ReadUnsigned(section, "BitRate", 10, setup.BitRate);
    for (const FlagKey& f : kFlagsBeforeBer) file.ReadYesNo(section, f.key, setup.*f.field);
    // BER testing is never switched on by loading a setup.
    setup.BerTestingEnabled = false;
    for (const FlagKey& f : kFlagsAfterBer) file.ReadYesNo(section, f.key, setup.*f.field);
    // Kept in its own variable because the flag belongs to the box entry, not to the setup record.
    file.ReadYesNo(section, "QuickReactMode", quickReact);
    file.ReadYesNo(section, "UsingFsp", setup.UsingFsp);
    file.ReadInt(section, "BitsPerFrame", setup.BitsPerFrame);
    file.ReadInt(section, "FspLen", setup.FspLen);
    file.ReadInt(section, "FspTolerance", setup.FspTolerance);
    file.ReadUnsigned(section, "FspMsw", 10, setup.FspMsw);
    file.ReadUnsigned(section, "FspLsw", 10, setup.FspLsw);
    return true;
}

// Only adds keys to the edit; the caller commits them. Keys and tables must match those in
// ReadBitsyncSetup, or a saved value would not be found again.
void WriteBitsyncSetup(ProfileFileEdit& edit, const std::string& section, const bitsyncsetupstruct& setup,
                       bool quickReact) {
    WriteTableText(edit, section, "Model", gModelText, setup.Model);
    WriteTableText(edit, section, "InputSource", gInputSourceText, setup.InputSource);
    WriteTableText(edit, section, "InputCode", gInputCodeText, setup.InputCode);
    WriteTableText(edit, section, "OutputCode", gOutputCodeText, setup.OutputCode);
    // A model above 3 has no bandwidth table, so this key is left out, just as the Model text is.
    if (setup.Model == 0 || setup.Model == 1)
        WriteTableText(edit, section, "LoopBandwidth", gLoopBwTextBrio, setup.LoopBandwidth);
    else if (setup.Model == 2 || setup.Model == 3)
        WriteTableText(edit, section, "LoopBandwidth", gLoopBwTextHawk, setup.LoopBandwidth);
    // The rates that MaxBitRateFor allows, at most 20000000, fit the signed type.
    edit.WriteInt(section, "BitRate", static_cast<int32_t>(setup.BitRate));
    for (const FlagKey& f : kFlagsBeforeBer) edit.WriteYesNo(section, f.key, setup.*f.field);
    // Saved with its current value, although ReadBitsyncSetup sets the flag to false whatever the
    // file says.
    edit.WriteYesNo(section, "BerTestingEnabled", setup.BerTestingEnabled);
    for (const FlagKey& f : kFlagsAfterBer) edit.WriteYesNo(section, f.key, setup.*f.field);
    edit.WriteYesNo(section, "QuickReactMode", quickReact);
    edit.WriteYesNo(section, "UsingFsp", setup.UsingFsp);
    edit.WriteInt(section, "BitsPerFrame", setup.BitsPerFrame);
    edit.WriteInt(section, "FspLen", setup.FspLen);
    edit.WriteInt(section, "FspTolerance", setup.FspTolerance);
    edit.WriteNumber(section, "FspMsw", 10, setup.FspMsw);
    edit.WriteNumber(section, "FspLsw", 10, setup.FspLsw);
}

// Loads all four slots or none: box and lastFileName change only after the last section has been
// read. Because the copy starts from the present box, the state, status and link analysis flag of
// each entry come through unchanged.
bool LoadBoxSetupFile(bool withLastFile, const std::string& file, std::string& lastFileName,
                      int boxIndex, BoxEntries& box) {
    EnterStartDirectory();
    // Read into a copy so that a file lacking a slot leaves the box's setup whole.
    BoxEntries loaded = box;
    // Held apart for the same reason as the copy of the box: a slot that fails later must not
    // leave a new file name beside the old setups.
    std::string lastName = lastFileName;
    const ProfileReader reader(file);
    // A refused file (a FIFO, a link, ...) has had its own log line from the reader.
    const bool refused = !reader.Found() && !reader.Result().Missing();
    // Done only on request, since SaveSetupAndLast writes this key to the last-setup file and not
    // to the named file.
    if (withLastFile) reader.ReadString(kCommonAreaSection, kLastSetupFileKey, lastName);
    for (int slot = 0; slot < 4; ++slot) {
        // The array counts slots from 0 and the section names from 1, hence the + 1.
        const std::string section = BitsyncSectionName(boxIndex, slot + 1);
        bitsyncentrystruct& e = loaded[static_cast<std::size_t>(slot)];
        if (!ReadBitsyncSetup(reader, section, e.setup, e.QuickReactMode)) {
            // The first missing section ends the load, so at most one such line is logged per
            // call. A refused file is skipped here to avoid a second line about the same cause.
            if (!refused) LogInfo("Setup file " + file + " cannot be read or has no section [" + section + "]", 0);
            return false;
        }
    }
    box = loaded;
    lastFileName = lastName;
    return true;
}

// Gets the name without loading any setup. The directory is set first because file may be a
// relative path.
bool ReadLastSetupFileName(const std::string& file, std::string& lastFileName) {
    EnterStartDirectory();
    return ReadProfileString(file, kCommonAreaSection, kLastSetupFileKey, lastFileName);
}

// One section out of four is enough for true, whereas LoadBoxSetupFile needs all four. A file with
// slot 1 alone therefore passes this test and still fails to load.
bool SetupFileHoldsBox(const std::string& file, int boxIndex) {
    for (int slot = 1; slot <= 4; ++slot) {
        if (SetupFileHasSection(file, BitsyncSectionName(boxIndex, slot))) return true;
    }
    return false;
}

// Returns true once the edit is committed. The failure text is set only when the commit fails, and
// the pointer may be null if the caller does not want it.
bool SaveBoxSetupFile(bool withLastFile, const std::string& file, const std::string& lastFileName,
                      int boxIndex, const BoxEntries& box, std::string* failure) {
    EnterStartDirectory();
    // All keys in one edit: the file holds the whole new setup or stays as it was.
    ProfileFileEdit edit(file);
    // The name goes into the same edit as the setups, so the two cannot get out of step in the
    // file.
    if (withLastFile) edit.WriteString(kCommonAreaSection, kLastSetupFileKey, lastFileName);
    for (int slot = 0; slot < 4; ++slot) {
        const bitsyncentrystruct& e = box[static_cast<std::size_t>(slot)];
        WriteBitsyncSetup(edit, BitsyncSectionName(boxIndex, slot + 1), e.setup, e.QuickReactMode);
    }
    if (edit.Commit()) return true;
    // Built from the edit's own error text, so it has to be read while the edit still exists.
    if (failure) *failure = "Could not write " + file + ": " + edit.ErrorText();
    return false;
}

// currentFile receives the name stored in the last-setup file, not the path of that file. On
// failure it and the box stay as they were.
bool LoadLastSetup(int boxIndex, BoxEntries& box, std::string& currentFile) {
    return LoadBoxSetupFile(true, LastSetupPath(), currentFile, boxIndex, box);
}

// Stores the name of the current file along with the setups, which is what LoadLastSetup hands
// back. The caller learns of a failure through the bool alone, without a reason text.
bool SaveLastSetup(int boxIndex, const BoxEntries& box, const std::string& currentFile) {
    return SaveBoxSetupFile(true, LastSetupPath(), currentFile, boxIndex, box);
}

// Writes the same setups twice, first to the named file and then to the last-setup file, and
// reports one result for both.
SetupSaveResult SaveSetupAndLast(const std::string& currentFile, int boxIndex, const BoxEntries& box,
                                 std::string* failure) {
    EnterStartDirectory();
    // Leaves before either file is written, so a protected file also means that the last-setup
    // file keeps its earlier contents. The failure text is not set in this case; the result itself
    // gives the reason.
    if (IsFileWriteProtected(currentFile)) return SetupSaveResult::WriteProtected;
    // The empty name is not used, because the first argument turns off writing that key.
    const bool fileOk = SaveBoxSetupFile(false, currentFile, std::string(), boxIndex, box, failure);
    // The last-setup file keeps the setups even when the named file refused them.
    std::string lastFailure;
    // Its error goes to a separate string so that it cannot overwrite the reason why the named
    // file failed.
    const bool lastOk = SaveBoxSetupFile(true, LastSetupPath(), currentFile, boxIndex, box, &lastFailure);
    // If both writes fail, the caller sees the text for the named file; the other text is passed
    // on only when that file was written.
    if (fileOk && !lastOk && failure) *failure = lastFailure;
    return fileOk && lastOk ? SetupSaveResult::Saved : SetupSaveResult::WriteFailed;
}

// Writes one log line per field. The model appears as its table text, or "ERROR" when its number
// is outside the table. The frame sync pattern fields and BitsPerFrame are not logged.
void LogBitsyncSetup(const bitsyncsetupstruct& s) {
    LogInfo("The Setup Data Used is as follow:", 0);
    LogInfo("Model                             " + TableDisplay(gModelText, s.Model).text, 0);
    // This and the next three lines log the index, not the table text, so a reader has to look the
    // number up: OutputCode 3 stands for BIOL. Valid indexes have at most two digits, well within
    // the width of 4.
    LogInfo("InputSource                       " + Cut(std::to_string(s.InputSource), 4), 0);
    LogInfo("InputCode                         " + Cut(std::to_string(s.InputCode), 4), 0);
    LogInfo("OutputCode                        " + Cut(std::to_string(s.OutputCode), 4), 0);
    LogInfo("LoopBandwidth                     " + Cut(std::to_string(s.LoopBandwidth), 4), 0);
    // A 32-bit number has at most 10 digits, so the width of 14 cuts nothing.
    LogInfo("BitRate                           " + Cut(std::to_string(s.BitRate), 14), 0);
    LogInfo("BitDecisionDetector (k^2 or I&D)  " + YesNo(s.BitDecisionDetector), 0);
    LogInfo("Do90DegClkOut  " + YesNo(s.Do90DegClkOut), 0);
    LogInfo("StartupAutoTestEnabled  " + YesNo(s.StartupAutoTestEnabled), 0);
    LogInfo("Pattern15Bit  " + YesNo(s.Pattern15Bit), 0);
    LogInfo("NrzlDcOutputDisabledAtSymbolUnlock  " + YesNo(s.NrzlDcOutputDisabledAtSymbolUnlock), 0);
    LogInfo("NrzlDcOutputDisabledAtEsNo5Db  " + YesNo(s.NrzlDcOutputDisabledAtEsNo5Db), 0);
    LogInfo("PcmEncoderOutputDisabledAtSymbolUnlock  " + YesNo(s.PcmEncoderOutputDisabledAtSymbolUnlock), 0);
    LogInfo("PcmEncoderOutputDisabledAtEsNo5Db  " + YesNo(s.PcmEncoderOutputDisabledAtEsNo5Db), 0);
    LogInfo("BerTestingEnabled  " + YesNo(s.BerTestingEnabled), 0);
    LogInfo("ExtBerMode  " + YesNo(s.ExtBerMode), 0);
    LogInfo("KnownErrorMode  " + YesNo(s.KnownErrorMode), 0);
}
