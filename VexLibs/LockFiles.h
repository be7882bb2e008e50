#pragma once
// The programs' lock files (the single-instance lock, the RS-232 cards' command locks) and their
// folder. By default they live where no other local user can reach them, and a lock file is only
// ever a regular file of this user, opened without following a link and never handed on to a
// started program: a planted file, folder, pipe or link is refused with one log line that names
// the path and what to do about it.
#include <string>

// The folder used when neither the LockDir setting nor $XDG_RUNTIME_DIR names one: "tarn-" + this
// user's id in the temporary folder ($TMPDIR, else /tmp).
std::string PrivateLockFolder();

// The private folder above is created when missing (mode 0700) and refused unless it is a folder
// (not a link) of this user with mode 0700. Any other folder belongs to the operator or to the
// session and is taken as it is. False with errorCode (errno) and fault (a log line) when refused.
bool PrepareLockFolder(const std::string& folder, int& errorCode, std::string& fault);

// Opens folder + "/" + name (name alone for an empty folder) for flock: created with mode 0600
// when missing, never through a symbolic link, refused unless it is a regular file of this user.
// Returns the descriptor, or -1 with errorCode (errno: ELOOP a link, EISDIR a folder, EINVAL any
// other kind of file, EPERM a file of another user) and fault: "<path>: <why> - <what to do>".
int OpenLockFile(const std::string& folder, const std::string& name, int& errorCode, std::string& fault);
