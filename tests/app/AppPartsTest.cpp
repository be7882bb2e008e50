// The parts both programs share: the user-options file, the command line, the single-instance
// lock and the abnormal-termination line.
#include "Common/app/ProgramCommandLine.h"
#include "Common/app/SingleInstanceLock.h"
#include "Common/app/TerminationHandler.h"
#include "Common/app/UserOptionsFile.h"
#include "tests/app/AppTestProgram.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarntest;

namespace {

// The three keys cover three cases: BackgroundColor is missing, LabelColor is a good number and
// DataColor is not a number. Reading changes only what it can parse, so the caller must fill the
// set with defaults first.
TEST(UserOptions, MissingColoursKeepTheDefaultsAndWritesKeepABak) {
    TestFolder folder;
    WriteText(UserOptionsPath(), "[Colors]\r\nLabelColor=255\r\nDataColor=oops\r\n");
    UserColorSet colors = DefaultUserColors();
    EXPECT_EQ(colors.background, 0xC0C0C0u);
    EXPECT_EQ(colors.data, 0xFF0000u);
    EXPECT_EQ(colors.label, 0u);
    ReadUserOptionsFile(UserOptionsPath(), colors);
    EXPECT_EQ(colors.background, 0xC0C0C0u);
    EXPECT_EQ(colors.label, 255u);
    EXPECT_EQ(colors.data, 0xFF0000u);

    WriteUserOptionsFile(UserOptionsPath(), colors);
    // The backup holds the old text unchanged, "oops" included, so a value the reader could not
    // use is still there to look up after the write.
    EXPECT_EQ(ReadText(UserOptionsPath() + ".BAK"), "[Colors]\r\nLabelColor=255\r\nDataColor=oops\r\n");
    // The new file names all three colours in decimal, whatever the old one held: 0xC0C0C0 becomes
    // 12632256, and the default 0xFF0000 kept in place of "oops" becomes 16711680.
    EXPECT_EQ(ReadText(UserOptionsPath()),
              "[Colors]\r\nBackgroundColor=12632256\r\nLabelColor=255\r\nDataColor=16711680\r\n");
}

TEST(ProgramCommandLineParse, OptionsAndWhatIsLeftForQt) {
    // The program name stays first in rest because Qt expects argv[0] there; --dir is taken out
    // together with its value.
    ProgramCommandLine a = ParseProgramCommandLine({"TarnHost", "--dir", "/tmp/x", "-platform", "offscreen"});
    EXPECT_EQ(a.directory, "/tmp/x");
    EXPECT_EQ(a.rest, (std::vector<std::string>{"TarnHost", "-platform", "offscreen"}));
    EXPECT_TRUE(a.error.empty());
    EXPECT_TRUE(ParseProgramCommandLine({"TarnHost", "--help"}).help);
    EXPECT_TRUE(ParseProgramCommandLine({"TarnHost", "--version"}).version);
    EXPECT_EQ(ParseProgramCommandLine({"TarnHost", "--dir=demo"}).directory, "demo");
    EXPECT_FALSE(ParseProgramCommandLine({"TarnHost", "--dir"}).error.empty());
    // --replay takes the files up to the next option.
    struct ReplayCase {
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::vector<std::string> rest;
        bool error;
    };
    // In the second case --dir ends the first list and takes "d", then the second --replay adds
    // "c" to the same list. A --replay with no file is an error both at the end of the line and
    // straight before another option.
    const ReplayCase replays[] = {
        {{"TarnRemote", "--replay", "a.pcapng", "b.pcapng.gz", "-platform", "offscreen"},
         {"a.pcapng", "b.pcapng.gz"}, {"TarnRemote", "-platform", "offscreen"}, false},
        {{"TarnRemote", "--replay", "a.pcapng", "--dir", "d", "--replay", "c"}, {"a.pcapng", "c"}, {"TarnRemote"}, false},
        {{"TarnRemote", "--replay"}, {}, {"TarnRemote"}, true},
        {{"TarnRemote", "--replay", "--dir", "d"}, {}, {"TarnRemote"}, true},
    };
    for (const ReplayCase& c : replays) {
        const ProgramCommandLine line = ParseProgramCommandLine(c.args);
        // The argument count is different in each case (6, 7, 2 and 4), so it tells which one
        // failed.
        EXPECT_EQ(line.replayFiles, c.files) << c.args.size();
        EXPECT_EQ(line.rest, c.rest) << c.args.size();
        EXPECT_EQ(!line.error.empty(), c.error) << line.error;
    }
    EXPECT_EQ(ProgramVersionText(kTestProgram), "TarnTest 2.5\n");
    const std::string help = ProgramHelpText(kTestProgram);
    // rfind with position 0 can match only at the start, so this checks that the help begins with
    // the usage line.
    EXPECT_EQ(help.rfind("Usage: TarnTest [--dir DIR] [Qt options]\n\nTests the parts.\n", 0), 0u) << help;
    EXPECT_NE(help.find("Files, all under the program folder:\n  Config/Test.cfg\n\nVersion 2.5\n"), std::string::npos)
        << help;
}

TEST(SingleInstance, ASecondHolderInAnotherProcessIsRefused) {
    TestFolder folder;
    SingleInstanceLock first;
    ASSERT_TRUE(first.Acquire(folder.path, kTestProgram.lockFileName));
    pid_t child = ::fork();
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent's results. It leaves by _exit so that it neither runs the parent's destructors
    // and exit handlers nor goes on with the remaining tests.
    if (child == 0) {
        SingleInstanceLock second;
        // Exit 0 is the wanted refusal, with error number 0 for a lock held elsewhere; 1 means the
        // lock was got twice, and 2 that it failed for another reason.
        bool got = second.Acquire(folder.path, kTestProgram.lockFileName);
        ::_exit(got ? 1 : (second.ErrorNumber() == 0 ? 0 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The object is still alive here, so it is Release that frees the lock, not the destructor.
    first.Release();
    child = ::fork();
    if (child == 0) {
        // The meaning turns round for this child: 0 now says that it got the lock.
        SingleInstanceLock second;
        ::_exit(second.Acquire(folder.path, kTestProgram.lockFileName) ? 0 : 1);
    }
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the lock is free again once released";
}

TEST(SingleInstance, ALinkInTheLockFilesPlaceIsRefusedAndLeftAlone) {
    TestFolder folder;
    const std::string target = folder.path + "/elsewhere";
    // The target has content so that opening it through the link for writing, or emptying it,
    // would show in the last check.
    WriteText(target, "precious");
    const std::string path = folder.path + "/" + kTestProgram.lockFileName;
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.Acquire(folder.path, kTestProgram.lockFileName));
    EXPECT_NE(lock.ErrorNumber(), 0) << "not mistaken for a running copy";
    EXPECT_EQ(lock.Fault().rfind(path + ": a symbolic link", 0), 0u) << lock.Fault();
    EXPECT_EQ(ReadText(target), "precious");
}

TEST(AbnormalLine, PreformattedLineHasTheLogLayout) {
    // The day field counts whole days from zero: 86400.5 s is one day and half a second, so
    // 001:00:00:00.500000.
    EXPECT_EQ(TerminationHandler::FormatAbnormalLine(86400.5),
              "005000  001:00:00:00.500000  Abnormal Program Termination\r\n");
    EXPECT_EQ(TerminationHandler::FormatAbnormalLine(86400.0 * 32 + 3600 * 13 + 60 * 7 + 9.25),
              "005000  032:13:07:09.250000  Abnormal Program Termination\r\n");
}

// Without --dir a program runs in its own folder, made with the system's layout on its first
// start: the site's ($TARN_HOME) before the user's.
TEST(ProgramFolder, TheDefaultFolderIsMadeWithTheLayoutOnTheFirstStart) {
    TestFolder folder;
    // HOME is copied into a string before setenv replaces it, because the pointer from getenv may
    // not outlive the change. The environment belongs to the whole process, so later tests would
    // see what is left here.
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("TARN_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", folder.path.c_str(), 1);
    EXPECT_EQ(DefaultProgramFolder(kTestProgram), folder.path + "/.local/share/tarn/TarnTest");
    ::setenv("XDG_DATA_HOME", (folder.path + "/data").c_str(), 1);
    // XDG_DATA_HOME takes the place of $HOME/.local/share, and the "tarn" level stays.
    EXPECT_EQ(DefaultProgramFolder(kTestProgram), folder.path + "/data/tarn/TarnTest");
    ::setenv("TARN_HOME", (folder.path + "/site").c_str(), 1);
    // TARN_HOME wins although the other two are still set, and its path has no "tarn" level.
    const std::string site = DefaultProgramFolder(kTestProgram);
    EXPECT_EQ(site, folder.path + "/site/TarnTest");

    std::string failure;
    // Neither the site folder nor its parent exists yet, so both have to be made along with the
    // four subfolders.
    ASSERT_TRUE(PrepareProgramFolder(site, failure)) << failure;
    for (const char* sub : {"Config", "Setup", "ErrorLogs", "DriverTools"}) {
        EXPECT_TRUE(std::filesystem::is_directory(site + "/" + sub)) << sub;
    }
    WriteText(site + "/Config/kept.cfg", "x");
    EXPECT_TRUE(PrepareProgramFolder(site, failure)) << "a second start keeps what is there";
    EXPECT_EQ(ReadText(site + "/Config/kept.cfg"), "x");

    // A plain file where the folder should be cannot be used, and the failure text starts with its
    // path.
    WriteText(folder.path + "/plain", "not a folder");
    EXPECT_FALSE(PrepareProgramFolder(folder.path + "/plain", failure));
    EXPECT_EQ(failure.rfind(folder.path + "/plain", 0), 0u) << failure;

    ::unsetenv("TARN_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", previousHome.c_str(), 1);
}

}  // namespace
