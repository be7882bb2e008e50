// The About box: its controls and captions, and the log viewer it starts, played by a harmless
// script that notes its process id and arguments and then sleeps.
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/ui/VexBorAboutBoxUnit.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/VexLibs/VexTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

using vextest::TempDir;

// Runs the test's steps while the box is "on the screen", instead of a modal loop.
class AboutSeam : public VexDialogSeam {
public:
    // Each test sets this before it calls Show, and it usually captures the test's locals by
    // reference, so they must outlive that call. An empty function is skipped.
    std::function<void(QDialog&)> whileOpen;
    int modalRuns = 0;

    // Hands the default back unchanged, as if the user had pressed OK without typing.
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
    bool ColorDialog(QWidget*, uint32_t&) override { return false; }
    bool FileDialog(QWidget*, const FileDialogRequest&, std::string&) override { return false; }
    VexAnswer MessageBox(QWidget*, const std::string&, const std::string&, VexButtons) override { return VexAnswer::Ok; }
    // No event loop runs here: the steps are called directly, so whatever they click is handled
    // before this returns. The result is Accepted whatever the steps did, so tests that care about
    // the dialog's own result read it inside whileOpen.
    int RunModal(QDialog& dialog) override {
        ++modalRuns;
        if (whileOpen) whileOpen(dialog);
        return QDialog::Accepted;
    }
};

class CountingSpeaker : public SpeakerOutput {
public:
    void Play(const SpeakerPattern& pattern) override { patterns.push_back(pattern); }
    std::vector<SpeakerPattern> patterns;
};

// Signal 0 sends nothing and only asks whether the process exists; an error other than ESRCH, such
// as EPERM, still means that it does. A zombie counts as alive, so a false result for a child also
// proves that it was reaped. The check for pid > 0 matters because kill takes 0 and negative
// numbers as process groups.
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// Alive and not a zombie: an orphan that has exited may wait long to be reaped by the init
// process (some never reap), and must not count as a viewer still on the screen.
bool Running(pid_t pid) {
    // The line looks like "1234 (sleep) S 1 ...", with the state letter two places after the
    // closing parenthesis: here ')' is at 11 and 'S' at 13. The name itself may hold blanks or
    // parentheses, hence the search from the end. Text without a ')' counts as not running.
    const std::string stat = vextest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return pid > 0 && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// Gives each test a temporary folder with a viewer script in it and puts the seam in place of real
// dialogs. The start folder, seam, speaker, log and platform settings are global, so TearDown has
// to undo them all.
class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        vextest::App();
        savedStart_ = StartDirectory;
        dir_.MakeCurrent();
        dir_.MakeFolder("ErrorLogs");
        viewer_ = dir_.File("viewer.sh");
        // The shell writes its own process id and then becomes sleep through exec, keeping that
        // id. So the id in viewer.calls is the one the program started, and killing it leaves no
        // separate sleep behind. The 30 s outlast the 5 s wait in CallsUntil, yet a forgotten
        // viewer still ends by itself.
        vextest::WriteFile(viewer_, "#!/bin/sh\necho \"$$ $*\" >> '" + dir_.File("viewer.calls") + "'\nexec sleep 30\n");
        ::chmod(viewer_.c_str(), 0755);
        SetDialogSeam(&seam_);
        Configure(viewer_, "xdg-open");
    }
    void TearDown() override {
        // A test whose checks failed halfway may still have a viewer on record.
        KillProgram(LogViewerProcess());
        // The seam is a member of the fixture, so the global pointer to it must go before the
        // fixture does.
        SetDialogSeam(nullptr);
        SetSpeakerOutput(nullptr);
        EndErrorLog();
        StartDirectory = savedStart_;
        // Starting from a fresh PlatformConfig also drops the viewer paths, which point into this
        // test's temporary folder.
        PlatformConfig quiet;
        quiet.Beep = false;
        SetPlatformConfig(quiet);
    }
    // Replaces the whole configuration, so nothing set by an earlier case carries over. Beeps stay
    // off unless a test counts them.
    void Configure(const std::string& viewer, const std::string& fallback, bool beep = false) {
        PlatformConfig config;
        config.LogViewer = viewer;
        config.LogViewerFallback = fallback;
        config.Beep = beep;
        SetPlatformConfig(config);
    }
    // The viewers started so far, in order: process id and arguments.
    struct Call {
        pid_t pid;
        // The arguments joined by blanks, as "$*" gives them, so the borders between them are
        // lost.
        std::string args;
    };
    // May return fewer calls than asked for when the time runs out, or more if they are there, so
    // callers check the size before they index.
    std::vector<Call> Calls(size_t atLeast) const {
        return CallsUntil([atLeast](const std::vector<Call>& calls) { return calls.size() >= atLeast; });
    }
    // The viewer calls so far, once they satisfy done or 5 s have passed (a viewer writes its
    // line some time after it was started, later still under a slow build).
    template <typename Done>
    std::vector<Call> CallsUntil(Done done) const {
        std::vector<Call> calls;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            // The file is read from its start on each pass, so calls kept from the pass before
            // would be counted twice.
            calls.clear();
            std::istringstream in(vextest::ReadFile(dir_.File("viewer.calls")));
            std::string line;
            while (std::getline(in, line)) {
                // "4242 --follow /tmp/a.Log" splits at 4 into process id 4242 and the rest as
                // arguments. A line without a blank is taken whole as the id, with empty
                // arguments.
                const size_t blank = line.find(' ');
                calls.push_back({static_cast<pid_t>(std::stol(line.substr(0, blank))),
                                 blank == std::string::npos ? "" : line.substr(blank + 1)});
            }
            // Tested before the pause, so a condition that already holds costs no wait. On a
            // timeout the last reading is returned all the same, and the caller has to notice.
            if (done(calls)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return calls;
    }
    // Reads the file while the log is still open, so it relies on lines reaching the file as they
    // are written.
    bool LogHas(const std::string& text) const {
        return vextest::ReadFile(CurrentLogPath()).find(text) != std::string::npos;
    }

    TempDir dir_;
    std::string viewer_;
    std::string savedStart_;
    AboutSeam seam_;
};

TEST_F(AboutBoxTest, ControlsCaptionsAndWindow) {
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    struct Case {
        std::string comments;
        bool commentsShown;
    };
    for (const Case& c : {Case{"", false}, Case{"Bench unit 3", true}}) {
        SCOPED_TRACE("comments \"" + c.comments + "\"");
        TVexBorAboutBoxForm about;
        seam_.whileOpen = [&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &about);
            EXPECT_EQ(dialog.windowTitle(), "About");
            const Qt::WindowFlags flags = dialog.windowFlags();
            EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
            // The mask is zero only if none of these hints is set, so one check covers them all.
            EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
            EXPECT_EQ(about.ProductName->text(), "TARN Vor");
            EXPECT_EQ(about.Version->text(), "Version 1.49");
            EXPECT_FALSE(about.ProgramIcon->pixmap().isNull());
            for (QLabel* maker : {about.LabelRights, about.LabelAddress, about.LabelPhone, about.LabelWeb}) {
                EXPECT_FALSE(maker->text().isEmpty()) << maker->objectName().toStdString();
            }
            // isVisibleTo tells whether the label would show once the box does. The box is not
            // shown yet, so isVisible would be false in both cases.
            EXPECT_EQ(about.LabelComments->isVisibleTo(&about), c.commentsShown);
            if (c.commentsShown) {
                EXPECT_EQ(about.LabelComments->text(), "Comments : Bench unit 3");
            }
            EXPECT_EQ(about.ViewLogsButton->text(), "View Logs");
            EXPECT_EQ(about.OKButton->text(), "OK");
            EXPECT_EQ(about.OKButton->objectName(), "OKButton");
            // The seam does not show the dialog, and its place on the screen can be checked only
            // after this.
            dialog.show();
            const QPoint screenCentre = dialog.screen()->availableGeometry().center();
            // Allows for rounding of the centres to whole pixels: an offset of (1, 1) adds up to 2
            // and passes, (2, 1) makes 3 and fails.
            EXPECT_LE((dialog.frameGeometry().center() - screenCentre).manhattanLength(), 2);
            about.OKButton->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        };
        about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + "/ErrorLogs/", c.comments);
        // The seam lives through both cases, so its count runs on: 1 after the first, 2 after the
        // second.
        EXPECT_EQ(seam_.modalRuns, c.commentsShown ? 2 : 1);
    }
}

TEST_F(AboutBoxTest, TheViewerGetsTheLogFileThatIsBeingWritten) {
    struct Case {
        const char* logFolder;  // as given to the log
        const char* file;       // what the viewer must be given, under the start folder
    };
    // The log adds its own ".Log" to the name, hence "TestApp.Log.Log". SetUp never creates
    // NoSuchLogs, so in the second case the folder handed to Show is not where the log is, and the
    // viewer must get the real path.
    for (const Case& c : {Case{"/ErrorLogs/", "/ErrorLogs/TestApp.Log.Log"},
                          Case{"/NoSuchLogs/", "/TestApp.Log.Log"}}) {  // the log fell back to the start folder
        SCOPED_TRACE(c.logFolder);
        // Otherwise the line of the previous case would satisfy Calls(1) at once.
        std::remove(dir_.File("viewer.calls").c_str());
        StartErrorLog("1.49", "TestApp.Log", c.logFolder, "TestApp.Log");
        // The setting may carry arguments of its own; the log path must come after them.
        Configure(viewer_ + " --follow", "xdg-open");
        TVexBorAboutBoxForm about;
        seam_.whileOpen = [&](QDialog&) {
            about.ViewLogsButton->click();
            const std::vector<Call> calls = Calls(1);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].args, "--follow " + StartDirectory + c.file);
            EXPECT_EQ(calls[0].pid, LogViewerProcess().pid);
            errno = 0;
            // 19 is the weakest priority on Linux.
            EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(calls[0].pid)), 19) << "idle priority";
        };
        about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + c.logFolder, "");
        EndErrorLog();
    }
}

TEST_F(AboutBoxTest, OneViewerAtATimeAndClosingTheBoxEndsIt) {
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    constexpr int kPresses = 6;
    std::vector<pid_t> viewers;
    TVexBorAboutBoxForm about;
    seam_.whileOpen = [&](QDialog&) {
        for (int i = 0; i < kPresses; ++i) {
            about.ViewLogsButton->click();
            // Taken right after the click, without waiting for the script to write its line.
            viewers.push_back(LogViewerProcess().pid);
        }
        // With six presses, viewers 0 to 4 must be gone and reaped by now, and only number 5
        // alive.
        for (int i = 0; i + 1 < kPresses; ++i) EXPECT_FALSE(Alive(viewers[i])) << "viewer " << i << " was ended";
        EXPECT_TRUE(Alive(viewers.back()));
        const pid_t last = viewers.back();
        // An early viewer may be killed before it writes its line, so the number of lines is not
        // predictable. The wait is therefore for the last viewer's own process id.
        const std::vector<Call> calls = CallsUntil([last](const std::vector<Call>& calls) {
            return std::any_of(calls.begin(), calls.end(), [last](const Call& c) { return c.pid == last; });
        });
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().pid, last) << "the last one runs";
    };
    about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + "/ErrorLogs/", "");
    ASSERT_EQ(viewers.size(), static_cast<size_t>(kPresses));
    EXPECT_FALSE(Alive(viewers.back())) << "closing the box ends the viewer";
    EXPECT_EQ(LogViewerProcess().pid, 0);
}

// A desktop opener (as xdg-open is) starts the real viewer as its child and exits at once; the
// viewer it leaves behind must go as the opener's would.
TEST_F(AboutBoxTest, AViewerLeftBehindByAnOpenerIsEndedToo) {
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    const std::string opener = dir_.File("opener.sh");
    // "$!" is the id of the sleep in the background, not of the opener, so the calls name a
    // process that the program did not start directly.
    vextest::WriteFile(opener, "#!/bin/sh\nsleep 30 &\necho \"$! $*\" >> '" + dir_.File("viewer.calls") +
                                   "'\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    struct Case {
        std::string viewer, fallback;
    };
    // The opener is tried both as the viewer and as the fallback for a viewer that does not exist.
    for (const Case& c : {Case{opener, "xdg-open"}, Case{dir_.File("NoPeruse"), opener}}) {
        SCOPED_TRACE("viewer \"" + c.viewer + "\", fallback \"" + c.fallback + "\"");
        std::remove(dir_.File("viewer.calls").c_str());
        Configure(c.viewer, c.fallback);
        std::vector<Call> calls;
        TVexBorAboutBoxForm about;
        seam_.whileOpen = [&](QDialog&) {
            about.ViewLogsButton->click();
            calls = Calls(1);
            ASSERT_EQ(calls.size(), 1u);
            // Running and not Alive, because the orphan is not this process's child and may stay a
            // zombie after it was ended.
            EXPECT_TRUE(Running(calls[0].pid)) << "the opener's viewer runs";
            about.ViewLogsButton->click();
            calls = Calls(2);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_FALSE(Running(calls[0].pid)) << "a second View Logs ends the first viewer";
            EXPECT_TRUE(Running(calls[1].pid));
        };
        about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + "/ErrorLogs/", "");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_FALSE(Running(calls[1].pid)) << "closing the box ends the viewer";
        EXPECT_EQ(LogViewerProcess().pid, 0);
    }
}

TEST_F(AboutBoxTest, AViewerThatCannotStartFallsBackThenGivesUp) {
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    struct Case {
        std::string viewer, fallback;
        bool started;
        int errorBeeps;
    };
    const std::string missing = dir_.File("NoPeruse");
    // Each failed start costs one error beep: none if the viewer starts, one if only the fallback
    // does, two if neither does. An empty command counts as a failed start.
    const Case cases[] = {
        {viewer_, "xdg-open", true, 0},
        {missing, viewer_, true, 1},
        {missing, dir_.File("NoFallback"), false, 2},
        {"", "", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("viewer \"" + c.viewer + "\", fallback \"" + c.fallback + "\"");
        std::remove(dir_.File("viewer.calls").c_str());
        Configure(c.viewer, c.fallback, true);
        // A new speaker for each case starts the count at zero; the shared pointer keeps its
        // patterns readable after Show.
        auto speaker = std::make_shared<CountingSpeaker>();
        SetSpeakerOutput(speaker);
        TVexBorAboutBoxForm about;
        seam_.whileOpen = [&](QDialog&) {
            about.ViewLogsButton->click();
            EXPECT_EQ(LogViewerProcess().pid != 0, c.started);
            EXPECT_EQ(about.result(), 0) << "the box stays open";
            if (c.started) {
                EXPECT_EQ(Calls(1).size(), 1u);
            }
        };
        about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + "/ErrorLogs/", "");
        int errorBeeps = 0;
        // The comparison adds 1 for an error pattern and 0 for any other beep.
        for (const SpeakerPattern& pattern : speaker->patterns) errorBeeps += pattern == BeepErrorPattern();
        EXPECT_EQ(errorBeeps, c.errorBeeps);
        // One log serves all the cases, so a text expected to be absent must be one that no
        // earlier case wrote.
        EXPECT_EQ(LogHas("Could Not Find " + c.viewer + ".  Looking in Debug Directory.  BUILD ERROR FOR INSTALL."),
                  c.errorBeeps >= 1);
        EXPECT_EQ(LogHas("Could Not Find Debug  " + c.fallback + ".  Cannot View Log Files"), c.errorBeeps == 2);
    }
}

TEST_F(AboutBoxTest, AViewerThatEndsAtOnceLeavesNothingBehind) {
    StartErrorLog("1.49", "TestApp.Log", "/ErrorLogs/", "TestApp.Log");
    // The program "true" exits at once with success, which must still count as a start.
    Configure("true", "xdg-open");
    pid_t started = 0;
    TVexBorAboutBoxForm about;
    seam_.whileOpen = [&](QDialog&) {
        about.ViewLogsButton->click();
        started = LogViewerProcess().pid;
        // Gives the viewer time to exit, so the second click meets a process that has already
        // ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        about.ViewLogsButton->click();
    };
    about.Show("TARN Vor", "1.49", "TestApp.Log", StartDirectory + "/ErrorLogs/", "");
    EXPECT_NE(started, 0);
    EXPECT_FALSE(Alive(started)) << "reaped, not left as a zombie";
    EXPECT_EQ(LogViewerProcess().pid, 0);
    EXPECT_FALSE(LogHas("Could Not Find"));
}

}  // namespace
