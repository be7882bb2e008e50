#pragma once
// How the programs open their own files, decided once for every reader and writer.
//
// Reading (profiles, setup files, the debug options, the host list, the COM settings): the file
// must be a regular file of at most kMaxReadFileBytes; it is opened without following a
// symbolic link and without waiting (a FIFO or a device in its place is refused before it is
// opened, so nothing can make a start hang or fill the memory).
//
// Writing: a file that is replaced whole is written beside its place under a temporary name,
// flushed to the disk and renamed over the old one, so it holds the old text or the new one and
// never anything a planted link names. A log or a recording that stays open is created or
// truncated without following a link, and only when it is a regular file with no other name.
// New files get mode 0644 (0600 for keys), less the process's umask; a rewritten file keeps its
// own mode, never more than 0644.
//
// A refused file is left exactly as it was. FileLogText gives the one log line for it: the
// path, the reason and what the operator does about it.
#include <cstddef>
#include <string>
#include <sys/types.h>

inline constexpr std::size_t kMaxReadFileBytes = 1024 * 1024;
inline constexpr mode_t kPlainFileMode = 0644;
inline constexpr mode_t kKeyFileMode = 0600;

enum class FileProblem {
    None,
    Missing,     // no such file (not a refusal: the readers then keep their defaults)
    Link,        // a symbolic link in the file's place
    NotRegular,  // a FIFO, a directory, a device or a socket
    TooLarge,    // more than the bound a reader takes
    HardLinked,  // a file with other names, which a write in place would change too
    System,      // the system refused (permissions, a full disk, ...): see error
};

enum class FileUse { Read, Write };

struct FileResult {
    FileProblem problem = FileProblem::None;
    int error = 0;                // errno for System
    std::string kind;             // NotRegular: "a FIFO", "a directory", ...
    unsigned long long size = 0;  // TooLarge: the file's size; HardLinked: its number of names

    bool Ok() const { return problem == FileProblem::None; }
    bool Missing() const { return problem == FileProblem::Missing; }
    // A folder in the file's place: for a writer the system's plain refusal ("Is a directory").
    bool Folder() const { return problem == FileProblem::NotRegular && kind == "a directory"; }
    // Why, in the words of the log line: "is a symbolic link", "is not a regular file (a FIFO)",
    // "is larger than 1 MiB (2097152 bytes)", "cannot be written (No space left on device)".
    std::string Reason(FileUse use) const;
};

// "<path> <reason>: <what to do>", the one log line for a refused file.
std::string FileLogText(const std::string& path, const FileResult& result, FileUse use);
// Logs that line (code 1) unless the file is simply missing or nothing failed.
void LogFileProblem(const std::string& path, const FileResult& result, FileUse use);

// Reads the whole file into bytes (left unchanged on failure). Logs nothing.
FileResult ReadRegularFile(const std::string& path, std::string& bytes, std::size_t limit = kMaxReadFileBytes);

// Replaces the file with bytes (temporary file in the same folder, flushed, renamed). A new file
// gets mode & ~umask; an existing one keeps its mode, at most `mode`. When the folder refuses the
// temporary file (no permission, a read-only or full folder) but the file exists and may be
// written, the file is rewritten in place instead. Logs nothing.
FileResult ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode = kPlainFileMode);

// Opens the file for appending, created when missing (mode & ~umask) and emptied when truncate,
// for a log or a recording that stays open. Returns the descriptor, or -1 with the reason in
// result. Logs nothing.
int OpenForAppend(const std::string& path, bool truncate, FileResult& result, mode_t mode = kPlainFileMode);

// OpenForAppend in a folder that is made first when missing (with its parents), for a day file or
// hour file that a program appends to. Returns the descriptor, or -1 with the line to log in why
// (the folder or the file named, and the reason).
int OpenForAppendInFolder(const std::string& folder, const std::string& path, std::string& why);

// Writes all size bytes at the descriptor's position, going on after a short or interrupted
// write. 0, or the errno of the failure (ENOSPC when the disk takes nothing more).
int WriteWhole(int fd, const void* data, std::size_t size);
inline int WriteWhole(int fd, const std::string& text) { return WriteWhole(fd, text.data(), text.size()); }

// What lies at the path without following a link: Missing, Link, NotRegular or None for a
// regular file.
FileResult ExamineFile(const std::string& path);
