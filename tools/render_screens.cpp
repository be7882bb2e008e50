// render_screens: starts the TarnHost window on four emulated bitsync cards in a throw-away
// program folder, lets the cards lock and the readouts fill, and saves the window, each slot's
// setup panel, link-analysis panel and history panel, the FSP setup dialog, and the trend window
// (a page per bitsync, with minutes of history) as PNG files; then the TarnRemote window watching
// three hosts of the fleet, with the second host selected, with its extended functions, and its
// host manager dialog. So a person can look at them
// without a display (offscreen platform).
//   render_screens [--out DIR] [--seconds N]
// DIR defaults to "screenshots"; N (default 5) is how long the cards run before the first
// picture and again before the pictures with the histories.
#include "Common/box/boxclass.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "Common/trends/ui/BoxTrends.h"
#include "Common/trends/ui/TrendChartPage.h"
#include "Common/trends/ui/TrendWindow.h"
#include "HostApp/TarnHostMainUnit.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "RemoteApp/TarnRemoteHostManagerUnit.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tools/ShotFolder.h"
#include "tools/TrendHistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Message boxes and prompts answer at once (Ok / Cancel) and are echoed, so nothing waits on a
// person; the run never needs one, so any message is worth seeing.
class UnattendedDialogs : public VexDialogSeam {
public:
    std::string InputBox(const std::string&, const std::string&, const std::string& defaultText) override {
        return defaultText;
    }
    bool ColorDialog(QWidget*, uint32_t&) override { return false; }
    bool FileDialog(QWidget*, const FileDialogRequest&, std::string&) override { return false; }
    VexAnswer MessageBox(QWidget*, const std::string& caption, const std::string& text, VexButtons buttons) override {
        std::fprintf(stderr, "render_screens: message \"%s\": %s\n", caption.c_str(), text.c_str());
        return buttons == VexButtons::Ok ? VexAnswer::Ok : VexAnswer::Cancel;
    }
    // Runs while one of the system's own forms is open (to take its picture); none: cancelled.
    std::function<void(QDialog&)> onModal;
    int RunModal(QDialog& dialog) override {
        if (onModal) onModal(dialog);
        return dialog.result();
    }
};

// Lets the event loop run until done() holds or timeoutMs have passed; true when done() held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(5000);
    }
    return true;
}

void PumpFor(int milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

// Saves widget pictures as DIR/<name>.png and keeps the lists of what was written and what failed.
class ShotWriter {
public:
    explicit ShotWriter(std::string folder) : folder_(std::move(folder)) {}

    void Save(QWidget* widget, const std::string& name) {
        if (widget == nullptr) {
            failed_.push_back(name + ": the control was not found");
            return;
        }
        const QPixmap picture = widget->grab();
        const std::string path = folder_ + "/" + name + ".png";
        if (picture.isNull() || picture.width() <= 1 || picture.height() <= 1) {
            failed_.push_back(name + ": the control drew nothing");
        } else if (!picture.save(QString::fromStdString(path), "PNG")) {
            failed_.push_back(name + ": cannot write " + path);
        } else {
            written_.push_back(path);
        }
    }
    void Fail(const std::string& why) { failed_.push_back(why); }

    const std::vector<std::string>& Written() const { return written_; }
    const std::vector<std::string>& Failed() const { return failed_; }

private:
    std::string folder_;
    std::vector<std::string> written_;
    std::vector<std::string> failed_;
};

struct Options {
    std::string out = "screenshots";
    int seconds = 5;
    bool ok = true;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || value < 1 || value > 600) options.ok = false;
            options.seconds = static_cast<int>(value);
        } else {
            options.ok = false;
        }
    }
    return options;
}

bool AnyLocked(boxclass& box, int slot) {
    const bitsyncstate state = box.Entry(slot).state;
    return state == kStateLock || state == 3 || state == kStateLockNoQuality;
}

// Lets the cards lock: at least the given time, and a little longer for a slow card.
void WaitForLock(boxclass& box, int seconds) {
    PumpFor(seconds * 1000);
    PumpUntil([&box] {
        for (int slot = 0; slot < 4; ++slot)
            if (!AnyLocked(box, slot)) return false;
        return true;
    }, 3000);
}

// The operator's changes that give every panel something to show: FSP mode on the first card
// with the FSP option, the internal BER pattern on the others but the last, which keeps its
// start-up setup.
void MakeThePanelsTalk(TBrioHostMainForm& window, boxclass& box, int fspSlot) {
    if (fspSlot >= 0) {
        if (TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(fspSlot)) panel->MenuFSPModeClick();
    }
    for (int slot = 0; slot < box.BitsyncCount() - 1 && slot < 4; ++slot) {
        if (slot == fspSlot) continue;
        if (TTarnCmnBitsyncLaMmiForm* panel = box.LinkAnalysisPanel(slot)) panel->MenuInternalClick();
    }
    window.View().CheckBoxViewExtFunctions->setChecked(true);
    window.CheckBoxViewExtFunctionsClick();
    if (window.View().CheckBoxViewFspHistory->isVisible()) {
        window.View().CheckBoxViewFspHistory->setChecked(true);
        window.CheckBoxViewFspHistoryClick();
    }
}

// Opens the FSP setup dialog from the slot's setup panel as the operator does, saves its
// picture while it is open and leaves it with "Cancel".
void ShootFspDialog(TTarnCmnBitsyncMmiForm* panel, UnattendedDialogs& dialogs, ShotWriter& shots) {
    if (panel == nullptr) {
        shots.Fail("fsp-setup-dialog: no card with the FSP option");
        return;
    }
    bool saved = false;
    dialogs.onModal = [&](QDialog& dialog) {
        dialog.show();
        PumpFor(300);
        shots.Save(&dialog, "fsp-setup-dialog");
        saved = true;
        if (auto* cancel = dialog.findChild<QPushButton*>("CancelBtn")) {
            cancel->click();
        } else {
            dialog.reject();
        }
    };
    panel->MenuFSPModeSetupClick();
    dialogs.onModal = nullptr;
    if (!saved) shots.Fail("fsp-setup-dialog: the dialog did not open");
}

void ShootSlots(TBrioHostMainForm& window, boxclass& box, ShotWriter& shots) {
    for (int slot = 0; slot < box.BitsyncCount() && slot < 4; ++slot) {
        const std::string number = std::to_string(slot + 1);

        window.View().PageControlBsSetup->setCurrentIndex(slot);
        PumpFor(300);
        shots.Save(box.SetupPanel(slot), "setup-panel-" + number);

        // Selecting the tab runs the window's own tab handler; the panel's readouts then fill
        // from the next full link analysis of that card (at most every two seconds).
        window.View().TabControlExtFuncions->setCurrentIndex(slot);
        TTarnCmnBitsyncLaMmiForm* analysis = box.LinkAnalysisPanel(slot);
        if (analysis != nullptr) {
            auto* clockCount = analysis->findChild<QLabel*>("LabelClockCount");
            PumpUntil([clockCount] { return clockCount == nullptr || clockCount->text() != "0"; }, 4000);
            PumpFor(300);
        }
        shots.Save(analysis, "link-analysis-" + number);

        // The window shows the history panels of the cards with the FSP option only; the others
        // are shown for their picture alone and hidden again, as the window keeps them.
        window.View().PageControlFspHistory->setCurrentIndex(slot);
        TTarnCmnFspHistoryForm* history = box.HistoryPanel(slot);
        const bool hiddenByWindow = history != nullptr && history->isHidden();
        if (hiddenByWindow) history->show();
        PumpFor(300);
        shots.Save(history, "history-" + number);
        if (hiddenByWindow) history->hide();
    }
}

// The trend window as the operator opens it (View > Trends), one picture per bitsync page.
void ShootTrends(TBrioHostMainForm& window, ShotWriter& shots) {
    window.MenuTrends->trigger();
    TrendWindow* trends = window.Trends().Window();
    if (trends == nullptr) {
        shots.Fail("trends: the window did not open");
        return;
    }
    for (int slot = 0; slot < 4; ++slot) {
        trends->TabsBitsync->setCurrentWidget(trends->Page(slot));
        PumpFor(400);
        shots.Save(trends, "trends-bs" + std::to_string(slot + 1));
    }
    trends->close();
}

// The host window on four emulated cards, its panels and the FSP setup dialog. False when the
// host did not start or close normally (its folder is then kept for the log).
bool ShootHost(const Options& options, UnattendedDialogs& dialogs, ShotWriter& shots) {
    ShotFolder folder;
    if (!folder.Prepare()) {
        std::fprintf(stderr, "render_screens: %s\n", folder.Error().c_str());
        return false;
    }
    if (::chdir(folder.Path().c_str()) != 0) {
        std::fprintf(stderr, "render_screens: cannot enter %s\n", folder.Path().c_str());
        return false;
    }

    const size_t failedBefore = shots.Failed().size();
    bool closed = false;
    {
        TBrioHostMainForm window;
        if (!window.FormCreate()) {
            std::fprintf(stderr, "render_screens: the host did not start (log: %s)\n", folder.LogPath().c_str());
            folder.Keep();
            return false;
        }
        window.show();
        FeedTrendHistory(window.Trends(), 5,
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
        window.FormShow();
        boxclass* box = window.Box();
        if (box == nullptr || box->BitsyncCount() != 4) {
            std::fprintf(stderr, "render_screens: the host did not set up four cards (log: %s)\n",
                         folder.LogPath().c_str());
            folder.Keep();
            window.close();
            PumpUntil([&window] { return window.Closed(); }, 10000);
            return false;
        }

        WaitForLock(*box, options.seconds);
        shots.Save(&window, "main-window");

        int fspSlot = -1;
        for (int slot = 0; slot < 4 && fspSlot < 0; ++slot)
            if (box->Entry(slot).setup.FspOptionInstalled) fspSlot = slot;
        MakeThePanelsTalk(window, *box, fspSlot);
        PumpFor(options.seconds * 1000);
        shots.Save(&window, "main-window-extended");

        ShootSlots(window, *box, shots);
        ShootFspDialog(fspSlot >= 0 ? box->SetupPanel(fspSlot) : nullptr, dialogs, shots);
        ShootTrends(window, shots);

        window.close();
        closed = PumpUntil([&window] { return window.Closed(); }, 10000);
    }
    if (!closed) std::fprintf(stderr, "render_screens: the host window did not close normally\n");
    if (!closed || shots.Failed().size() != failedBefore) {
        folder.Keep();
        std::fprintf(stderr, "render_screens: the host's log is %s\n", folder.LogPath().c_str());
    }
    return closed;
}

// The remote window watching three hosts of the fleet (TarnHostFleet, started beside it): the
// second host selected, then with its extended functions and history, and the host manager.
bool ShootRemote(const Options& options, UnattendedDialogs& dialogs, ShotWriter& shots) {
    ShotFolder folder;
    if (!folder.Prepare() ||
        !folder.WriteFile("Config/RemHostList.host",
                          "[CLIENT IP ADDRESSES]\r\nClient 0=127.0.0.2\r\nClient 1=127.0.0.3\r\nClient 2=127.0.0.4\r\n")) {
        std::fprintf(stderr, "render_screens: %s\n", folder.Error().c_str());
        return false;
    }
    if (::chdir(folder.Path().c_str()) != 0) {
        std::fprintf(stderr, "render_screens: cannot enter %s\n", folder.Path().c_str());
        return false;
    }
    QProcess fleet;
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fleet.start(TARN_FLEET_PROGRAM, {"--hosts", "3", "--status-port", QString::number(folder.StatusPort()),
                                     "--command-port", QString::number(folder.CommandPort())});
    if (!fleet.waitForStarted(5000)) {
        std::fprintf(stderr, "render_screens: the host fleet did not start\n");
        return false;
    }

    const size_t failedBefore = shots.Failed().size();
    bool closed = false;
    {
        TBrioRemMainForm window;
        if (!window.FormCreate()) {
            std::fprintf(stderr, "render_screens: the remote did not start\n");
            folder.Keep();
            fleet.kill();
            fleet.waitForFinished(3000);
            return false;
        }
        window.show();
        window.FormShow();
        const bool heard = PumpUntil([&window] {
            for (int host = 0; host < 3; ++host)
                if (window.Box(host)->BitsyncCount() != 4) return false;
            return true;
        }, 10000);
        if (!heard) shots.Fail("remote-window: no status records from the fleet");

        window.HostSelectItemClick(1);
        boxclass* box = window.Box(1);
        WaitForLock(*box, options.seconds);
        shots.Save(&window, "remote-window");

        // Extended functions of the second bitsync: the host then reads its link analysis.
        window.View().TabControlExtFuncions->setCurrentIndex(1);
        window.View().CheckBoxViewExtFunctions->setChecked(true);
        window.CheckBoxViewExtFunctionsClick();
        if (window.View().CheckBoxViewFspHistory->isVisible()) {
            window.View().CheckBoxViewFspHistory->setChecked(true);
            window.CheckBoxViewFspHistoryClick();
        }
        PumpFor(options.seconds * 1000);
        shots.Save(&window, "remote-window-extended");

        dialogs.onModal = [&shots](QDialog& dialog) {
            dialog.show();
            PumpFor(300);
            shots.Save(&dialog, "remote-host-manager");
            dialog.reject();
        };
        window.MenuHostsClick();
        dialogs.onModal = nullptr;

        window.close();
        closed = PumpUntil([&window] { return window.Closed(); }, 10000);
    }
    fleet.terminate();
    if (!fleet.waitForFinished(5000)) fleet.kill();
    if (!closed) std::fprintf(stderr, "render_screens: the remote window did not close normally\n");
    if (!closed || shots.Failed().size() != failedBefore) {
        folder.Keep();
        std::fprintf(stderr, "render_screens: the remote's log is %s\n", folder.LogPath("TarnRemoteApp.Log").c_str());
    }
    return closed;
}

int Run(const Options& options, const std::string& outFolder) {
    UnattendedDialogs dialogs;
    SetDialogSeam(&dialogs);
    ShotWriter shots(outFolder);
    const bool hostDone = ShootHost(options, dialogs, shots);
    // The host's program-wide flags (closing) must not carry over into the remote's run.
    ProgramClosing = false;
    SetupInProgress = false;
    const bool remoteDone = hostDone && ShootRemote(options, dialogs, shots);
    SetDialogSeam(nullptr);

    for (const std::string& path : shots.Written()) std::printf("%s\n", path.c_str());
    for (const std::string& why : shots.Failed()) std::fprintf(stderr, "render_screens: %s\n", why.c_str());
    return hostDone && remoteDone && shots.Failed().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (!options.ok) {
        std::fprintf(stderr, "usage: render_screens [--out DIR] [--seconds N]   (N from 1 to 600)\n");
        return 2;
    }
    std::error_code failure;
    const std::string outFolder = std::filesystem::absolute(options.out, failure).lexically_normal().string();
    if (failure || (!std::filesystem::create_directories(outFolder, failure) && failure)) {
        std::fprintf(stderr, "render_screens: cannot create the folder %s\n", options.out.c_str());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TarnHost");
    QApplication::setQuitOnLastWindowClosed(false);
    return Run(options, outFolder);
}
