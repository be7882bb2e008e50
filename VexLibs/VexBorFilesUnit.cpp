/*
 * Reads and writes single settings in profile files, with ProfileText doing the work on the text.
 * ProfileReader reads a file once and answers lookups from that copy, changing the caller's
 * variable only when a usable value is found. ProfileFileEdit loads a file, collects changes in
 * memory and replaces the file in Commit; its first error blocks the later writes and makes Commit
 * fail. The free functions wrap one reader or one edit for a single value. The last two work on
 * paths: a write-protection test and a file title.
 */
#include "VexLibs/VexBorFilesUnit.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTextUnit.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest value that ReadString hands out; the rest is cut off.
constexpr size_t kReadBufferChars = 1023;

// A radix other than 2, 8 or 16 gives decimal text. A double holds every uint32_t exactly, so no
// digit is lost on the way.
std::string NumberText(int radix, uint32_t value)
{
    switch (radix) {
    case 2:
        return BinaryText(value, 32);
    case 8:
        return OctalText(value, 11, false);
    case 16:
        return HexText(value, 8, false);
    default:
        return FixedPointText(16, 0, static_cast<double>(value));
    }
}

}  // namespace

// When the read fails, text_ stays empty and one line is logged here; the lookups then return
// false without logging again.
ProfileReader::ProfileReader(const std::string& file)
{
    std::string bytes;
    result_ = ReadRegularFile(file, bytes);
    if (result_.Ok()) {
        text_.emplace(std::move(bytes));
    } else {
        LogFileProblem(file, result_, FileUse::Read);
    }
}

// Callers can preload out with their default, since it is left alone on each path that returns
// false.
bool ProfileReader::ReadString(const std::string& section, const std::string& key, std::string& out) const
{
    std::string value;
    if (!text_ || !text_->Find(section, key, value)) {
        return false;
    }
    if (value.size() > kReadBufferChars) {
        value.resize(kReadBufferChars);
    }
    // The platform read cannot tell this value from a missing key.
    if (value == kProfileMissing) {
        return false;
    }
    out = value;
    return true;
}

bool ProfileReader::ReadInt(const std::string& section, const std::string& key, int32_t& out) const
{
    std::string text;
    if (!ReadString(section, key, text)) {
        return false;
    }
    bool ok = false;
    // Parsed into a local first, so text that is no number leaves out as it was.
    const int32_t value = TextToSigned(text, 10, ok);
    if (!ok) {
        return false;
    }
    out = value;
    return true;
}

bool ProfileReader::ReadUnsigned(const std::string& section, const std::string& key, int radix, uint32_t& out) const
{
    std::string text;
    if (!ReadString(section, key, text)) {
        return false;
    }
    bool ok = false;
    const uint32_t value = TextToUnsigned(text, radix, ok);
    if (!ok) {
        return false;
    }
    out = value;
    return true;
}

bool ProfileReader::ReadYesNo(const std::string& section, const std::string& key, bool& out) const
{
    std::string text;
    if (!ReadString(section, key, text)) {
        return false;
    }
    // The comparison is exact: "yes" or "1" sets false, whereas a missing key changes nothing.
    out = (text == "YES");
    return true;
}

bool ProfileReader::HasSection(const std::string& section) const
{
    return text_ && text_->HasSection(section);
}

// Reads and parses the file on each call; for several keys, one ProfileReader does that work once.
std::string PlatformReadProfile(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& defaultText)
{
    std::string value;
    return ProfileReader(file).ReadString(section, key, value) ? value : defaultText;
}

bool PlatformWriteProfile(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& value)
{
    ProfileFileEdit edit(file);
    edit.WriteString(section, key, value);
    return edit.Commit();
}

// Ends either with loaded_ set or with an error recorded, after which WriteString does nothing and
// Commit only logs. With fresh, the old entries are not taken over, but an existing file must
// still pass the write checks below.
ProfileFileEdit::ProfileFileEdit(std::string file, bool fresh) : file_(std::move(file))
{
    const FileResult read = ReadRegularFile(file_, original_);
    if (read.Missing()) {
        loaded_ = true;  // a new file
        return;
    }
    // A rewrite of the whole file does not need the old text: only a file that is too large to
    // edit may still be replaced by the fresh one.
    if (!read.Ok() && !(fresh && read.problem == FileProblem::TooLarge)) {
        Refuse(read);
        return;
    }
    if (::access(file_.c_str(), W_OK) != 0) {
        Fail(errno);  // EACCES, or EROFS on a read-only file system
        return;
    }
    // access lets a privileged process through even when the file has no write bits, so the mode
    // is looked at as well. No failed call supplies an errno here, hence the fixed EACCES.
    if (IsFileWriteProtected(file_)) {
        Fail(EACCES);
        return;
    }
    if (!fresh) text_ = ProfileText(original_);
    loaded_ = true;
}

void ProfileFileEdit::Fail(int errorNumber)
{
    Fail(SystemErrorText(errorNumber));
}

// The first failure is kept and later ones are dropped, so the log line names the original cause.
void ProfileFileEdit::Fail(const std::string& text)
{
    if (error_.empty()) error_ = text;
}

// System errors and folders become plain errno texts. Other refusals also keep their FileResult,
// from which Commit builds its log line.
void ProfileFileEdit::Refuse(const FileResult& result)
{
    if (result.problem == FileProblem::System || result.Folder()) {
        Fail(result.Folder() ? EISDIR : result.error);
        return;
    }
    if (!error_.empty()) return;
    refusal_ = result;
    error_ = "it " + result.Reason(FileUse::Write);
}

// The checks stand here because ProfileText::Set makes none. One entry that fails them spoils the
// whole edit: later writes are ignored and Commit leaves the file as it was, so a partly applied
// set of values is not written.
void ProfileFileEdit::WriteString(const std::string& section, const std::string& key, const std::string& text)
{
    if (!error_.empty()) return;
    if (!ProfileText::ValidSectionName(section) || !ProfileText::ValidKeyName(key) ||
        !ProfileText::ValidValue(text)) {
        Fail("a name or value that does not fit a line");
        return;
    }
    text_.Set(section, key, text);
}

void ProfileFileEdit::WriteInt(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, FixedPointText(16, 0, static_cast<double>(value)));
}

void ProfileFileEdit::WriteNumber(const std::string& section, const std::string& key, int radix, uint32_t value)
{
    WriteString(section, key, NumberText(radix, value));
}

void ProfileFileEdit::WriteYesNo(const std::string& section, const std::string& key, bool flag)
{
    WriteString(section, key, YesNoText(flag));
}

// Writes all collected changes in one replacement. A recorded error is not cleared, so after a
// failure further calls on the same object fail too.
bool ProfileFileEdit::Commit()
{
    if (error_.empty() && loaded_) {
        // An empty original does not count as unchanged, so a missing or empty file still goes on
        // to ReplaceFile even when there is nothing to put in it.
        if (text_.Bytes() == original_ && !original_.empty()) {
            return true;  // the file holds exactly this already
        }
        const FileResult written = ReplaceFile(file_, text_.Bytes());
        if (written.Ok()) {
            // The written text becomes the new reference, so another Commit without changes in
            // between returns early.
            original_ = text_.Bytes();
            return true;
        }
        Refuse(written);
    }
    if (!refusal_.Ok()) {
        LogInfo(FileLogText(file_, refusal_, FileUse::Write), 1);
    } else {
        LogInfo("Could not write " + file_ + ": " + error_, 0);
    }
    return false;
}

bool ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                       std::string& out)
{
    return ProfileReader(file).ReadString(section, key, out);
}

bool ReadProfileInt(const std::string& file, const std::string& section, const std::string& key, int32_t& out)
{
    return ProfileReader(file).ReadInt(section, key, out);
}

bool ReadProfileUnsigned(const std::string& file, const std::string& section, const std::string& key, int radix,
                         uint32_t& out)
{
    return ProfileReader(file).ReadUnsigned(section, key, radix, out);
}

bool ReadProfileYesNo(const std::string& file, const std::string& section, const std::string& key, bool& out)
{
    return ProfileReader(file).ReadYesNo(section, key, out);
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& text)
{
    return PlatformWriteProfile(file, section, key, text);
}

// Like its siblings, this loads and commits the file for one value. For several values, a single
// ProfileFileEdit avoids the repeated work and writes them together.
bool WriteProfileInt(const std::string& file, const std::string& section, const std::string& key, int32_t value)
{
    ProfileFileEdit edit(file);
    edit.WriteInt(section, key, value);
    return edit.Commit();
}

bool WriteProfileNumber(const std::string& file, const std::string& section, const std::string& key, int radix,
                        uint32_t value)
{
    ProfileFileEdit edit(file);
    edit.WriteNumber(section, key, radix, value);
    return edit.Commit();
}

bool WriteProfileYesNo(const std::string& file, const std::string& section, const std::string& key, bool flag)
{
    ProfileFileEdit edit(file);
    edit.WriteYesNo(section, key, flag);
    return edit.Commit();
}

bool IsFileWriteProtected(const std::string& path)
{
    struct stat info {};
    // A path that stat cannot examine, such as a missing file, counts as not protected.
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    // A file nobody may write counts as read-only even for a process that could override it.
    return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Gives the bare name without folder or extensions: " /logs/unit.a.txt " is trimmed, cut after the
// last separator to "unit.a.txt" and then at its first dot to "unit". A name that starts with a
// dot gives an empty title.
std::string FileTitleOf(const std::string& path)
{
    // Only the first 259 characters of a longer path are looked at.
    std::string text = path.size() >= 260 ? path.substr(0, 259) : path;
    const std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    const std::string::size_type separator = text.find_last_of("/\\:");
    if (separator != std::string::npos) {
        text = text.substr(separator + 1);
    }
    const std::string::size_type dot = text.find('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}
