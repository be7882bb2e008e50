// How the programs open their files: what a reader refuses (a FIFO must not hang it, a device or
// a huge file must not fill its memory), what a writer does with a link planted in the file's
// place (the file the link names keeps its text), the modes of the files written, and the
// rewrite in place when the folder refuses new files.
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexTestSupport.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/PlantedFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

using tarntest::FifoWatchdog;
using tarntest::IsLink;
using tarntest::Plant;
using tarntest::Planted;
using tarntest::PlantedCase;
using tarntest::PlantedText;
using tarntest::Victim;
using vextest::ReadFile;
using vextest::WriteFile;

constexpr auto kNoWait = std::chrono::milliseconds(3000);

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class FileRead : public LogFolderTest, public ::testing::WithParamInterface<PlantedCase> {};

// Each kind of planted file is refused by the reader, promptly, with one log line that names the
// path, the reason and what to do; the profile read then finds nothing, as for a missing file.
TEST_P(FileRead, APlantedFileIsRefusedWithOneLineAndReadsAsMissing)
{
    const PlantedCase& c = GetParam();
    const std::string path = dir_ + "/Tarn.Debug";
    const std::string why = Plant(c.kind, path, "[KIND OF LOGGING]\r\nDebugPrnStuff=YES\r\n");
    if (!why.empty()) GTEST_SKIP() << why;
    const size_t mark = Mark();

    std::string bytes = "unchanged";
    FileResult result;
    bool flag = false;
    {
        FifoWatchdog watchdog(path, kNoWait);
        result = ReadRegularFile(path, bytes);
        EXPECT_FALSE(ReadProfileYesNo(path, "KIND OF LOGGING", "DebugPrnStuff", flag));
        EXPECT_FALSE(watchdog.Fired()) << "the reader waited on the FIFO";
    }
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(bytes, "unchanged");
    EXPECT_EQ(result.Reason(FileUse::Read), c.reason);
    EXPECT_FALSE(flag);
    const auto lines = Lines(mark, path);
    ASSERT_EQ(lines.size(), 1u) << "the profile read logs its refusal, the plain read does not";
    EXPECT_EQ(lines[0].text.rfind(path + " " + c.reason + ": not read; ", 0), 0u) << lines[0].text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileRead, ::testing::ValuesIn(tarntest::RefusedForReading()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFolderTest, AFileOfExactlyTheBoundIsReadAndAMissingOneIsNotLogged)
{
    const std::string path = dir_ + "/Big.cfg";
    const std::string text = "[A]\r\nkey=value\r\n";
    WriteFile(path, text + std::string(kMaxReadFileBytes - text.size(), ' '));
    const size_t mark = Mark();
    std::string value;
    EXPECT_TRUE(ReadProfileString(path, "A", "key", value));
    EXPECT_EQ(value, "value");
    EXPECT_FALSE(ReadProfileString(dir_ + "/Missing.cfg", "A", "key", value));
    EXPECT_TRUE(LogSince(mark).empty());
}

// A writer facing a link in its file's place: the link stays a link, the file it names keeps its
// text (or is not created), and the writer says so.
struct LinkedWriteCase {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

const LinkedWriteCase kLinkedWriters[] = {
    {"replace",
     [](const std::string& p) {
         const FileResult r = ReplaceFile(p, "new text");
         LogFileProblem(p, r, FileUse::Write);
         return r.Ok();
     }},
    {"append_truncating",
     [](const std::string& p) {
         FileResult r;
         const int fd = OpenForAppend(p, true, r);
         if (fd >= 0) ::close(fd);
         LogFileProblem(p, r, FileUse::Write);
         return fd >= 0;
     }},
    {"profile_key", [](const std::string& p) { return WriteProfileInt(p, "Colors", "DataColor", 5); }},
    {"profile_rewrite",
     [](const std::string& p) {
         ProfileFileEdit edit(p, true);
         edit.WriteInt("Colors", "DataColor", 5);
         return edit.Commit();
     }},
    {"copy",
     [](const std::string& p) {
         WriteFile(p + ".src", "copied");
         return CopyFileBinary(p + ".src", p);
     }},
};

class LinkedWrite : public LogFolderTest, public ::testing::WithParamInterface<LinkedWriteCase> {};

TEST_P(LinkedWrite, TheLinkAndWhatItNamesStayUntouched)
{
    const std::string path = dir_ + "/Config.cfg";
    Victim victim(dir_);
    ASSERT_EQ(::symlink(victim.path.c_str(), path.c_str()), 0);
    const std::string dangling = dir_ + "/New.cfg";
    const std::string notThere = dir_ + "/not-there.txt";
    ASSERT_EQ(::symlink(notThere.c_str(), dangling.c_str()), 0);
    const size_t mark = Mark();

    EXPECT_FALSE(GetParam().write(path));
    EXPECT_FALSE(GetParam().write(dangling));
    EXPECT_TRUE(victim.Untouched());
    EXPECT_FALSE(tarntest::Exists(notThere));
    EXPECT_TRUE(IsLink(path));
    EXPECT_TRUE(IsLink(dangling));
    EXPECT_EQ(Lines(mark, path + " is a symbolic link: not written; ").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Writers, LinkedWrite, ::testing::ValuesIn(kLinkedWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// The ".BAK" copy of a file is made next to it; a link planted under the ".BAK" name is not
// written through, and a link in the file's own place is not copied from.
TEST_F(LogFolderTest, ABackupNeverWritesThroughOrCopiesFromALink)
{
    Victim victim(dir_);
    const std::string file = dir_ + "/HostConfig.cfg";
    WriteFile(file, "[Common Area]\r\nNum Bitsyncs=2\r\n");
    ASSERT_EQ(::symlink(victim.path.c_str(), (file + ".BAK").c_str()), 0);
    BackupFile(file);
    EXPECT_TRUE(victim.Untouched());
    EXPECT_TRUE(IsLink(file + ".BAK"));

    const std::string linked = dir_ + "/UserOptions.opt";
    ASSERT_EQ(::symlink(victim.path.c_str(), linked.c_str()), 0);
    BackupFile(linked);
    EXPECT_FALSE(tarntest::Exists(linked + ".BAK")) << "the victim's text was copied";
}

TEST(FileModes, NewFilesFollowTheUmaskAndRewrittenOnesKeepTheirModeUpTo0644)
{
    vextest::TempDir dir;
    const mode_t previous = ::umask(027);
    EXPECT_TRUE(ReplaceFile(dir.File("new"), "x").Ok());
    EXPECT_TRUE(ReplaceFile(dir.File("key"), "k", kKeyFileMode).Ok());
    FileResult result;
    const int fd = OpenForAppend(dir.File("log"), true, result);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ModeOf(dir.File("new")), 0640u);
    EXPECT_EQ(ModeOf(dir.File("key")), 0600u);
    EXPECT_EQ(ModeOf(dir.File("log")), 0640u);

    struct Case {
        mode_t before, after;
    };
    for (const Case c : {Case{0666, 0644}, Case{0600, 0600}, Case{0755, 0644}, Case{0640, 0640}}) {
        WriteFile(dir.File("old"), "old");
        ASSERT_EQ(::chmod(dir.File("old").c_str(), c.before), 0);
        EXPECT_TRUE(ReplaceFile(dir.File("old"), "new").Ok());
        EXPECT_EQ(ModeOf(dir.File("old")), c.after) << std::oct << c.before;
        EXPECT_EQ(ReadFile(dir.File("old")), "new");
    }
}

TEST(FileAppend, TruncatesOnlyWhenAskedAndRefusesAFileWithOtherNames)
{
    vextest::TempDir dir;
    const std::string log = dir.File("TarnHostApp.Log.Log");
    WriteFile(log, "last run\r\n");
    FileResult result;
    int fd = OpenForAppend(log, false, result);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
    ::close(fd);
    EXPECT_EQ(ReadFile(log), "last run\r\nmore\r\n");
    fd = OpenForAppend(log, true, result);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadFile(log), "");

    // A hard link planted under the log's name would truncate the file it shares.
    Victim victim(dir.Path());
    ::unlink(log.c_str());
    ASSERT_EQ(::link(victim.path.c_str(), log.c_str()), 0);
    EXPECT_LT(OpenForAppend(log, true, result), 0);
    EXPECT_EQ(result.problem, FileProblem::HardLinked);
    EXPECT_TRUE(victim.Untouched());
}

// Where the folder refuses the temporary file, a profile write rewrites the file in place when
// the file itself may be written; a file with other names is still refused there.
TEST(FileInPlace, AFolderThatRefusesNewFilesStillLetsAWritableFileBeRewritten)
{
    vextest::TempDir dir;
    const std::string folder = dir.File("Config");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/HostConfig.cfg";
    const std::string other = folder + "/Shared.cfg";
    const std::string old =
        "[Common Area]\r\nNum Bitsyncs=1\r\ngComVia232=NO\r\nStale=a longer line than the new text\r\n";
    const auto body = [&] {
        WriteFile(file, old);
        WriteFile(other, "shared\r\n");
        if (::link(other.c_str(), (folder + "/Second.cfg").c_str()) != 0) return false;
        // No file can be made in the folder any more: a folder without write permission, or (as
        // root, whom permissions do not stop) a file system without a free inode.
        if (::geteuid() != 0 && ::chmod(folder.c_str(), 0555) != 0) return false;
        for (int n = 0; ::geteuid() == 0 && n < 64; ++n) {
            const int fd = ::open((folder + "/filler" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) break;
            ::close(fd);
        }
        if (::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0) return false;
        ProfileFileEdit edit(file, true);
        edit.WriteInt("Common Area", "Num Bitsyncs", 4);
        edit.WriteYesNo("Common Area", "gComVia232", true);
        const bool rewritten =
            edit.Commit() && ReadFile(file) == "[Common Area]\r\nNum Bitsyncs=4\r\ngComVia232=YES\r\n";
        const bool sharedRefused = !WriteProfileInt(other, "A", "b", 1) && ReadFile(other) == "shared\r\n";
        ::chmod(folder.c_str(), 0755);
        return rewritten && sharedRefused;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(body());
        return;
    }
    const int result = vextest::RunInPrivateMount(folder, "size=64k,nr_inodes=16", body);
    if (result == 77) GTEST_SKIP() << "needs mount namespaces for a file system without free inodes";
    EXPECT_EQ(result, 0);
}

// The error log is truncated at every start: a link or a FIFO planted where it goes is not
// followed or waited on; the log goes to the start folder instead, as for a folder that refuses it.
TEST(FileErrorLog, APlantedLinkOrFifoSendsTheLogToTheStartFolder)
{
    for (const Planted kind : {Planted::Link, Planted::Fifo}) {
        vextest::TempDir dir;
        dir.MakeCurrent();
        dir.MakeFolder("ErrorLogs");
        Victim victim(dir.Path());
        const std::string path = dir.File("ErrorLogs/TarnHostApp.Log.Log");
        if (kind == Planted::Link) {
            ASSERT_EQ(::symlink(victim.path.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        {
            FifoWatchdog watchdog(path, kNoWait);
            StartErrorLog("1.49", "TarnHostApp.Log", "/ErrorLogs/", "TarnHostApp.Log");
            LogInfo("here", 0);
            EndErrorLog();
            EXPECT_FALSE(watchdog.Fired());
        }
        StartDirectory.clear();
        EXPECT_TRUE(victim.Untouched());
        EXPECT_NE(ReadFile(dir.File("TarnHostApp.Log.Log")).find("here"), std::string::npos);
    }
}

}  // namespace
