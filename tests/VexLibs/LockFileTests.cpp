// Lock files and their folder: what is found in a lock file's place (nothing, a file of this
// user, a link, a folder, a pipe, another user's file), and the private folder used by default.
#include "VexLibs/LockFiles.h"

#include "VexTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vextest::ReadFile;
using vextest::TempDir;
using vextest::WriteFile;

// Has to differ from root's uid 0. The expected fault texts below spell the number out, so both
// must change together.
constexpr uid_t kNobody = 65534;

// Uses lstat so that a link pointing to nothing still counts as present. Only ENOENT means
// missing; a failure such as a denied permission does not.
bool Missing(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// $TMPDIR pointed at a test folder for the test's length, so the private folder is the test's.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::string& folder)
    {
        const char* saved = std::getenv("TMPDIR");
        had_ = saved != nullptr;
        // Copied before setenv runs, since the pointer from getenv may no longer be valid after
        // it.
        if (had_) saved_ = saved;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTemporaryFolder()
    {
        if (had_) {
            ::setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // A copy would restore the variable a second time, possibly while another test folder is in
    // use.
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

private:
    // Kept apart from saved_ because a variable set to an empty text and one not set at all must
    // be restored differently.
    bool had_ = false;
    std::string saved_;
};

TEST(LockFile, WhatIsFoundInItsPlace)
{
    // Each row plants something at the lock file's path and gives the errno and the start of the
    // reason expected from OpenLockFile. An ASSERT inside a plant function leaves only that
    // function, so the row still runs on after it fails.
    const struct {
        const char* name;
        std::function<void(const std::string& path, const std::string& other)> plant;
        bool needsRoot;
        int error;  // 0: opened
        const char* why;
    } cases[] = {
        {"nothing: created", [](const std::string&, const std::string&) {}, false, 0, ""},
        {"a file of this user from an earlier run",
         [](const std::string& path, const std::string&) { WriteFile(path, ""); }, false, 0, ""},
        {"a link to an existing file",
         [](const std::string& path, const std::string& other) {
             // The known text lets the check at the end show that the target was neither truncated
             // nor written.
             WriteFile(other, "precious");
             ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
         },
         false, ELOOP, "a symbolic link"},
        {"a link to nothing yet",
         [](const std::string& path, const std::string& other) { ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0); },
         false, ELOOP, "a symbolic link"},
        {"a folder", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         false, EISDIR, "a folder"},
        {"a pipe", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         false, EINVAL, "not a regular file"},
        {"a file of another user",
         [](const std::string& path, const std::string&) {
             WriteFile(path, "");
             ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
         },
         true, EPERM, "belongs to another user (uid 65534)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips one row by hand, because GTEST_SKIP would leave the whole test and drop the rows
        // after it.
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] row \"" << c.name << "\": only root can give a file to another user\n";
            continue;
        }
        TempDir dir;
        const std::string path = dir.File("TARN_CARD_0_COMMAND_MUTEX.lock");
        const std::string other = dir.File("elsewhere");
        c.plant(path, other);
        // Must be read before the open. It separates a link to a real file, whose text is
        // compared, from a link to nothing, whose target must still be missing.
        const bool otherExisted = !Missing(other);
        // Neither start value is a valid result, so a call that forgets to set error to 0 or to
        // clear the fault on success is noticed.
        int error = -1;
        std::string fault = "stale";
        const int fd = OpenLockFile(dir.Path(), "TARN_CARD_0_COMMAND_MUTEX.lock", error, fault);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(fault, "");
            struct stat info {};
            ASSERT_EQ(::fstat(fd, &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            // Only a file that OpenLockFile made itself has a mode to check; the one from an
            // earlier run has whatever mode WriteFile gave it.
            if (std::string(c.name) == "nothing: created") {
                EXPECT_EQ(info.st_mode & 07777, 0600u);
            }
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "not handed on to started programs";
            ::close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // fault begins with the path and the reason.
        EXPECT_EQ(fault.rfind(path + ": " + c.why, 0), 0u) << fault;
        EXPECT_NE(fault.find(" - remove it, or set LockDir in [System] of Config/Platform.cfg"), std::string::npos)
            << fault;
        if (otherExisted) {
            EXPECT_EQ(ReadFile(other), "precious") << "the link's target is left as it was";
        } else {
            EXPECT_TRUE(Missing(other)) << "nothing is created through a link";
        }
    }
}

TEST(LockFile, ThePrivateFolderIsMadeAndChecked)
{
    const uid_t me = ::geteuid();
    // The same scheme one level up: the plant functions act on the folder itself, and scratch
    // serves as the target of a link.
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& scratch)> plant;
        bool needsRoot;
        int error;
        const char* fault;  // the start of the line after the folder's path
    } cases[] = {
        {"missing: made with mode 0700", [](const std::string&, const std::string&) {}, false, 0, ""},
        {"a private folder of this user",
         [](const std::string& folder, const std::string&) { ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0); }, false, 0,
         ""},
        {"a folder others can enter",
         [](const std::string& folder, const std::string&) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             // mkdir's mode is reduced by the umask, so under 077 asking it for 0755 would give a
             // private folder; chmod sets the mode exactly.
             ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
         },
         false, EPERM, ": the lock folder has mode 0755, not 0700 - make it private (chmod 700 "},
        {"a link to a folder",
         [](const std::string& folder, const std::string& scratch) {
             ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(scratch.c_str(), folder.c_str()), 0);
         },
         false, ELOOP, ": the lock folder is a symbolic link, not a folder of this user - remove it"},
        {"a file", [](const std::string& folder, const std::string&) { WriteFile(folder, ""); }, false, ENOTDIR,
         ": the lock folder is not a folder - remove it"},
        {"a folder of another user",
         [](const std::string& folder, const std::string&) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
         },
         true, EPERM, ": the lock folder belongs to another user (uid 65534) - remove it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && me != 0) {
            std::cout << "[  SKIPPED ] row \"" << c.name << "\": only root can give a folder to another user\n";
            continue;
        }
        TempDir dir;
        // Must be in place before PrivateLockFolder is called. Being declared after dir, it is
        // destroyed first, so TMPDIR is restored before the folder object goes.
        ScopedTemporaryFolder temporary(dir.Path());
        const std::string folder = PrivateLockFolder();
        // The name ends in the effective uid: uid 1000 gives "tarn-1000" under TMPDIR, so users
        // sharing one temporary folder get separate lock folders.
        ASSERT_EQ(folder, dir.Path() + "/tarn-" + std::to_string(me));
        c.plant(folder, dir.File("scratch"));
        int error = -1;
        std::string fault;
        const int fd = OpenLockFile(folder, "Protect_TarnHost.lock", error, fault);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            ::close(fd);
            struct stat info {};
            // lstat looks at the entry itself, so a link to a folder would not pass as one.
            ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, me);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(fault.rfind(folder + c.fault, 0), 0u) << fault;
        EXPECT_NE(fault.find("set LockDir in [System] of Config/Platform.cfg"), std::string::npos) << fault;
        // Only the row with the link makes scratch; in the other rows this holds because the
        // folder does not exist.
        EXPECT_TRUE(Missing(dir.File("scratch/Protect_TarnHost.lock"))) << "nothing is made through the link";
    }
}

TEST(LockFile, OtherFoldersAreTakenAsTheyAre)
{
    // The session's runtime folder, or one the operator chose: its mode is theirs to set.
    TempDir dir;
    ScopedTemporaryFolder temporary(dir.Path());
    dir.MakeFolder("shared");
    // Others can enter with this mode, which the private folder's check refuses at 0755 already,
    // so a successful open shows that the check is limited to the private folder.
    ASSERT_EQ(::chmod(dir.File("shared").c_str(), 0775), 0);
    int error = -1;
    std::string fault;
    const int fd = OpenLockFile(dir.File("shared"), "Protect_TarnRemote.lock", error, fault);
    EXPECT_GE(fd, 0) << fault;
    EXPECT_EQ(error, 0);
    if (fd >= 0) ::close(fd);
    // TMPDIR points at the fresh test folder, so a private folder found here could only come from
    // the open above.
    EXPECT_TRUE(Missing(PrivateLockFolder())) << "the private folder is made only when it is used";
}

}  // namespace
