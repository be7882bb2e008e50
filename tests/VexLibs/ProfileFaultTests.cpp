// A rewrite of a profile file under faults: a directory or a symbolic link where the file
// should be, a folder that refuses new files, a full disk, and a writer killed half way. Every
// case leaves the old text whole (or the new one, never a mixture) and says why it failed.
#include "VexLibs/VexBorFilesUnit.h"

#include "VexTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vextest::ReadFile;
using vextest::RunInPrivateMount;
using vextest::TempDir;
using vextest::WriteFile;

const std::string kOld = "[Colors]\r\nBackgroundColor=1\r\nLabelColor=2\r\nDataColor=3\r\n";

// Rewrites the whole file with the three colour keys, as the programs' writers do.
ProfileFileEdit Rewrite(const std::string& file, int32_t value, size_t padding = 0)
{
    ProfileFileEdit edit(file, true);
    edit.WriteInt("Colors", "BackgroundColor", value);
    edit.WriteInt("Colors", "LabelColor", value);
    if (padding > 0) edit.WriteString("Colors", "Padding", std::string(padding, 'x'));
    edit.WriteInt("Colors", "DataColor", value);
    return edit;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

TEST(ProfileFault, ADirectoryOrALinkLoopInPlaceOfTheFileIsRefusedAndLeftAlone)
{
    TempDir dir;
    const std::string folder = dir.File("Config.cfg");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ProfileFileEdit onFolder = Rewrite(folder, 7);
    EXPECT_FALSE(onFolder.Commit());
    EXPECT_EQ(onFolder.ErrorText(), std::strerror(EISDIR));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    const std::string loop = dir.File("Loop.cfg");
    ASSERT_EQ(::symlink("Loop.cfg", loop.c_str()), 0);
    ProfileFileEdit onLoop = Rewrite(loop, 7);
    EXPECT_FALSE(onLoop.Commit());
    EXPECT_EQ(onLoop.ErrorText(), "it is a symbolic link");
    ASSERT_EQ(::lstat(loop.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is not replaced by a file";
    EXPECT_FALSE(WriteProfileInt(loop, "Colors", "DataColor", 1));
}

// A link planted in the file's place is not written through: a link to a file not yet there
// creates nothing where it points.
TEST(ProfileFault, ALinkToAFileNotYetThereIsRefusedAndCreatesNothing)
{
    TempDir dir;
    const std::string link = dir.File("Link.cfg");
    ASSERT_EQ(::symlink("Real.cfg", link.c_str()), 0);
    ProfileFileEdit edit = Rewrite(link, 9);
    EXPECT_FALSE(edit.Commit());
    EXPECT_EQ(edit.ErrorText(), "it is a symbolic link");
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(vextest::Exists(dir.File("Real.cfg")));
}

TEST(ProfileFault, AFullDiskLeavesTheOldTextWhole)
{
    TempDir dir;
    const std::string folder = dir.File("Small");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const int result = RunInPrivateMount(folder, "size=64k", [&] {
        const std::string file = folder + "/UserOptions.opt";
        WriteFile(file, kOld);
        // Fill the disk but for a few kilobytes: the old text fits, the new one does not.
        WriteFile(folder + "/filler", std::string(52 * 1024, 'f'));
        ProfileFileEdit edit = Rewrite(file, 8, 16 * 1024);
        const bool refused = !edit.Commit() && edit.ErrorText() == std::strerror(ENOSPC);
        return refused && ReadFile(file) == kOld && FolderEntries(folder).size() == 2;
    });
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a small tmpfs";
    EXPECT_EQ(result, 0);
}

TEST(ProfileFault, AFolderThatRefusesNewFilesLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string folder = dir.File("Config");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const int result = RunInPrivateMount(folder, "size=64k", [&] {
        const std::string file = folder + "/HostConfig.cfg";
        WriteFile(file, kOld);
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
        ProfileFileEdit edit = Rewrite(file, 8);
        return !edit.Commit() && edit.ErrorText() == std::strerror(EROFS) && ReadFile(file) == kOld;
    });
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a read-only file system";
    EXPECT_EQ(result, 0);
}

// A writer killed at any moment of a rewrite leaves the old or the new text, never a part.
TEST(ProfileFault, AWriterKilledDuringTheRewriteLeavesOneWholeVersion)
{
    TempDir dir;
    const std::string file = dir.File("Setup.TARNB");
    WriteFile(file, kOld);
    const std::string newText = [&] {
        TempDir other;
        const std::string copy = other.File("x");
        Rewrite(copy, 5, 512 * 1024).Commit();
        return ReadFile(copy);
    }();
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        WriteFile(file, kOld);
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;) Rewrite(file, 5, 512 * 1024).Commit();
        }
        ::usleep(static_cast<useconds_t>(1000 + round * 1700));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = ReadFile(file);
        ASSERT_TRUE(now == kOld || now == newText) << "round " << round << ": " << now.size() << " bytes";
        (now == kOld ? sawOld : sawNew)++;
    }
    EXPECT_GT(sawOld + sawNew, 0);
}

}  // namespace
