/*
 * Gives each test a fresh temporary folder as its working directory, with a running log, and
 * undoes that afterwards. Log reads the file anew on each call, so a test notes the line count as
 * a mark, runs the code and then looks only at later lines. LogSince makes that cut; Lines filters
 * its result by substring, HasLine by exact text and code.
 */
#include "tests/support/LogFolderTest.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/ProgramState.h"

#include <filesystem>

void LogFolderTest::SetUp()
{
    char pattern[] = "/tmp/tarn_log_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    std::filesystem::create_directories(dir_ + "/ErrorLogs");
    previousCwd_ = std::filesystem::current_path().string();
    previousStart_ = StartDirectory;
    std::filesystem::current_path(dir_);
    PlatformConfig config;
    config.Beep = false;
    config.LptPort = "emulated";
    // No test touches a real serial port: the COM ports a card object opens by default are the
    // in-process emulated cards.
    for (int i = 0; i < 4; ++i) config.ComDevice[static_cast<size_t>(i)] = "emulated";
    SetPlatformConfig(config);
    tarntest::ResetProgramWideState();
    StartErrorLog("1.49", "Tests.Log", "/ErrorLogs/", "Tests.Log");
    ASSERT_NE(TheErrorLog, nullptr);
}

void LogFolderTest::TearDown()
{
    EndErrorLog();
    tarntest::ResetProgramWideState();
    // The error_code overloads keep a failed directory change or removal from throwing out of the
    // teardown. The process leaves the folder before it is deleted.
    std::error_code ignored;
    std::filesystem::current_path(previousCwd_, ignored);
    StartDirectory = previousStart_;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<LogLine> LogFolderTest::Log() const
{
    return TheErrorLog ? tarntest::ReadLogLines(TheErrorLog->Path()) : std::vector<LogLine>{};
}

std::vector<LogLine> LogFolderTest::LogSince(size_t mark) const
{
    std::vector<LogLine> all = Log();
    // A mark at or past the end gives an empty result and keeps the iterator below in range; mark
    // 3 of 5 lines gives the last two.
    if (mark >= all.size()) return {};
    return std::vector<LogLine>(all.begin() + static_cast<long>(mark), all.end());
}

std::vector<LogLine> LogFolderTest::Lines(size_t mark, const std::string& part) const
{
    std::vector<LogLine> out;
    for (const LogLine& line : LogSince(mark)) {
        if (line.text.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
}

bool LogFolderTest::HasLine(size_t mark, const std::string& text, int code) const
{
    for (const LogLine& line : LogSince(mark)) {
        if (line.text == text && line.code == code) return true;
    }
    return false;
}
