/*
 * Finds or makes a per-user folder for lock files and opens files in it, accepting only what
 * belongs to the effective user. OpenLockFile has PrepareLockFolder settle the folder first, then
 * opens the file and examines what it got. Both report a failure as an errno value plus a text
 * telling the operator what to do. No lock is taken here; the open descriptor goes to the caller.
 */
#include "VexLibs/LockFiles.h"

#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kElsewhere = "set LockDir in [System] of Config/Platform.cfg to a folder of your own";

// The mask drops the file type and keeps the permission, set-id and sticky bits: 040755 becomes
// "0755".
std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string OtherUserText(uid_t owner)
{
    return "belongs to another user (uid " + std::to_string(owner) + ")";
}

// "<path>: <why> - remove it, or <elsewhere>, and start the program again".
std::string RemoveItText(const std::string& path, const std::string& why)
{
    return path + ": " + why + " - remove it, or " + kElsewhere + ", and start the program again";
}

}  // namespace

// Trailing slashes are cut, so "/var/tmp/" gives "/var/tmp/tarn-1000" for uid 1000.
// PrepareLockFolder compares this text exactly.
std::string PrivateLockFolder()
{
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error || temporary.empty()) temporary = "/tmp";
    std::string folder = temporary.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/tarn-" + std::to_string(::geteuid());
}

// True means the folder may be used. An empty name or a folder other than the private one is
// passed on neither made nor checked.
bool PrepareLockFolder(const std::string& folder, int& errorCode, std::string& fault)
{
    errorCode = 0;
    fault.clear();
    if (folder.empty() || folder != PrivateLockFolder()) return true;
    // The temporary folder is shared and sticky: once made, nobody else can take this folder
    // away or swap it, so setting its mode by name right after is safe.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        errorCode = errno;
        fault = folder + ": " + SystemErrorText(errorCode) + " - make the temporary folder writable, or " + kElsewhere;
        return false;
    }
    // EEXIST says only that the name is taken, so what bears it is examined here. lstat reports a
    // link as itself instead of its target.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        errorCode = errno;
        fault = folder + ": " + SystemErrorText(errorCode) + " - " + kElsewhere;
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        errorCode = ELOOP;
        fault = RemoveItText(folder, "the lock folder is a symbolic link, not a folder of this user");
    } else if (!S_ISDIR(info.st_mode)) {
        errorCode = ENOTDIR;
        fault = RemoveItText(folder, "the lock folder is not a folder");
    } else if (info.st_uid != ::geteuid()) {
        errorCode = EPERM;
        fault = RemoveItText(folder, "the lock folder " + OtherUserText(info.st_uid));
    } else if ((info.st_mode & 07777) != 0700) {
        // The folder is this user's own by now, so the advice is to change its mode, not to remove
        // it. The match is exact: 0755 is refused, and so is 1700.
        errorCode = EPERM;
        fault = folder + ": the lock folder has mode " + ModeText(info.st_mode) + ", not 0700 - make it private (chmod 700 " +
                folder + "), or " + kElsewhere + ", and start the program again";
    }
    return errorCode == 0;
}

// Returns a descriptor the caller must close, or -1 with errorCode and fault set. An empty folder
// leaves the name relative to the working directory.
int OpenLockFile(const std::string& folder, const std::string& name, int& errorCode, std::string& fault)
{
    if (!PrepareLockFolder(folder, errorCode, fault)) return -1;
    const std::string path = folder.empty() ? name : folder + "/" + name;
    // Not blocking: a pipe planted in its place must not hold up the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        errorCode = errno;
        switch (errorCode) {
        // O_NOFOLLOW makes the open fail this way when the name itself is a link.
        case ELOOP:
            fault = RemoveItText(path, "a symbolic link; lock files are not opened through links");
            break;
        case EISDIR:
            fault = RemoveItText(path, "a folder, not a lock file");
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            fault = path + ": " + SystemErrorText(errorCode) + " - " + kElsewhere + ", and start the program again";
            break;
        default:
            fault = path + ": " + SystemErrorText(errorCode);
            break;
        }
        return -1;
    }
    struct stat info {};
    // Asks about the descriptor, not the path, so the answer concerns the very file that was
    // opened.
    if (::fstat(fd, &info) != 0) {
        errorCode = errno;
        fault = path + ": " + SystemErrorText(errorCode);
    } else if (!S_ISREG(info.st_mode)) {
        // A pipe that the non-blocking open let through ends here.
        errorCode = EINVAL;
        fault = RemoveItText(path, "not a regular file");
    } else if (info.st_uid != ::geteuid()) {
        errorCode = EPERM;
        fault = RemoveItText(path, OtherUserText(info.st_uid));
    } else {
        errorCode = 0;
        fault.clear();
        return fd;
    }
    ::close(fd);
    // errorCode was stored before the close, which may change errno.
    return -1;
}
