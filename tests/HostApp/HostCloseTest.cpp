// Closing the host whatever is open and whatever runs: every dialog, prompt and menu of the
// panels and the window ends when SIGTERM, a remote's shutdown command or the close box comes,
// and the program closes normally (the power-off command runs for a shutdown); a flag set by an
// operation that failed is never left set; network commands cannot hold a close back.
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "Common/trends/ui/TrendWindow.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexWait.h"
#include "tests/HostApp/HostWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace tarntest;

namespace {

enum class Trigger { Sigterm, Shutdown, CloseBox };

const char* TriggerName(Trigger trigger) {
    switch (trigger) {
    case Trigger::Sigterm: return "sigterm";
    case Trigger::Shutdown: return "shutdown";
    case Trigger::CloseBox: return "close_box";
    }
    return "?";
}

netcommandstruct ShutdownCommand() {
    netcommandstruct command;
    command.targetHost = 1;
    command.SetShutdownGuards(true);
    return command;
}

class HostClose : public HostWindowTest {
protected:
    void SetUp() override {
        marker = "/tmp/tarn-close-poweroff-" + std::to_string(::getpid());
        std::remove(marker.c_str());
        Prepare("/usr/bin/touch " + marker);
    }
    void TearDown() override {
        HostWindowTest::TearDown();
        std::remove(marker.c_str());
    }

    // What a close request does at once: from here on nothing may start, draw or send.
    void Fire(Trigger trigger) {
        switch (trigger) {
        case Trigger::Sigterm: ::raise(SIGTERM); break;
        case Trigger::Shutdown: SendCommand(folder->commandPort, ShutdownCommand()); break;
        case Trigger::CloseBox: window->close(); break;
        }
        EXPECT_TRUE(PumpUntil([] { return ProgramClosing; })) << "the close was not requested";
    }
    // The program closed normally: its files and the log's end written, the power-off command
    // run exactly for a shutdown, and no close had to be forced.
    void ExpectNormalClose(Trigger trigger) {
        ASSERT_TRUE(PumpUntil([&] { return window->Closed(); })) << "the host did not close";
        const std::vector<LogLine> lines = Log();
        const int start = FindLine(lines, "-----START CloseProgram-----");
        ASSERT_GE(start, 0);
        EXPECT_GT(FindLine(lines, "-----END CloseProgram-----", start), start);
        EXPECT_GE(FindLine(lines, "------------------PROGRAM END--------------------", start), 0);
        EXPECT_EQ(CountLines(lines, "Abnormal Program Termination"), 0);
        for (const LogLine& line : lines) EXPECT_EQ(line.text.find("Close held for 2 s"), std::string::npos) << line.text;
        EXPECT_LE(window->Closer().Deferrals(), 20);
        EXPECT_TRUE(std::filesystem::exists(folder->Config("LastSetup.last")));
        if (trigger == Trigger::Shutdown) {
            EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); })) << "no power-off";
            EXPECT_GE(FindLine(lines, "Remote Shutdown Commanded"), 0);
        } else {
            PumpUntil([] { return false; }, 100);
            EXPECT_FALSE(std::filesystem::exists(marker));
        }
    }

public:
    // For the cases that open a dialog.
    TTarnCmnBitsyncMmiForm& SetupPanel() { return *window->Box()->SetupPanel(0); }
    ScriptedDialogs& Dialogs() { return dialogs; }

protected:
    // Counts the setups that reach a card once a close was asked for, besides what the test's
    // own hook does (set before).
    void WatchLateSends() {
        std::function<void(const std::string&)> inner = script.during;
        script.during = [this, inner](const std::string& call) {
            if (call == "Send" && ProgramClosing) ++lateSends;
            if (inner) inner(call);
        };
    }

    std::string marker;
    int lateSends = 0;
};

// One dialog, prompt or box of a panel or the window, opened through the dialog seam; the close
// request comes while it is open.
struct OpenCase {
    const char* name;
    int installed;
    bool modalForm;  // one of the system's forms (onModal) rather than a box or prompt (whileOpen)
    bool emulated;   // on the emulated cards, whose RS-232 card objects the COM dialog shows
    std::function<void(HostClose&, TBrioHostMainForm&)> open;  // null: the start-up opens it
};

struct DialogCase {
    OpenCase dialog;
    Trigger trigger;
};

class HostCloseWithDialog : public HostClose, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(HostCloseWithDialog, EndsTheDialogAndClosesNormally) {
    const DialogCase& c = GetParam();
    Installed(c.dialog.installed);
    WatchLateSends();
    bool opened = false;
    const auto whileOpen = [&] {
        if (opened) return;  // a box the program opens after the request ends at once
        opened = true;
        Fire(c.trigger);
    };
    const auto arm = [&] {
        if (c.dialog.modalForm) {
            dialogs.onModal = [whileOpen](QDialog&) { whileOpen(); };
        } else {
            dialogs.whileOpen = whileOpen;
        }
    };
    if (!c.dialog.open) arm();
    Start(!c.dialog.emulated);
    if (c.dialog.open) {
        arm();
        c.dialog.open(*this, *window);
    }
    ASSERT_TRUE(opened) << "the dialog never opened";
    ExpectNormalClose(c.trigger);
    EXPECT_EQ(lateSends, 0) << "a setup went to a card after the close began";
}

const OpenCase kDialogs[] = {
    {"start_up_notice", 0, false, false, nullptr},
    {"bit_rate_prompt", 2, false, false, [](HostClose& t, TBrioHostMainForm&) { t.SetupPanel().MenuBitRateClick(); }},
    {"fsp_mode_setup", 2, true, false,
     [](HostClose& t, TBrioHostMainForm& w) {
         w.Box()->Entry(0).setup.FspOptionInstalled = true;
         t.SetupPanel().RefreshDisplay();
         t.SetupPanel().MenuFSPModeSetupClick();
     }},
    {"fsp_length_prompt_in_fsp_mode_setup", 2, false, false,
     [](HostClose& t, TBrioHostMainForm& w) {
         w.Box()->Entry(0).setup.FspOptionInstalled = true;
         t.SetupPanel().RefreshDisplay();
         t.Dialogs().onModal = [](QDialog& dialog) { dialog.findChild<QAction*>("MenuFspLength")->trigger(); };
         t.SetupPanel().MenuFSPModeSetupClick();
     }},
    {"max_history_length_prompt", 2, false, false,
     [](HostClose&, TBrioHostMainForm& w) { w.Box()->HistoryPanel(0)->MenuMaxHistoryLengthClick(); }},
    {"number_of_bitsyncs_prompt", 2, false, false, [](HostClose&, TBrioHostMainForm& w) { w.MenuNumberofBitsyncsClick(); }},
    {"colour_dialog", 2, false, false, [](HostClose&, TBrioHostMainForm& w) { w.MenuDataColorClick(); }},
    {"save_as_dialog", 2, false, false, [](HostClose&, TBrioHostMainForm& w) { w.SaveAs1Click(); }},
    {"recall_question", 2, false, false,
     [](HostClose&, TBrioHostMainForm& w) {
         w.SetEdited(true);
         w.Recall1Click();
     }},
    {"com_settings_dialog", 2, true, true, [](HostClose&, TBrioHostMainForm& w) { w.MenuComm232Click(); }},
    {"about_box", 2, true, false, [](HostClose&, TBrioHostMainForm& w) { w.About1Click(); }},
    {"trends_export", 2, false, false,
     [](HostClose&, TBrioHostMainForm& w) {
         w.MenuTrends->trigger();
         w.Trends().Window()->ButtonExportCsv->click();
     }},
};

std::vector<DialogCase> DialogCases() {
    std::vector<DialogCase> cases;
    for (const OpenCase& dialog : kDialogs) {
        cases.push_back({dialog, Trigger::Sigterm});
        cases.push_back({dialog, Trigger::Shutdown});
    }
    // The close box cannot be reached past a modal window; a close of the window asked for in
    // some other way takes the same path.
    cases.push_back({kDialogs[2], Trigger::CloseBox});
    cases.push_back({kDialogs[4], Trigger::CloseBox});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCloseWithDialog, ::testing::ValuesIn(DialogCases()), [](const auto& info) {
    return std::string(info.param.dialog.name) + "_" + TriggerName(info.param.trigger);
});

// The real windows, each with its own event loop, on the offscreen platform: the request arrives
// inside that loop, as it does in the program.
struct RealCase {
    const char* name;
    Trigger trigger;
};

class HostCloseWithRealDialog : public HostClose, public ::testing::WithParamInterface<RealCase> {};

TEST_P(HostCloseWithRealDialog, EndsItAndClosesNormally) {
    const RealCase& c = GetParam();
    SetDialogSeam(nullptr);
    const std::string name = c.name;
    Installed(name == "start_up_notice" ? 0 : 2);
    bool fired = false;
    bool forcedShut = false;
    // Fires once the window is open; a window left open after that is shut by force, so a
    // failure cannot hold the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (!fired) {
            fired = true;
            switch (c.trigger) {
            case Trigger::Sigterm: ::raise(SIGTERM); break;
            case Trigger::Shutdown: SendCommand(folder->commandPort, ShutdownCommand()); break;
            case Trigger::CloseBox: window->close(); break;
            }
            QTimer::singleShot(8000, &watch, [&] {
                if (QWidget* still = QApplication::activeModalWidget()) {
                    forcedShut = true;
                    still->hide();
                }
            });
        }
    });
    watch.start(20);
    WatchLateSends();
    window = std::make_unique<TBrioHostMainForm>();
    window->SetCardDriverFactory([this](BoxEntryArray&) {
        auto driver = std::make_unique<FakeCardDriver>(&script);
        driver_ = driver.get();
        return driver;
    });
    ASSERT_TRUE(window->FormCreate());
    window->FormShow();
    if (name == "fsp_mode_setup") {
        window->Box()->Entry(0).setup.FspOptionInstalled = true;
        SetupPanel().RefreshDisplay();
        SetupPanel().MenuFSPModeSetupClick();
    } else if (name == "bit_rate_prompt") {
        SetupPanel().MenuBitRateClick();
    }
    EXPECT_TRUE(fired);
    EXPECT_FALSE(forcedShut) << "the close did not end the open window";
    ExpectNormalClose(c.trigger);
    watch.stop();
    EXPECT_EQ(lateSends, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCloseWithRealDialog,
                         ::testing::Values(RealCase{"start_up_notice", Trigger::Sigterm},
                                           RealCase{"start_up_notice", Trigger::Shutdown},
                                           RealCase{"fsp_mode_setup", Trigger::Sigterm},
                                           RealCase{"fsp_mode_setup", Trigger::Shutdown},
                                           RealCase{"bit_rate_prompt", Trigger::Sigterm},
                                           RealCase{"bit_rate_prompt", Trigger::Shutdown}),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" + TriggerName(info.param.trigger);
                         });

// An operation that fails with an exception (the run loop catches it and goes on) leaves none of
// the window's flags set: the next tick polls, and a close goes ahead at once.
struct FaultCase {
    const char* name;
    const char* failingCall;  // the card call that throws
    std::function<void(TBrioHostMainForm&)> run;
};

class HostFault : public HostClose, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HostFault, LeavesNoFlagSet) {
    const FaultCase& c = GetParam();
    Installed(2);
    Start(true);
    script.during = [&](const std::string& call) {
        if (call == c.failingCall) throw std::runtime_error("card driver fault");
    };
    EXPECT_THROW(c.run(*window), std::runtime_error);
    script.during = nullptr;

    EXPECT_FALSE(window->Busy());
    EXPECT_FALSE(SetupInProgress);
    const size_t polls = driver_->polledSlots.size();
    window->TimerTick();
    EXPECT_EQ(driver_->polledSlots.size(), polls + 1) << "the timer stopped for good";
    ASSERT_TRUE(window->FormCloseQuery());
    EXPECT_EQ(window->Closer().Deferrals(), 0);
}

netcommandstruct SetupCommand(const TBrioHostMainForm& window, uint32_t bitRate) {
    netcommandstruct command;
    command.targetHost = 1;
    for (int slot = 0; slot < 4; ++slot) command.setup[static_cast<size_t>(slot)] = window.Box()->Entry(slot).setup;
    command.setup[0].BitRate = bitRate;
    command.apply[0] = true;
    return command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFault,
    ::testing::Values(FaultCase{"poll", "Status", [](TBrioHostMainForm& w) { w.TimerTick(); }},
                      FaultCase{"panel_change", "Send",
                                [](TBrioHostMainForm&) { SendMainWindowMessage(SetupChangedMessage, 0, 0); }},
                      FaultCase{"network_command", "Send",
                                [](TBrioHostMainForm& w) { w.OnNetCommand("127.000.000.001", SetupCommand(w, 300000)); }},
                      FaultCase{"reload", "Send", [](TBrioHostMainForm& w) { w.MenuReloadClick(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A start-up that never finishes (the window was never shown) holds the close 2 s at most; the
// log names what held it.
TEST_F(HostClose, AHeldCloseGoesAheadAfterTwoSecondsWithOneLine) {
    Installed(1);
    window = std::make_unique<TBrioHostMainForm>();
    ASSERT_TRUE(window->FormCreate());
    ::raise(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }, 15000));
    const std::vector<LogLine> lines = Log();
    EXPECT_EQ(CountLines(lines, "Close held for 2 s by busy, closing anyway"), 1);
    EXPECT_GE(FindLine(lines, "-----END CloseProgram-----"), 0);
    EXPECT_LE(window->Closer().Deferrals(), 20);
    EXPECT_GE(window->Closer().Deferrals(), 1);
}

// Sends setup commands for slot 1 on loopback, ten a second, until stopped.
class CommandTrickle {
public:
    CommandTrickle(uint16_t port, netcommandstruct command)
        : thread_([this, port, command] {
              while (!stop_) {
                  SendCommand(port, command);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~CommandTrickle() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each setup keeps the card busy for 300 ms and they come ten a second, so the box is never
// free: the close refuses them and does not wait behind them.
TEST_F(HostClose, ACommandTrickleCannotHoldTheCloseBack) {
    Installed(2);
    Start(true);
    int sends = 0;
    script.during = [&sends](const std::string& call) {
        if (call != "Send") return;
        ++sends;
        PumpingWait(300);
    };
    CommandTrickle trickle(folder->commandPort, SetupCommand(*window, 300000));
    ASSERT_TRUE(PumpUntil([&] { return sends >= 3; }));
    const int sendsBefore = sends;
    ::raise(SIGTERM);
    ExpectNormalClose(Trigger::Sigterm);
    EXPECT_LE(sends - sendsBefore, 1) << "only the setup under way when the request came";
}

// A shutdown that arrives behind queued setups goes first: the queued setups are dropped with
// one log line, none of them reaches a card, and the host powers off.
TEST_F(HostClose, AShutdownGoesAheadOfQueuedCommands) {
    Installed(2);
    Start(true);
    const netcommandstruct setup = SetupCommand(*window, 300000);
    int sends = 0;
    script.during = [&](const std::string& call) {
        if (call == "Send") ++sends;
        if (call != "Status") return;
        // The poll talks to its card for a while; the commands arrive meanwhile.
        for (int n = 0; n < 5; ++n) SendCommand(folder->commandPort, setup);
        SendCommand(folder->commandPort, ShutdownCommand());
        PumpingWait(300);
    };
    window->TimerTick();
    ExpectNormalClose(Trigger::Shutdown);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(CountLines(Log(), "5 queued network commands dropped: the program is closing"), 1);
}

// The TarnHost program itself with its start-up notice open (no bitsyncs configured: a modal box,
// on the offscreen platform): SIGTERM or a remote's shutdown command ends the box and the
// program closes normally, its log ending with the close; a shutdown runs the power-off command.
class HostProgramWithNotice : public ::testing::TestWithParam<Trigger> {
protected:
    void SetUp() override {
        marker = "/tmp/tarn-notice-poweroff-" + std::to_string(::getpid());
        std::remove(marker.c_str());
        folder = std::make_unique<TestFolder>("/usr/bin/touch " + marker);
        WriteText(folder->Config("HostConfig.cfg"), "[Common Area]\r\nNum Bitsyncs=0\r\n");
    }
    void TearDown() override {
        folder.reset();
        std::remove(marker.c_str());
    }
    std::unique_ptr<TestFolder> folder;
    std::string marker;
};

TEST_P(HostProgramWithNotice, ClosesNormally) {
    const Trigger trigger = GetParam();
    const std::string logPath = folder->path + "/ErrorLogs/TarnHostApp.Log.Log";
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(TARN_HOST_PROGRAM, {"--dir", QString::fromStdString(folder->path)});
    ASSERT_TRUE(host.waitForStarted(5000));
    // The notice opens right after the start-up's last line.
    const bool started =
        PumpUntil([&] { return FindLine(ReadLogLines(logPath), "-----END InitProgram-----") >= 0; }, 30000);
    if (started) {
        PumpUntil([] { return false; }, 500);
        if (trigger == Trigger::Shutdown) {
            SendCommand(folder->commandPort, ShutdownCommand());
        } else {
            host.terminate();  // SIGTERM
        }
    }
    const bool ended = host.waitForFinished(20000);
    if (!ended) host.kill();
    host.waitForFinished(3000);
    const std::string output = host.readAll().toStdString();
    ASSERT_TRUE(started) << output;
    ASSERT_TRUE(ended) << "the host did not close with its notice open\n" << output;
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(host.exitCode(), 0) << output;

    const std::vector<LogLine> lines = ReadLogLines(logPath);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].text, "-----END CloseProgram-----");
    EXPECT_EQ(lines.back().text, "------------------PROGRAM END--------------------");
    for (const LogLine& line : lines) EXPECT_EQ(line.text.find("Close held for 2 s"), std::string::npos) << line.text;
    if (trigger == Trigger::Shutdown) {
        EXPECT_GE(FindLine(lines, "Remote Shutdown Commanded by 127.000.000.001"), 0);
        EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); })) << "no power-off";
    } else {
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostProgramWithNotice, ::testing::Values(Trigger::Sigterm, Trigger::Shutdown),
                         [](const auto& info) { return std::string(TriggerName(info.param)); });

}  // namespace
