// Closing the remote whatever is open: every dialog, prompt and menu of the panels and the
// window ends when SIGTERM or the close box comes, and the program closes normally; a close
// held by a flag goes ahead after 2 s with one log line.
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "VexLibs/VexGlobals.h"
#include "tests/RemoteApp/RemoteTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

using namespace tarntest;

namespace {

enum class Trigger { Sigterm, CloseBox };

class RemoteClose : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        SetDialogSeam(&dialogs);
        commands = std::make_unique<CommandListener>(folder->commandPort);
        ASSERT_TRUE(commands->Open());
        WriteText(folder->Config("RemHostList.host"), "[CLIENT IP ADDRESSES]\r\nClient 0=127.0.0.2\r\n");
    }
    void TearDown() override {
        window.reset();
        SetDialogSeam(nullptr);
        commands.reset();
        folder.reset();
    }
    void Start() {
        window = std::make_unique<TBrioRemMainForm>();
        ASSERT_TRUE(window->FormCreate());
        window->FormShow();
        window->TimerData->stop();  // the tests drive the ticks
        // The host has one bitsync with the FSP option.
        netstatusstruct record = HostRecord(1, 2'000'000);
        record.setup[0].FspOptionInstalled = true;
        StatusSender sender("127.0.0.2");
        ASSERT_TRUE(sender.Open() && sender.Send(record, folder->statusPort));
        ASSERT_TRUE(PumpUntil([&] { return window->Box(0)->BitsyncCount() == 1; }));
        commands->Take();
    }
    void Fire(Trigger trigger) {
        if (trigger == Trigger::Sigterm) {
            ::raise(SIGTERM);
        } else {
            window->close();
        }
        EXPECT_TRUE(PumpUntil([] { return ProgramClosing; })) << "the close was not requested";
    }
    void ExpectNormalClose() {
        ASSERT_TRUE(PumpUntil([&] { return window->Closed(); })) << "the remote did not close";
        const std::vector<LogLine> lines = ReadLogLines(LogPath());
        EXPECT_GE(FindLine(lines, "------------------PROGRAM END--------------------"), 0);
        EXPECT_EQ(CountLines(lines, "Abnormal Program Termination"), 0);
        for (const LogLine& line : lines) EXPECT_EQ(line.text.find("Close held for 2 s"), std::string::npos) << line.text;
        EXPECT_LE(window->Closer().Deferrals(), 20);
        EXPECT_TRUE(std::filesystem::exists(folder->Config("LastSetup.last")));
        EXPECT_TRUE(commands->Take().empty()) << "a command went out after the close began";
    }
    std::string LogPath() const { return folder->path + "/ErrorLogs/TarnRemoteApp.Log.Log"; }

public:
    // For the cases that open a dialog.
    TTarnCmnBitsyncMmiForm& SetupPanel() { return *window->Box(0)->SetupPanel(0); }

protected:

    std::unique_ptr<TestFolder> folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<CommandListener> commands;
    std::unique_ptr<TBrioRemMainForm> window;
};

struct OpenCase {
    const char* name;
    bool modalForm;  // one of the system's forms (onModal) rather than a box or prompt (whileOpen)
    std::function<void(RemoteClose&, TBrioRemMainForm&)> open;
};

struct DialogCase {
    OpenCase dialog;
    Trigger trigger;
};

class RemoteCloseWithDialog : public RemoteClose, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(RemoteCloseWithDialog, EndsTheDialogAndClosesNormally) {
    const DialogCase& c = GetParam();
    Start();
    bool opened = false;
    const auto whileOpen = [&] {
        if (opened) return;
        opened = true;
        Fire(c.trigger);
    };
    if (c.dialog.modalForm) {
        dialogs.onModal = [whileOpen](QDialog&) { whileOpen(); };
    } else {
        dialogs.whileOpen = whileOpen;
    }
    c.dialog.open(*this, *window);
    ASSERT_TRUE(opened) << "the dialog never opened";
    ExpectNormalClose();
}

const OpenCase kDialogs[] = {
    {"bit_rate_prompt", false, [](RemoteClose& t, TBrioRemMainForm&) { t.SetupPanel().MenuBitRateClick(); }},
    {"fsp_mode_setup", true, [](RemoteClose& t, TBrioRemMainForm&) { t.SetupPanel().MenuFSPModeSetupClick(); }},
    {"max_history_length_prompt", false,
     [](RemoteClose&, TBrioRemMainForm& w) { w.Box(0)->HistoryPanel(0)->MenuMaxHistoryLengthClick(); }},
    {"colour_dialog", false, [](RemoteClose&, TBrioRemMainForm& w) { w.MenuLabelColorClick(); }},
    {"save_as_dialog", false, [](RemoteClose&, TBrioRemMainForm& w) { w.SaveAs1Click(); }},
    {"recall_question", false,
     [](RemoteClose&, TBrioRemMainForm& w) {
         w.SetEdited(true);
         w.Recall1Click();
     }},
    {"host_manager", true, [](RemoteClose&, TBrioRemMainForm& w) { w.MenuHostsClick(); }},
    {"about_box", true, [](RemoteClose&, TBrioRemMainForm& w) { w.About1Click(); }},
};

std::vector<DialogCase> DialogCases() {
    std::vector<DialogCase> cases;
    for (const OpenCase& dialog : kDialogs) cases.push_back({dialog, Trigger::Sigterm});
    cases.push_back({kDialogs[1], Trigger::CloseBox});
    cases.push_back({kDialogs[6], Trigger::CloseBox});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteCloseWithDialog, ::testing::ValuesIn(DialogCases()), [](const auto& info) {
    return std::string(info.param.dialog.name) + (info.param.trigger == Trigger::Sigterm ? "_sigterm" : "_close_box");
});

// The real FSP setup dialog and a prompt inside it, each with its own event loop, on the
// offscreen platform: SIGTERM arrives inside them, as it does in the program.
TEST_F(RemoteClose, SigtermEndsTheRealFspDialogAndItsPrompt) {
    SetDialogSeam(nullptr);
    Start();
    bool fired = false;
    bool promptAsked = false;
    bool forcedShut = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || fired) return;
        if (auto* dialog = qobject_cast<TTarnCmnFspInputDlg*>(modal)) {
            // The prompt opens from its own event: while this one runs, the watch cannot.
            if (!promptAsked) {
                promptAsked = true;
                QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QAction*>("MenuFspTolerance")->trigger(); });
            }
            return;
        }
        fired = true;
        ::raise(SIGTERM);
        QTimer::singleShot(8000, &watch, [&] {
            while (QWidget* still = QApplication::activeModalWidget()) {
                forcedShut = true;
                still->hide();
            }
        });
    });
    watch.start(20);
    SetupPanel().MenuFSPModeSetupClick();
    EXPECT_TRUE(promptAsked);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(forcedShut) << "the close did not end the open windows";
    ExpectNormalClose();
}

// Until the first show the remote is "in command"; a window never shown still closes, 2 s after
// the request, and the log says what held it.
TEST_F(RemoteClose, AHeldCloseGoesAheadAfterTwoSecondsWithOneLine) {
    window = std::make_unique<TBrioRemMainForm>();
    ASSERT_TRUE(window->FormCreate());
    ::raise(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }, 15000));
    const std::vector<LogLine> lines = ReadLogLines(LogPath());
    EXPECT_EQ(CountLines(lines, "Close held for 2 s by in command, closing anyway"), 1);
    EXPECT_GE(FindLine(lines, "------------------PROGRAM END--------------------"), 0);
    EXPECT_LE(window->Closer().Deferrals(), 20);
    EXPECT_GE(window->Closer().Deferrals(), 1);
}

}  // namespace
