#pragma once
// Profile files: "[Section]" headings followed by "key=value" lines. Every call opens,
// reads or updates and closes the file itself. Reads accept LF and CR LF; writes use CR LF.
// Files are opened as VexFileAccess.h says: a link, a FIFO, a directory, a device or a file of
// more than 1 MiB in a profile's place is neither read nor written, with one log line.
#include "VexLibs/ProfileText.h"
#include "VexLibs/VexFileAccess.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kProfileMissing = "BOGUS SECTION or KEY";

// The platform pair: case-blind section and key names, trimmed value, one pair of quotes removed,
// first match wins; a missing file/section/key yields defaultText. Values are cut to 1023 chars.
std::string PlatformReadProfile(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& defaultText);
// Replaces the key's value in place, appends the key at the end of its section, or appends the
// section at the end of the file; creates the file when missing (its folder must exist).
bool PlatformWriteProfile(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value);

// A profile file read once, for a reader of several keys: the reads below find keys the way the
// single-key reads do. A file that is missing reads as empty; one that is refused (see above)
// reads as empty too, and its log line is written once, here.
class ProfileReader {
public:
    explicit ProfileReader(const std::string& file);

    // The file was there and was read.
    bool Found() const { return text_.has_value(); }
    const FileResult& Result() const { return result_; }

    // Return true when found (and converted); on false the output is left untouched.
    bool ReadString(const std::string& section, const std::string& key, std::string& out) const;
    bool ReadInt(const std::string& section, const std::string& key, int32_t& out) const;
    bool ReadUnsigned(const std::string& section, const std::string& key, int radix, uint32_t& out) const;
    bool ReadYesNo(const std::string& section, const std::string& key, bool& out) const;
    // True when the file holds a section of that name (names compare without case).
    bool HasSection(const std::string& section) const;

private:
    FileResult result_;
    std::optional<ProfileText> text_;
};

// Several writes to one profile file that reach the disk together. The new text is written
// beside the file, flushed and renamed over it, so the file holds either all of the writes or,
// when anything fails, stays exactly as it was: a crash, a full disk or a refused folder never
// leaves half a file. Where the folder refuses new files but the file itself may be written, the
// file is rewritten in place. A symbolic link, a file that is not a plain file or one with other
// names (hard links) in the file's place is refused and left alone, as is what a link names.
class ProfileFileEdit {
public:
    // fresh: the writes make up the whole new file (the writers that keep a ".BAK" copy and
    // write every key anew); else they edit the file as it is.
    explicit ProfileFileEdit(std::string file, bool fresh = false);

    // The same texts as the single-key writers; a name or value that would break the line
    // structure fails the edit.
    void WriteString(const std::string& section, const std::string& key, const std::string& text);
    void WriteInt(const std::string& section, const std::string& key, int32_t value);
    void WriteNumber(const std::string& section, const std::string& key, int radix, uint32_t value);
    void WriteYesNo(const std::string& section, const std::string& key, bool flag);

    // Puts the new text in place; false when it could not, and then nothing changed on disk and
    // the log has the line "Could not write " + file + ": " + the reason, with code 0 (for a
    // refused file, FileLogText's line with code 1).
    bool Commit();
    // Why the edit failed, as the system says it ("Read-only file system", ...), or why the file
    // was refused ("it is a symbolic link").
    const std::string& ErrorText() const { return error_; }
    const std::string& File() const { return file_; }

private:
    void Fail(int errorNumber);
    void Fail(const std::string& text);
    void Refuse(const FileResult& result);

    std::string file_;
    FileResult refusal_;
    std::string original_;
    ProfileText text_{std::string()};
    bool loaded_ = false;
    std::string error_;
};

// Reads return true when found (and converted); on false the output is left untouched. Each
// reads the file anew; a reader of several keys takes a ProfileReader.
bool ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                       std::string& out);
bool ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                    int32_t& out);
bool ReadProfileUnsigned(const std::string& file, const std::string& section, const std::string& key,
                         int radix, uint32_t& out);
bool ReadProfileYesNo(const std::string& file, const std::string& section, const std::string& key,
                      bool& out);

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& text);
bool WriteProfileInt(const std::string& file, const std::string& section, const std::string& key,
                     int32_t value);
bool WriteProfileNumber(const std::string& file, const std::string& section, const std::string& key,
                        int radix, uint32_t value);
bool WriteProfileYesNo(const std::string& file, const std::string& section, const std::string& key,
                       bool flag);

// True when an existing file may not be overwritten by this process.
bool IsFileWriteProtected(const std::string& path);
// The file's name without folder and without anything from its first ".".
std::string FileTitleOf(const std::string& path);
