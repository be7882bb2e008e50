#include "VexLibs/VexBorFilesUnit.h"

#include "VexLibs/ProfileText.h"
#include "VexLibs/VexNumberUnit.h"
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

// The file a write replaces: a symbolic link is followed so the link itself stays.
std::string WriteTarget(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Writes the new text beside the file and renames it over, so the file is always either the
// old or the new text. Falls back to rewriting in place when the folder refuses a new file.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::string temp = FolderOf(path) + "/.profile.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (direct < 0) {
            return false;
        }
        const bool written = WriteAll(direct, bytes);
        return (::close(direct) == 0) && written;
    }
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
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
    if (!ProfileText::ValidSectionName(section) || !ProfileText::ValidKeyName(key) ||
        !ProfileText::ValidValue(value)) {
        return false;
    }
    const std::string target = WriteTarget(file);
    std::string bytes;
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || IsFileWriteProtected(target) || !ReadWholeFile(target, bytes)) {
            return false;
        }
        mode = info.st_mode & 07777;
    }
    ProfileText text(bytes);
    text.Set(section, key, value);
    if (text.Bytes() == bytes && !bytes.empty()) {
        return true;  // the value is already stored exactly so
    }
    return ReplaceFile(target, text.Bytes(), mode);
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
    return PlatformWriteProfile(file, section, key, FixedPointText(16, 0, static_cast<double>(value)));
}

bool WriteProfileNumber(const std::string& file, const std::string& section, const std::string& key, int radix,
                        uint32_t value)
{
    return PlatformWriteProfile(file, section, key, NumberText(radix, value));
}

bool WriteProfileYesNo(const std::string& file, const std::string& section, const std::string& key, bool flag)
{
    return PlatformWriteProfile(file, section, key, YesNoText(flag));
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
