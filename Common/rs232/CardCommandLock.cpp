/*
 * Makes programs and card objects that use the same card number take turns, through an exclusive
 * flock on a lock file named after the card. The constructor opens the file and keeps any error
 * for Lock to return.
 */
#include "Common/rs232/CardCommandLock.h"

#include "VexLibs/LockFiles.h"
#include "VexLibs/PlatformConfig.h"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

std::string CommandLockName(int cardNumber)
{
    return "TARN_CARD_" + std::to_string(cardNumber) + "_COMMAND_MUTEX";
}

cardcommandlock::cardcommandlock(int cardNumber)
{
    const std::string folder = LockFolder();
    const std::string name = CommandLockName(cardNumber) + ".lock";
    path_ = folder + "/" + name;
    fd_ = OpenLockFile(folder, name, openError_, fault_);
}

cardcommandlock::~cardcommandlock()
{
    Unlock();
    if (fd_ >= 0) ::close(fd_);
}

int cardcommandlock::Lock(int waitMs)
{
    // EBADF stands in when no error was recorded, so a missing file can't look like success.
    if (fd_ < 0) return openError_ != 0 ? openError_ : EBADF;
    // flock has no timed wait: try, and try again every millisecond until the bound passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        // Checked after the attempt, so a wait of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) return kTimeoutCode;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void cardcommandlock::Unlock()
{
    // Repeated calls are harmless: held_ is cleared, and the destructor calls this too.
    if (fd_ >= 0 && held_) ::flock(fd_, LOCK_UN);
    held_ = false;
}
