/*
 * Holds an exclusive flock through an open descriptor; fd_ is set only once the lock is won, so it
 * doubles as the held state. Release leaves the lock file in place.
 */
#include "Common/app/SingleInstanceLock.h"

#include "VexLibs/LockFiles.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::Acquire(const std::string& lockDir, const std::string& fileName) {
    Release();
    errorNumber_ = 0;
    fault_.clear();
    path_ = lockDir.empty() ? fileName : lockDir + "/" + fileName;
    int fd = OpenLockFile(lockDir, fileName, errorNumber_, fault_);
    if (fd < 0) return false;
    int rc;
    do {
        // LOCK_NB refuses at once instead of waiting; a call interrupted by a signal is repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // EWOULDBLOCK means another holder, so it becomes 0 and leaves no fault text.
        errorNumber_ = (errno == EWOULDBLOCK) ? 0 : errno;
        if (errorNumber_ != 0) fault_ = path_ + ": " + SystemErrorText(errorNumber_);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceLock::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}
