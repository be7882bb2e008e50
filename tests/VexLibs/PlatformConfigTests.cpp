// "Config/Platform.cfg": defaults, every key, and the command splitter.
#include "VexLibs/PlatformConfig.h"

#include "VexLibs/VexGlobals.h"
#include "VexTestSupport.h"

#include <gtest/gtest.h>

namespace {

using vextest::TempDir;
using vextest::WriteFile;

// Loads platform settings from small files in temporary folders and checks how values are
// accepted, replaced by defaults or split into lists. Most tests write a file, call
// LoadPlatformConfig on its path and compare the returned object, so they stay independent. Two
// touch process-wide state, the environment variables and the start folder with its cached
// configuration, and put back what they changed or install a plain configuration before they end.
// The last test needs no file and exercises SplitCommandLine on its own.
TEST(PlatformSettings, DefaultsWithoutFile)
{
    TempDir dir;
    const PlatformConfig config = LoadPlatformConfig(dir.File("Config/Platform.cfg"));
    EXPECT_EQ(config.LptPort, "/dev/port");
    EXPECT_EQ(config.ComDevice[0], "/dev/ttyS0");
    EXPECT_EQ(config.ComDevice[31], "/dev/ttyS31");
    EXPECT_EQ(config.BroadcastAddress, "255.255.255.255");
    EXPECT_EQ(config.StatusPort, 35328);
    EXPECT_EQ(config.CommandPort, 35072);
    EXPECT_TRUE(config.AllowedRemotes.empty());
    EXPECT_EQ(config.HostAddress, "");
    EXPECT_EQ(config.KeyFile, "");
    EXPECT_EQ(config.PowerOffCommand, "systemctl poweroff");
    EXPECT_EQ(config.LogViewer, "Peruse");
    EXPECT_EQ(config.LogViewerFallback, "xdg-open");
    EXPECT_FALSE(config.LockDir.empty());
    EXPECT_TRUE(config.Beep);
    EXPECT_TRUE(config.RecordingEnabled);
    EXPECT_EQ(config.RecordingKeepDays, 30);
    EXPECT_EQ(config.JournalKeepDays, 90);
}

TEST(PlatformSettings, LockDirFollowsTheRuntimeFolder)
{
    // The values are copied into strings because later setenv and unsetenv calls may invalidate
    // the pointers from getenv. The checks below are EXPECT, not ASSERT, so a failure still
    // reaches the code that restores the environment.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    const char* savedTemporary = std::getenv("TMPDIR");
    const std::string previousTemporary = savedTemporary != nullptr ? savedTemporary : "";
    ::unsetenv("TMPDIR");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    // A new object is built for each check, because the default is worked out from the environment
    // at construction.
    EXPECT_EQ(PlatformConfig().LockDir, "/run/user/4242");
    // Without a runtime folder: a folder of this user's own, never the shared /tmp itself.
    const std::string own = "/tmp/tarn-" + std::to_string(::geteuid());
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PlatformConfig().LockDir, own);
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // A variable that is set but empty counts as absent, so the folder under /tmp is used again.
    EXPECT_EQ(PlatformConfig().LockDir, own);
    // Unset and empty are different states for later tests, so a variable that did not exist is
    // removed, not set to "". TMPDIR needs no such branch, as it is already unset here.
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    if (savedTemporary != nullptr) ::setenv("TMPDIR", previousTemporary.c_str(), 1);
}

TEST(PlatformSettings, EveryKeyIsRead)
{
    TempDir dir;
    dir.MakeFolder("Config");
    const std::string path = dir.File("Config/Platform.cfg");
    WriteFile(path,
              "[Devices]\r\nLptPort=emulated\r\nCOM2=/dev/pts/7\r\nCOM32=/dev/ttyUSB0\r\n"
              "[Network]\r\nBroadcastAddress=127.255.255.255\r\nStatusPort=45328\r\nCommandPort=70000\r\n"
              "AllowedRemotes=127.0.0.2, 10.1.2.3  192.168.0.9,bogus,,300.1.1.1\r\nHostAddress=10.1.2.3\r\nKeyFile=Config/site.key\r\n"
              "[System]\r\nPowerOffCommand=\r\nLogViewer=less\r\nLogViewerFallback=/usr/bin/mousepad\r\nLockDir=/var/lock/tarn\r\nBeep=no\r\n"
              "[Recording]\r\nEnabled=No\r\nKeepDays=7\r\n"
              "[Journal]\r\nKeepDays=400\r\n");
    const PlatformConfig config = LoadPlatformConfig(path);
    EXPECT_EQ(config.LptPort, "emulated");
    // COM numbers start at 1 and the array at 0: COM2 lands in index 1 and COM32 in index 31. COM1
    // is not in the file, so index 0 keeps its default.
    EXPECT_EQ(config.ComDevice[0], "/dev/ttyS0");
    EXPECT_EQ(config.ComDevice[1], "/dev/pts/7");
    EXPECT_EQ(config.ComDevice[31], "/dev/ttyUSB0");
    EXPECT_EQ(config.BroadcastAddress, "127.255.255.255");
    EXPECT_EQ(config.StatusPort, 45328);
    EXPECT_EQ(config.CommandPort, 35072);  // out of range: the default stays
    EXPECT_EQ(config.AllowedRemotes, (std::vector<std::string>{"127.0.0.2", "10.1.2.3", "192.168.0.9", "bogus", "300.1.1.1"}));
    EXPECT_EQ(config.HostAddress, "10.1.2.3");
    EXPECT_EQ(config.KeyFile, "Config/site.key");
    EXPECT_EQ(config.PowerOffCommand, "");  // present and empty: only close the program
    EXPECT_EQ(config.LogViewer, "less");
    EXPECT_EQ(config.LogViewerFallback, "/usr/bin/mousepad");
    EXPECT_EQ(config.LockDir, "/var/lock/tarn");
    EXPECT_FALSE(config.Beep);
    EXPECT_FALSE(config.RecordingEnabled);
    EXPECT_EQ(config.RecordingKeepDays, 7);
    EXPECT_EQ(config.JournalKeepDays, 400);
}

TEST(PlatformSettings, RecordingRetentionTakesZeroToTenYears)
{
    TempDir dir;
    dir.MakeFolder("Config");
    const std::string path = dir.File("Config/Platform.cfg");
    struct Case {
        const char* value;
        int days;
    };
    // Valid values are 0 to 3650; others fall back to 30. Empty text must also give 30, although
    // ReadProfileInt reads an empty value as 0, which would be a valid count here.
    const Case cases[] = {{"0", 0}, {"1", 1}, {"3650", 3650}, {"3651", 30}, {"-1", 30}, {"ten", 30}, {"", 30}};
    for (const Case& c : cases) {
        WriteFile(path, std::string("[Recording]\r\nKeepDays=") + c.value + "\r\nEnabled=maybe\r\n");
        const PlatformConfig config = LoadPlatformConfig(path);
        EXPECT_EQ(config.RecordingKeepDays, c.days) << c.value;
        EXPECT_TRUE(config.RecordingEnabled) << "neither YES nor NO: the default";
    }
}

// Unlike the recording days, 0 is not accepted: the range is 1 to 36500. Text with a tail, such as
// "30d", is rejected as a whole and not read as 30.
TEST(PlatformSettings, JournalDaysOutOfRangeKeepTheDefault)
{
    TempDir dir;
    dir.MakeFolder("Config");
    const std::string path = dir.File("Config/Platform.cfg");
    const struct {
        const char* text;
        int days;
    } cases[] = {{"1", 1}, {"36500", 36500}, {"0", 90}, {"36501", 90}, {"-5", 90}, {"30d", 90}, {"", 90},
                 {"4294967386", 90}};
    for (const auto& c : cases) {
        WriteFile(path, std::string("[Journal]\nKeepDays=") + c.text + "\n");
        EXPECT_EQ(LoadPlatformConfig(path).JournalKeepDays, c.days) << "KeepDays=" << c.text;
    }
}

TEST(PlatformSettings, ReadFromTheStartFolderOnFirstUse)
{
    TempDir dir;
    dir.MakeFolder("Config");
    WriteFile(dir.File("Config/Platform.cfg"), "[Devices]\nLptPort=emulated\n[System]\nBeep=NO\n");
    const std::string savedStart = StartDirectory;
    // The start folder must be set before the reload, since the configuration path is resolved
    // against it.
    StartDirectory = dir.Path();
    ReloadPlatformConfig();
    EXPECT_EQ(ThePlatformConfig().LptPort, "emulated");
    StartDirectory = savedStart;
    // Replaces the shared configuration with defaults and no beep, so tests that run later do not
    // see the "emulated" port. The last check shows that the object handed over is used without
    // reading the file again.
    PlatformConfig quiet;
    quiet.Beep = false;
    SetPlatformConfig(quiet);
    EXPECT_EQ(ThePlatformConfig().LptPort, "/dev/port");
}

TEST(PlatformSettings, CommandLineSplitting)
{
    struct Case {
        std::string text;
        std::vector<std::string> args;
    };
    // Quotes protect blanks and are removed; they may open inside a word, so a"b c"d becomes the
    // single argument "ab cd". An empty pair still yields an argument, while text of blanks alone
    // yields none.
    const Case cases[] = {
        {"systemctl poweroff", {"systemctl", "poweroff"}},
        {"  /bin/echo   a\tb  ", {"/bin/echo", "a", "b"}},
        {"\"/opt/my tools/off\" --now", {"/opt/my tools/off", "--now"}},
        {"say \"\" x", {"say", "", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"", {}},
        {"   ", {}},
        {"rm -rf / ; reboot", {"rm", "-rf", "/", ";", "reboot"}},  // no shell: ";" is just an argument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitCommandLine(c.text), c.args);
    }
}

}  // namespace
