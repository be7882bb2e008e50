// A fatal fault still leaves "Abnormal Program Termination" (code 5000) in the log.
#include "Common/app/TerminationHandler.h"
#include "VexLibs/VexErrorLog.h"
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <sys/wait.h>

using namespace tarntest;

namespace {

// Kills a forked child in two ways, then has the parent read what the child's termination handler
// left on disk. Each case pairs a fault with the signal the parent must see and with whether the
// abnormal-close callback gets to run. The two processes share only the folder path, fixed before
// the fork: the child writes its log and perhaps a marker file there, and the parent reads them
// after waitpid.
struct FaultCase {
    const char* name;
    int signal;  // how the child dies
    bool abnormalCloseRuns;
    void (*fault)();
};

void Segfault() { ::raise(SIGSEGV); }
void Terminate() { std::terminate(); }

class HostFatalFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HostFatalFault, LogsOneAbnormalTerminationLine) {
    const FaultCase& c = GetParam();
    TestFolder folder;
    const std::string marker = folder.path + "/closed";
    pid_t child = ::fork();
    if (child == 0) {
        StartErrorLog("1.49", "TarnHostApp.Log", "/ErrorLogs/", "TarnHostApp.Log");
        LogInfo("before the fault", 0);
        static TerminationHandler handler;
        handler.Install([] {}, [marker] { WriteText(marker, "x"); });
        // Must not return: the plain exit after it would fail the WIFSIGNALED check in the parent.
        c.fault();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child must die of its fault";
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::vector<LogLine> lines = ReadLogLines(folder.path + "/ErrorLogs/TarnHostApp.Log.Log");
    EXPECT_EQ(CountLines(lines, "Abnormal Program Termination"), 1);
    int at = FindLine(lines, "Abnormal Program Termination");
    // Fatal on failure, because the next check uses this position as an index.
    ASSERT_GT(at, FindLine(lines, "before the fault"));
    EXPECT_EQ(lines[static_cast<size_t>(at)].code, 5000);
    // The marker is written by the second callback, so it is expected after std::terminate but not
    // after SIGSEGV.
    EXPECT_EQ(std::filesystem::exists(marker), c.abnormalCloseRuns);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFatalFault,
                         ::testing::Values(FaultCase{"crashing_signal", SIGSEGV, false, &Segfault},
                                           FaultCase{"terminate", SIGABRT, true, &Terminate}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
