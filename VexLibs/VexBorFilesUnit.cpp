#include "VexLibs/VexBorFilesUnit.h"

#include "VexLibs/ProfileText.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNumberUnit.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTextUnit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBufferChars = 1023;

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        bytes.append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a write replaces: a symbolic link is followed so the link itself stays. A link that
// cannot be followed (a loop, a missing folder) yields an empty path and the error in failure.
std::string WriteTarget(const std::string& path, int& failure)
{
    failure = 0;
    char resolved[PATH_MAX];
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    if (errno != ENOENT) {
        failure = errno;
        return {};
    }
    // A link to a file that does not exist yet: the file is created where the link points.
    const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
    if (n <= 0) {
        failure = errno != 0 ? errno : EINVAL;
        return {};
    }
    resolved[n] = '\0';
    const std::string linked(resolved);
    if (linked.front() == '/') {
        return linked;
    }
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? linked : path.substr(0, slash + 1) + linked;
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Writes the new text beside the file, flushes it and renames it over the file, so the file is
// always either the old or the new text. On failure returns the errno value, else 0.
int ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::string temp = FolderOf(path) + "/.profile.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int failure = 0;
    if (!WriteAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temp.c_str());
    }
    return failure;
}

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

std::string PlatformReadProfile(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& defaultText)
{
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
        return defaultText;
    }
    std::string value;
    if (!ProfileText(std::move(bytes)).Find(section, key, value)) {
        return defaultText;
    }
    if (value.size() > kReadBufferChars) {
        value.resize(kReadBufferChars);
    }
    return value;
}

bool PlatformWriteProfile(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& value)
{
    ProfileFileEdit edit(file);
    edit.WriteString(section, key, value);
    return edit.Commit();
}

ProfileFileEdit::ProfileFileEdit(std::string file, bool fresh) : file_(std::move(file))
{
    int failure = 0;
    target_ = WriteTarget(file_, failure);
    if (failure != 0) {
        Fail(failure);
        return;
    }
    struct stat info {};
    if (::stat(target_.c_str(), &info) != 0) {
        if (errno != ENOENT) Fail(errno);
        loaded_ = true;  // a new file
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(EISDIR);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        Fail("not a plain file");
        return;
    }
    if (::access(target_.c_str(), W_OK) != 0) {
        Fail(errno);  // EACCES, or EROFS on a read-only file system
        return;
    }
    if (IsFileWriteProtected(target_)) {
        Fail(EACCES);
        return;
    }
    mode_ = info.st_mode & 07777;
    if (!ReadWholeFile(target_, original_)) {
        Fail(errno);
        return;
    }
    if (!fresh) text_ = original_;
    loaded_ = true;
}

void ProfileFileEdit::Fail(int errorNumber)
{
    Fail(SystemErrorText(errorNumber));
}

void ProfileFileEdit::Fail(const std::string& text)
{
    if (error_.empty()) error_ = text;
}

void ProfileFileEdit::WriteString(const std::string& section, const std::string& key, const std::string& text)
{
    if (!error_.empty()) return;
    if (!ProfileText::ValidSectionName(section) || !ProfileText::ValidKeyName(key) ||
        !ProfileText::ValidValue(text)) {
        Fail("a name or value that does not fit a line");
        return;
    }
    ProfileText edited(std::move(text_));
    edited.Set(section, key, text);
    text_ = edited.Bytes();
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

bool ProfileFileEdit::Commit()
{
    if (error_.empty() && loaded_) {
        if (text_ == original_ && !original_.empty()) {
            return true;  // the file holds exactly this already
        }
        const int failure = ReplaceFile(target_, text_, static_cast<mode_t>(mode_));
        if (failure == 0) {
            original_ = text_;
            return true;
        }
        Fail(failure);
    }
    LogInfo("Could not write " + file_ + ": " + error_, 0);
    return false;
}

bool ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                       std::string& out)
{
    const std::string value = PlatformReadProfile(file, section, key, kProfileMissing);
    if (value == kProfileMissing) {
        return false;
    }
    out = value;
    return true;
}

bool ReadProfileInt(const std::string& file, const std::string& section, const std::string& key, int32_t& out)
{
    std::string text;
    if (!ReadProfileString(file, section, key, text)) {
        return false;
    }
    bool ok = false;
    const int32_t value = TextToSigned(text, 10, ok);
    if (!ok) {
        return false;
    }
    out = value;
    return true;
}

bool ReadProfileUnsigned(const std::string& file, const std::string& section, const std::string& key, int radix,
                         uint32_t& out)
{
    std::string text;
    if (!ReadProfileString(file, section, key, text)) {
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

bool ReadProfileYesNo(const std::string& file, const std::string& section, const std::string& key, bool& out)
{
    std::string text;
    if (!ReadProfileString(file, section, key, text)) {
        return false;
    }
    out = (text == "YES");
    return true;
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& text)
{
    return PlatformWriteProfile(file, section, key, text);
}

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
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    // A file nobody may write counts as read-only even for a process that could override it.
    return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string FileTitleOf(const std::string& path)
{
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
