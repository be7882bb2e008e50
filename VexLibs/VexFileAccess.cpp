#include "VexLibs/VexFileAccess.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileResult Problem(FileProblem problem, int error = 0)
{
    FileResult result;
    result.problem = problem;
    result.error = error;
    return result;
}

std::string KindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

FileResult NotRegular(mode_t mode)
{
    FileResult result = Problem(FileProblem::NotRegular);
    result.kind = KindOf(mode);
    return result;
}

FileResult TooLarge(unsigned long long size)
{
    FileResult result = Problem(FileProblem::TooLarge);
    result.size = size;
    return result;
}

FileResult HardLinked(unsigned long long names)
{
    FileResult result = Problem(FileProblem::HardLinked);
    result.size = names;
    return result;
}

// lstat's verdict on the path: Missing, Link, NotRegular, System, or None with info filled in.
FileResult Examine(const std::string& path, struct stat& info)
{
    if (path.empty()) return Problem(FileProblem::Missing, ENOENT);
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? Problem(FileProblem::Missing, ENOENT) : Problem(FileProblem::System, errno);
    }
    if (S_ISLNK(info.st_mode)) return Problem(FileProblem::Link);
    if (!S_ISREG(info.st_mode)) return NotRegular(info.st_mode);
    return {};
}

// The descriptor names the file that lstat saw: nothing was swapped in between.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open's error as a result: a link (ELOOP under O_NOFOLLOW) is named as such.
FileResult OpenFailure(int error)
{
    if (error == ELOOP) return Problem(FileProblem::Link);
    if (error == ENOENT) return Problem(FileProblem::Missing, ENOENT);
    return Problem(FileProblem::System, error);
}

int WriteAllAt(int fd, const std::string& bytes, off_t at)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads at most limit + 1 bytes, so that a file that grew past the bound is noticed.
int ReadBounded(int fd, std::string& bytes, std::size_t limit)
{
    bytes.clear();
    char block[65536];
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    return 0;
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside path with a name no one else uses. O_EXCL never follows a link, and the
// mode passes through the umask as for any file the program creates.
int CreateTemporary(const std::string& path, mode_t mode, std::string& temp)
{
    thread_local std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = stem;
        for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = OpenNoFollow(temp, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The folder's entry of a rename reaches the disk too.
void SyncFolder(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Errors with which a folder refuses a new entry while its files may still be writable.
bool FolderRefusesNewFiles(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// The fallback of ReplaceFile: the bytes over the file itself. A write that fails half way puts
// the old text back where the disk lets it.
FileResult RewriteInPlace(const std::string& path, const struct stat& seen, const std::string& bytes, int folderError)
{
    const int fd = OpenNoFollow(path, O_RDWR);
    if (fd < 0) {
        const FileResult failure = OpenFailure(errno);
        return failure.problem == FileProblem::System ? Problem(FileProblem::System, folderError) : failure;
    }
    FileResult result;
    struct stat info {};
    std::string old;
    if (::fstat(fd, &info) != 0) {
        result = Problem(FileProblem::System, errno);
    } else if (!S_ISREG(info.st_mode)) {
        result = NotRegular(info.st_mode);
    } else if (!SameFile(info, seen)) {
        result = Problem(FileProblem::System, EAGAIN);  // replaced since it was looked at
    } else if (info.st_nlink > 1) {
        result = HardLinked(info.st_nlink);
    } else if (const int readError = ReadBounded(fd, old, kMaxReadFileBytes); readError != 0) {
        result = Problem(FileProblem::System, readError);
    } else if (old.size() > kMaxReadFileBytes) {
        result = TooLarge(static_cast<unsigned long long>(info.st_size));
    } else if (const int writeError = WriteAllAt(fd, bytes, 0); writeError != 0) {
        if (WriteAllAt(fd, old, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0) ::fsync(fd);
        result = Problem(FileProblem::System, writeError);
    } else if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        result = Problem(FileProblem::System, errno);
    }
    ::close(fd);
    return result;
}

}  // namespace

std::string FileResult::Reason(FileUse use) const
{
    switch (problem) {
    case FileProblem::None: return "is in order";
    case FileProblem::Missing: return "does not exist";
    case FileProblem::Link: return "is a symbolic link";
    case FileProblem::NotRegular: return "is not a regular file (" + kind + ")";
    case FileProblem::TooLarge: return "is larger than 1 MiB (" + std::to_string(size) + " bytes)";
    case FileProblem::HardLinked: return "has " + std::to_string(size) + " names (hard links)";
    case FileProblem::System: break;
    }
    return std::string(use == FileUse::Read ? "cannot be read (" : "cannot be written (") + SystemErrorText(error) +
           ")";
}

std::string FileLogText(const std::string& path, const FileResult& result, FileUse use)
{
    std::string advice;
    const bool reading = use == FileUse::Read;
    switch (result.problem) {
    case FileProblem::Link:
        advice = reading ? "not read; put the file itself in its place (links are not followed)"
                         : "not written; remove the link (the program writes only files of its own)";
        break;
    case FileProblem::NotRegular:
        advice = reading ? "not read; remove it or replace it with a text file" : "not written; remove it";
        break;
    case FileProblem::TooLarge: advice = "not read; remove it or replace it with the program's own file"; break;
    case FileProblem::HardLinked:
        advice = "not written; remove this name so that the program makes a file of its own";
        break;
    default:
        if (result.error == ENOSPC || result.error == EDQUOT) {
            advice = "make room on the disk";
        } else if (result.error == EACCES || result.error == EPERM || result.error == EROFS) {
            advice = reading ? "give the program's user read access to it"
                             : "give the program's user write access to it and its folder";
        } else if (result.error == EISDIR) {
            advice = "remove or rename the folder of that name";
        } else {
            advice = "check the file and its folder";
        }
        break;
    }
    return path + " " + result.Reason(use) + ": " + advice;
}

void LogFileProblem(const std::string& path, const FileResult& result, FileUse use)
{
    if (result.Ok() || result.Missing()) return;
    LogInfo(FileLogText(path, result, use), 1);
}

FileResult ExamineFile(const std::string& path)
{
    struct stat info {};
    return Examine(path, info);
}

FileResult ReadRegularFile(const std::string& path, std::string& bytes, std::size_t limit)
{
    struct stat seen {};
    FileResult result = Examine(path, seen);
    if (!result.Ok()) return result;
    // Refused before it is opened: opening some devices already does something.
    if (static_cast<unsigned long long>(seen.st_size) > limit)
        return TooLarge(static_cast<unsigned long long>(seen.st_size));
    const int fd = OpenNoFollow(path, O_RDONLY);
    if (fd < 0) return OpenFailure(errno);
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) != 0) {
        result = Problem(FileProblem::System, errno);
    } else if (!S_ISREG(info.st_mode) || !SameFile(info, seen)) {
        result = S_ISREG(info.st_mode) ? Problem(FileProblem::Link) : NotRegular(info.st_mode);
    } else if (const int error = ReadBounded(fd, text, limit); error != 0) {
        result = Problem(FileProblem::System, error);
    } else if (text.size() > limit) {
        result = TooLarge(text.size());
    }
    ::close(fd);
    if (result.Ok()) bytes = std::move(text);
    return result;
}

FileResult ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    struct stat seen {};
    const FileResult found = Examine(path, seen);
    if (found.Folder()) return Problem(FileProblem::System, EISDIR);
    if (!found.Ok() && !found.Missing()) return found;
    const bool exists = found.Ok();

    std::string temp;
    const int fd = CreateTemporary(path, mode, temp);
    if (fd < 0) {
        const int error = errno;
        if (exists && FolderRefusesNewFiles(error)) return RewriteInPlace(path, seen, bytes, error);
        return Problem(FileProblem::System, error);
    }
    int failure = WriteWhole(fd, bytes.data(), bytes.size());
    // A file that is replaced keeps its own mode, never more than the writer allows.
    if (failure == 0 && exists && ::fchmod(fd, seen.st_mode & 07777 & mode) != 0) failure = errno;
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return Problem(FileProblem::System, failure);
    }
    SyncFolder(path);
    return {};
}

int OpenForAppend(const std::string& path, bool truncate, FileResult& result, mode_t mode)
{
    struct stat seen {};
    result = Examine(path, seen);
    if (result.Folder()) result = Problem(FileProblem::System, EISDIR);
    if (!result.Ok() && !result.Missing()) return -1;
    const bool existed = result.Ok();
    const int fd = OpenNoFollow(path, O_WRONLY | O_APPEND | O_CREAT, mode);
    if (fd < 0) {
        result = OpenFailure(errno);
        return -1;
    }
    struct stat info {};
    result = {};
    if (::fstat(fd, &info) != 0) {
        result = Problem(FileProblem::System, errno);
    } else if (!S_ISREG(info.st_mode) || (existed && !SameFile(info, seen))) {
        result = S_ISREG(info.st_mode) ? Problem(FileProblem::Link) : NotRegular(info.st_mode);
    } else if (info.st_nlink > 1) {
        result = HardLinked(info.st_nlink);
    } else if (truncate && ::ftruncate(fd, 0) != 0) {
        result = Problem(FileProblem::System, errno);
    }
    if (!result.Ok()) {
        ::close(fd);
        return -1;
    }
    // Writes to a regular file never wait; the flag was only for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int WriteWhole(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int OpenForAppendInFolder(const std::string& folder, const std::string& path, std::string& why)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        why = folder + ": " + error.message();
        return -1;
    }
    FileResult opened;
    const int fd = OpenForAppend(path, false, opened);
    if (fd < 0) {
        why = opened.problem == FileProblem::System ? path + ": " + SystemErrorText(opened.error)
                                                     : FileLogText(path, opened, FileUse::Write);
    }
    return fd;
}
