// The per-run error log, written to real files in a temporary start folder.
#include "VexLibs/VexErrorLog.h"

#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <future>
#include <regex>
#include <thread>
#include <vector>

namespace {

using vextest::ReadFile;
using vextest::TempDir;

// Only the CR LF pair ends a line here. A bare LF stays inside its line, where kLinePattern then
// rejects it because the dot does not match a line feed. "a\r\nb\r\n" gives two entries, "a" and
// "b", with no empty one after the last pair.
std::vector<std::string> SplitCrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(pos));  // an unterminated tail shows up as its own line
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The code column is six characters wide: 255 is "000255" and -1 is "-00001", where the sign takes
// the place of one digit. Group 2 is the text and may be empty.
const std::regex kLinePattern(R"(^(\d{6}|-\d{5})  \d{3}:\d{2}:\d{2}:\d{2}\.\d{6}  (.*)$)");

// A line that does not fit the pattern comes back behind "<malformed>", so the caller's comparison
// fails and prints the offending line.
std::string TextOf(const std::string& line)
{
    std::smatch m;
    return std::regex_match(line, m, kLinePattern) ? m[2].str() : std::string("<malformed>") + line;
}

// The log, the start folder and the current folder belong to the whole process, so each test gets
// a fresh folder and TearDown puts the log state back.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override { dir_.MakeCurrent(); }
    void TearDown() override
    {
        // Runs also after an ASSERT has left a test early. Tests that closed the log themselves
        // reach this as a second call, so EndErrorLog has to accept that no log is open.
        EndErrorLog();
        StartDirectory.clear();
    }
    // ".Log" is appended to a name that already ends in it, which is why the tests look for
    // "TarnHostApp.Log.Log". The last argument names the file used in the start folder; it equals
    // the first, so the file name is the same in both places.
    void StartHostLog() { StartErrorLog("1.49", "TarnHostApp.Log", "/ErrorLogs/", "TarnHostApp.Log"); }
    TempDir dir_;
};

TEST_F(ErrorLogTest, LinesOnFileHaveCodeStampTextAndCrLf)
{
    dir_.MakeFolder("ErrorLogs");
    StartHostLog();
    ASSERT_NE(TheErrorLog, nullptr);
    EXPECT_EQ(TheErrorLog->Path(), dir_.Path() + "/ErrorLogs/TarnHostApp.Log.Log");
    EXPECT_EQ(StartDirectory, dir_.Path());
    LogInfo("Slot line", 255);
    LogInfo("", -1);
    LogInfo(std::string("std text"), 3);
    EndErrorLog();
    EXPECT_EQ(TheErrorLog, nullptr);

    const std::string bytes = ReadFile(dir_.File("ErrorLogs/TarnHostApp.Log.Log"));
    // Keeps size() - 2 below from wrapping around on an empty file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitCrLfLines(bytes);
    // Two lines come from the start, three from the calls above and one from the end. The line
    // counts in the other tests add the same three fixed lines to their own.
    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, kLinePattern)) << line;
    }
    EXPECT_EQ(lines[0].substr(0, 8), "000000  ");
    EXPECT_EQ(TextOf(lines[0]), "------------------PROGRAM START--------------------");
    EXPECT_EQ(TextOf(lines[1]), "Program Version 1.49");
    EXPECT_EQ(lines[2].substr(0, 8), "000255  ");
    EXPECT_EQ(TextOf(lines[2]), "Slot line");
    EXPECT_EQ(lines[3].substr(0, 8), "-00001  ");
    EXPECT_EQ(lines[3].size(), 6u + 2u + 19u + 2u);  // code, two blanks, stamp, two blanks, no text
    EXPECT_EQ(TextOf(lines[4]), "std text");
    EXPECT_EQ(TextOf(lines[5]), "------------------PROGRAM END--------------------");
}

// The first column counts whole days and does not wrap at a year's length: 31708800 / 86400 is
// exactly 367. In the second value 13 hours, 7 minutes and 9.000125 seconds follow one full day.
TEST_F(ErrorLogTest, StampColumn)
{
    EXPECT_EQ(LogStampText(86400.5), "001:00:00:00.500000");
    EXPECT_EQ(LogStampText(86400 + 13 * 3600 + 7 * 60 + 9.000125), "001:13:07:09.000125");
    EXPECT_EQ(LogStampText(31708800), "367:00:00:00.000000");
}

TEST_F(ErrorLogTest, WithoutLogFolderTheLogGoesToTheStartFolder)
{
    StartHostLog();
    LogInfo("here", 0);
    EndErrorLog();
    EXPECT_TRUE(vextest::Exists(dir_.File("TarnHostApp.Log.Log")));
    EXPECT_FALSE(vextest::Exists(dir_.File("ErrorLogs")));  // never created
}

// A log folder that refuses the file (here a read-only file system) sends the log to the start
// folder as a missing one does, and the console says so.
TEST_F(ErrorLogTest, ALogFolderThatRefusesTheFileSendsTheLogToTheStartFolder)
{
    dir_.MakeFolder("ErrorLogs");
    const std::string folder = dir_.File("ErrorLogs");
    const int result = vextest::RunInPrivateMount(folder, "size=16k", [&] {
        // The folder still exists after the remount, so it is creating the file that fails, not
        // finding the folder. A remount ignores the source and type, hence the null pointers.
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
        StartHostLog();
        // Read while the log is open, because EndErrorLog sets TheErrorLog back to null.
        const bool fellBack = TheErrorLog != nullptr && TheErrorLog->Path() == dir_.File("TarnHostApp.Log.Log");
        LogInfo("here", 0);
        EndErrorLog();
        return fellBack && ReadFile(dir_.File("TarnHostApp.Log.Log")).find("here") != std::string::npos;
    });
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a read-only file system";
    EXPECT_EQ(result, 0);
}

TEST_F(ErrorLogTest, EachRunStartsAFreshFile)
{
    StartHostLog();
    LogInfo("first run", 0);
    EndErrorLog();
    StartHostLog();
    LogInfo("second run", 0);
    EndErrorLog();
    const std::string bytes = ReadFile(dir_.File("TarnHostApp.Log.Log"));
    EXPECT_EQ(bytes.find("first run"), std::string::npos);
    EXPECT_NE(bytes.find("second run"), std::string::npos);
}

TEST_F(ErrorLogTest, LogFileNames)
{
    dir_.MakeFolder("ErrorLogs");
    // Set by hand because no StartErrorLog runs in this test to fill it in.
    StartDirectory = dir_.Path();
    struct Case {
        const char* name;
        const char* folder;
        const char* fallback;
        std::string expected;
    };
    // Backslashes in the folder count as slashes. A missing or empty folder switches to the
    // fallback name in the start folder, a null fallback to "LogFile", and three nulls give an
    // empty path, which is the case where no log is opened.
    const Case cases[] = {
        {"Host.Log", "/ErrorLogs/", "Fall", dir_.Path() + "/ErrorLogs/Host.Log.Log"},
        {"Host.Log", "\\ErrorLogs\\", "Fall", dir_.Path() + "/ErrorLogs/Host.Log.Log"},
        {"Host.Log", "/Missing/", "Fall", dir_.Path() + "/Fall.Log"},
        {"Host.Log", "", "Fall", dir_.Path() + "/Fall.Log"},
        {"Host.Log", "/Missing/", nullptr, dir_.Path() + "/LogFile.Log"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ComposeLogPath(c.name, c.folder, c.fallback), c.expected);
    }
}

// Callers need not check for a log first: both log calls must return quietly without one, and the
// time must still be positive.
TEST_F(ErrorLogTest, NoNamesMeansNoLogAndSilentCalls)
{
    StartErrorLog("1.0", nullptr, nullptr, nullptr);
    EXPECT_EQ(TheErrorLog, nullptr);
    LogInfo("nowhere", 0);
    LogInfoAt("a.cpp", 1, "f", "nowhere", 0);
    EXPECT_GT(GetErrorLogTime(), 0.0);
}

TEST_F(ErrorLogTest, StartResetsProgramWideValues)
{
    ProgramClosing = true;
    SimulationMode = true;
    int window = 0;
    // Any non-null address will do as a handle. The start has to clear it, or the global would go
    // on pointing at this local after the test.
    MainWindowHandle = &window;
    StartHostLog();
    EXPECT_FALSE(ProgramClosing);
    EXPECT_FALSE(SimulationMode);
    EXPECT_EQ(MainWindowHandle, nullptr);
    EXPECT_NE(TheSpeaker, nullptr);
    EndErrorLog();
    EXPECT_EQ(TheSpeaker, nullptr);
}

TEST_F(ErrorLogTest, SourceLocationPrefix)
{
    StartHostLog();
    LogInfoAt("/src/Common/lpt/CmnVorBrioClassUnit.cpp", 321, "qbsbriobitsyncclass::SendByte", "sent", 2);
    // The macro supplies this file's name and line itself, so the check below accepts any line
    // number and survives edits further up.
    LOG_AT("briobs232cardclass::PollOkToSendCmd", "polled", 1);
    EndErrorLog();
    const std::vector<std::string> lines = SplitCrLfLines(ReadFile(dir_.File("TarnHostApp.Log.Log")));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 6), "000002");
    EXPECT_EQ(TextOf(lines[2]), "[CmnVorBrioClassUnit.cpp:321 qbsbriobitsyncclass::SendByte()] sent");
    EXPECT_TRUE(std::regex_match(TextOf(lines[3]),
                                 std::regex(R"(\[ErrorLogTests\.cpp:\d+ briobs232cardclass::PollOkToSendCmd\(\)\] polled)")))
        << lines[3];
}

TEST_F(ErrorLogTest, OverlongTextIsCutToTheLineBuffer)
{
    StartHostLog();
    LogInfo(std::string(40000, 'x'), 0);
    LogInfo("after", 0);
    EndErrorLog();
    const std::vector<std::string> lines = SplitCrLfLines(ReadFile(dir_.File("TarnHostApp.Log.Log")));
    ASSERT_EQ(lines.size(), 5u);
    // The 2 puts back the CR LF that SplitCrLfLines took off. The cut record with its line end
    // fills the buffer exactly: 29 characters of columns, kLineSize - 31 of text and the pair.
    EXPECT_EQ(lines[2].size() + 2, vexerrorlog::kLineSize);
    EXPECT_EQ(TextOf(lines[3]), "after");
}

TEST_F(ErrorLogTest, ClockLockTimeoutReplacesTheClockWithANote)
{
    StartHostLog();
    Ctimerclass* oldClock = TheErrorLog->Clock();
    std::promise<void> locked;
    std::promise<void> release;
    // The lock is taken and given back on this thread, since a mutex must be unlocked by its
    // owner. The unlock goes through the old pointer after the clock was replaced, so the replaced
    // clock has to stay alive until then.
    std::thread holder([&] {
        oldClock->Lock().lock();
        locked.set_value();
        release.get_future().wait();
        oldClock->Lock().unlock();
    });
    // Makes sure the clock is really held before the log call. The release comes only after that
    // call returns, so LogInfo must give up waiting by itself or the test would hang.
    locked.get_future().wait();
    LogInfo("while the clock is held", 4);
    release.set_value();
    holder.join();
    EXPECT_NE(TheErrorLog->Clock(), oldClock);
    LogInfo("next line", 4);
    EndErrorLog();

    const std::vector<std::string> lines = SplitCrLfLines(ReadFile(dir_.File("TarnHostApp.Log.Log")));
    ASSERT_EQ(lines.size(), 5u);
    // The note is added only to the line that met the held lock; the next one uses the new clock
    // and has none.
    EXPECT_EQ(TextOf(lines[2]), "while the clock is held  >>>> HAD TO USE THE CPU TIME");
    EXPECT_EQ(TextOf(lines[3]), "next line");
}

TEST_F(ErrorLogTest, LinesFromManyThreadsNeverInterleave)
{
    StartHostLog();
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        writers.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                LogInfo(text, t);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    // Ends the log only after all writers are joined, so their 4 * 300 = 1200 lines plus the three
    // fixed ones give 1203.
    EndErrorLog();
    const std::vector<std::string> lines = SplitCrLfLines(ReadFile(dir_.File("TarnHostApp.Log.Log")));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 3));
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, kLinePattern)) << line;
    }
}

// A log call changes the current folder of the whole process, so a relative path used after one
// resolves from the start folder, whatever was current before.
TEST_F(ErrorLogTest, LogCallMakesTheStartFolderCurrentAgain)
{
    dir_.MakeFolder("Setup");
    StartHostLog();
    ASSERT_TRUE(ChangeToDirectory(dir_.File("Setup")));
    LogInfo("back home", 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // getcwd returns a path with links resolved, so this holds only while the temporary folder's
    // path contains none.
    EXPECT_EQ(std::string(cwd), dir_.Path());
}

TEST_F(ErrorLogTest, LogTimeIsOnTheYearScale)
{
    StartHostLog();
    // The two clocks are read one after the other, hence the tolerance of one second.
    EXPECT_NEAR(GetErrorLogTime(), SecondsIntoYear(), 1.0);
}

}  // namespace
