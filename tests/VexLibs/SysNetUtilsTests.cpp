// File, process and network helpers.
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexSysUtils.h"
#include "VexTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace {

using vextest::Exists;
using vextest::ReadFile;
using vextest::TempDir;
using vextest::WriteFile;

TEST(FileHelpers, ExistenceAndOpening)
{
    TempDir dir;
    WriteFile(dir.File("f"), "x");
    EXPECT_TRUE(PathExists(dir.File("f")));
    // A directory counts as an existing path just as a file does; an empty path does not.
    EXPECT_TRUE(PathExists(dir.Path()));
    EXPECT_FALSE(PathExists(dir.File("missing")));
    EXPECT_FALSE(PathExists(""));
    EXPECT_TRUE(FileCanBeOpened(dir.File("f")));
    EXPECT_FALSE(FileCanBeOpened(dir.File("missing")));
}

TEST(FileHelpers, CopyAndBackup)
{
    TempDir dir;
    std::string bytes;
    // Three blocks of 8192 bytes and 17 more, so the copy has to handle a short last block. Steps
    // of 7 run through all 256 byte values, zero and line ends included, which would show a copy
    // that treats the data as text.
    for (int i = 0; i < 3 * 8192 + 17; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    WriteFile(dir.File("HostConfig.cfg"), bytes);
    // An earlier backup is already there, so the test also shows that it is replaced and not kept.
    WriteFile(dir.File("HostConfig.cfg.BAK"), "older backup that is longer than nothing");
    BackupFile(dir.File("HostConfig.cfg"));
    EXPECT_EQ(ReadFile(dir.File("HostConfig.cfg.BAK")), bytes);

    WriteFile(dir.File("exact"), std::string(8192, 'e'));  // a size that is a whole number of blocks
    EXPECT_TRUE(CopyFileBinary(dir.File("exact"), dir.File("exact.copy")));
    EXPECT_EQ(ReadFile(dir.File("exact.copy")), std::string(8192, 'e'));

    // With no source there must be no target either; an empty .BAK file could be mistaken for a
    // real backup.
    BackupFile(dir.File("missing.cfg"));
    EXPECT_FALSE(Exists(dir.File("missing.cfg.BAK")));
    EXPECT_FALSE(CopyFileBinary(dir.File("missing"), dir.File("target")));
    EXPECT_FALSE(Exists(dir.File("target")));
}

TEST(FileHelpers, ChangeToDirectory)
{
    TempDir dir;
    EXPECT_TRUE(ChangeToDirectory(dir.Path()));
    EXPECT_FALSE(ChangeToDirectory(dir.File("missing")));
    // An empty path is a failure, not a request to stay in the current directory.
    EXPECT_FALSE(ChangeToDirectory(""));
}

TEST(Processes, RunPassesArgumentsWithoutAShell)
{
    TempDir dir;
    // After "-c" and the script, sh takes the next argument as $0 and the rest as "$@". The marker
    // path is therefore where the output goes, and the three others are printed, each followed by
    // "|".
    const std::string marker = dir.File("args");
    ProcessRecord record;
    // The ";" and "$HOME" reach the program untouched, as a shell would not leave them.
    ASSERT_TRUE(RunProgram("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", marker, "a b", ";", "$HOME"}, true,
                           record));
    EXPECT_GT(record.pid, 0);
    // RunProgram does not wait for the program, so the result is polled for up to 2 seconds. The
    // shell creates the file before printf writes to it, so the loop waits for content and not for
    // existence.
    for (int i = 0; i < 200 && ReadFile(marker).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KillProgram(record);
    EXPECT_EQ(record.pid, 0);
    EXPECT_EQ(ReadFile(marker), "a b|;|$HOME|");
}

TEST(Processes, KillEndsARunningProgram)
{
    ProcessRecord record;
    ASSERT_TRUE(RunProgram("sleep", {"30"}, false, record));
    // KillProgram sets the record's pid to 0, so the id is kept for the check below.
    const pid_t pid = record.pid;
    KillProgram(record);
    EXPECT_EQ(record.pid, 0);
    // Signal 0 is not delivered; it only asks whether the process exists. A zombie still exists,
    // so ESRCH means that the program was ended and also reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    KillProgram(record);  // an empty record is left alone
}

// Alive and not a zombie (an orphan that has exited may wait long for the init process).
bool Running(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The line reads like "123 (sleep) S 1 ...". The name in brackets may itself contain spaces or
    // brackets, so the last ")" is the one to search for, and the state letter is two places after
    // it. No bracket at all means there is no such process.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

TEST(Processes, KillEndsAProgramsOwnGroupWithWhatItLeftBehind)
{
    struct Case {
        const char* name;
        std::string script;  // writes the process ids to end, one a line, to "$1"
    };
    // "$!" is the id of the last background process, and "$$" stays valid after exec because sleep
    // takes over the shell's process. The last case writes the grandchild's id to a second file,
    // "$1.2", beside the child's in "$1".
    const Case cases[] = {
        {"a program that runs on", "echo $$ > \"$1\"; exec sleep 30"},
        {"a program that leaves a child and exits", "sleep 30 & echo $! > \"$1\"; exit 0"},
        {"a child that ignores SIGTERM", "(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; exit 0"},
        {"a grandchild", "sh -c 'sleep 30 & echo $! > \"$0\"; wait' \"$1.2\" & echo $! > \"$1\"; exit 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string pids = dir.File("pids");
        ProcessRecord record;
        // "sh" becomes $0 and the path becomes $1 in the script. ProcessGroup::Own matters most
        // for the cases where the program has already exited: its children can then be reached
        // through the group, but no longer through the program's pid.
        ASSERT_TRUE(RunProgram("/bin/sh", {"-c", c.script, "sh", pids}, false, record, ProcessGroup::Own));
        std::vector<pid_t> started;
        for (int i = 0; i < 500; ++i) {
            // Both files are read from the start in each round, so ids from the round before have
            // to go first.
            started.clear();
            for (const std::string& file : {pids, pids + ".2"}) {
                std::istringstream in(ReadFile(file));
                for (long pid = 0; in >> pid;) started.push_back(static_cast<pid_t>(pid));
            }
            // The grandchild script should give two ids and the others one. The loop allows 5
            // seconds for them to appear.
            if (started.size() >= (c.script.find("$1.2") != std::string::npos ? 2u : 1u)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(started.empty());
        // Each process has to be seen alive before the kill, or the check afterwards would also
        // pass for one that never ran.
        for (pid_t pid : started) EXPECT_TRUE(Running(pid)) << pid;
        KillProgram(record);
        EXPECT_EQ(record.pid, 0);
        // The group setting is reset along with the pid, so a reused record does not still claim a
        // group of its own.
        EXPECT_EQ(record.group, ProcessGroup::Shared);
        // Checked at once, without polling, so KillProgram may not return until the whole group is
        // gone. That includes the child that ignores SIGTERM, which needs a stronger signal.
        for (pid_t pid : started) EXPECT_FALSE(Running(pid)) << pid << " outlived the kill";
    }
}

TEST(Processes, MissingProgramFails)
{
    ProcessRecord record;
    // A program that cannot be started is reported by RunProgram itself, not left to be noticed
    // later, and the record stays empty.
    EXPECT_FALSE(RunProgram("/nonexistent/Peruse", {"x"}, true, record));
    EXPECT_EQ(record.pid, 0);
    EXPECT_FALSE(RunProgram("", {}, false, record));
}

TEST(Processes, PowerOffRunsTheConfiguredCommand)
{
    TempDir dir;
    const std::string marker = dir.File("powered-off");
    PlatformConfig config;
    config.Beep = false;
    // PowerOffWindows runs whatever command is configured, so this harmless one has to be in place
    // before the call. The inner quotes keep the marker path one argument even if it contains
    // spaces.
    config.PowerOffCommand = "/usr/bin/touch \"" + marker + "\"";
    SetPlatformConfig(config);
    PowerOffWindows();
    for (int i = 0; i < 300 && !Exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Exists(marker));

    config.PowerOffCommand = "";
    SetPlatformConfig(config);
    PowerOffWindows();  // nothing to run
    // Only stored, not run. A call to PowerOffWindows after this would really ask the machine to
    // shut down.
    config.PowerOffCommand = "systemctl poweroff";
    SetPlatformConfig(config);
}

// The program ends right after the power-off command starts, and a service manager then stops
// what is left of the service: the command is waited for (bounded) so that its request is out.
TEST(Processes, PowerOffWaitsForTheCommandWithinItsBound)
{
    TempDir dir;
    const std::string marker = dir.File("requested");
    PlatformConfig config;
    config.Beep = false;
    // The double quotes make the whole script one argument of sh -c, and the single quotes protect
    // the path inside it. The marker appears 0.3 seconds after the start.
    config.PowerOffCommand = "/bin/sh -c \"sleep 0.3; touch '" + marker + "'\"";
    SetPlatformConfig(config);
    PowerOffWindows();
    // No polling here, unlike the test above: the marker must exist as soon as the call returns,
    // so the default bound has to be longer than 0.3 seconds.
    EXPECT_TRUE(Exists(marker)) << "returned before the command had done its work";

    // A command that takes longer than the bound is left running (it ends on its own).
    config.PowerOffCommand = "/bin/sleep 3";
    SetPlatformConfig(config);
    const auto start = std::chrono::steady_clock::now();
    PowerOffWindows(std::chrono::milliseconds(200));
    // The limit of 2 seconds lies between the 200 ms bound and the command's 3 seconds. It leaves
    // room for a slow machine and still fails if the call waits for the command to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    config.PowerOffCommand = "systemctl poweroff";
    SetPlatformConfig(config);
}

TEST(SystemHelpers, FixedAnswers)
{
    EXPECT_FALSE(IsWow64());
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

TEST(NetHelpers, IpTexts)
{
    struct Case {
        const char* text;
        std::array<uint8_t, 4> bytes;
        const char* normalized;
    };
    const Case cases[] = {
        {"192.168.1.5", {192, 168, 1, 5}, "192.168.001.005"},
        {"10.2", {10, 2, 0, 0}, "010.002.000.000"},
        {"10.1.2.30", {10, 1, 2, 30}, "010.001.002.030"},
        {"", {0, 0, 0, 0}, "000.000.000.000"},
        {"256.1x.3.4.5", {0, 1, 3, 4}, "000.001.003.004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpText(c.text), c.bytes);
        EXPECT_EQ(NormalizeIpText(c.text), c.normalized);
    }
}

TEST(NetHelpers, HostNameAndLoopbackLookup)
{
    std::string name;
    ASSERT_TRUE(GetLocalHostName(name));
    EXPECT_FALSE(name.empty());

    std::string text;
    std::array<uint8_t, 4> bytes{};
    // A numeric loopback address needs no name server, so the lookup works on a machine without a
    // network. An empty name fails here, although ParseIpText turns empty text into zeros.
    ASSERT_TRUE(GetHostIpOf("127.0.0.2", text, bytes));
    EXPECT_EQ(text, "127.0.0.2");
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{127, 0, 0, 2}));
    EXPECT_FALSE(GetHostIpOf("", text, bytes));
}

TEST(NetHelpers, SocketErrorTexts)
{
    // The codes are Winsock numbers, not the errno values that SystemErrorText takes. A number the
    // table does not know gives a fixed text instead of an empty one.
    EXPECT_EQ(WinsockErrorText(11001), "Authoritative Answer Host not found.");
    EXPECT_EQ(WinsockErrorText(10004), "The (blocking) call was canceled using WSACancelBlockingCall.");
    EXPECT_EQ(WinsockErrorText(11004), "Valid name, no data record of requested type.");
    EXPECT_EQ(WinsockErrorText(42), "Unk Error");
}

}  // namespace
