#include "Common/app/ui/TarnWindowCore.h"

#include "Common/app/BoxViewRules.h"
#include "Common/app/PcInfoReport.h"
#include "Common/alarms/ui/AlarmWindow.h"
#include "Common/app/ui/ProgramStart.h"
#include "Common/metrics/MetricsServer.h"
#include "Common/recording/DatagramRecorder.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

TarnWindowCore::TarnWindowCore(const WindowCoreSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      setup_(setup),
      closer_(this, [this] { return CloseHolder(); }, [this](bool forced) { FinishClose(forced); }) {
    BuildControls();
}

TarnWindowCore::~TarnWindowCore() {
    // The alarm window works on the awareness, which goes with this window's members, before
    // the window's children.
    delete alarmWindow_;
    ReleaseMainWindow(this);
}

void TarnWindowCore::CloseBeforeDestruction() {
    if (!logStarted_ || closeDone_) return;
    busy_ = true;
    CloseProgram();
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool TarnWindowCore::FormCreate() {
    busy_ = true;
    if (!StartProgramRun(setup_.program, instanceLock_, this)) return false;
    logStarted_ = true;
    MainWindowHandle = this;
    SetMainWindowMessageHandler(
        [this](int message, int wParam, int lParam) { OnWindowMessage(message, wParam, lParam); });
    CheckPlatform();
    termination_.Install([this] { RequestClose(); }, [this] { AbnormalClose(); });
    WritePcInfoReport();

    colors_ = DefaultUserColors();
    SetupInProgress = false;
    refreshing_ = false;
    edited_ = false;
    scanIndex_ = 0;
    view_->Reset();
    lastSetupPath_ = ::LastSetupPath();
    currentSetupFile_.clear();
    lastSetupFileName_.clear();
    StartAwareness();
    StartMetrics();
    StartRecording();
    CreateProgram();
    HostListChanged();
    AwarenessKnowsOwnAddress();
    return true;
}

void TarnWindowCore::RestoreLastSetup(int positions) {
    // The name stands on its own: the file's sections are those of the positions that were on
    // view at the saves and closes, and a name whose file is gone is kept for the next close.
    lastSetupFileName_.clear();
    ReadLastSetupFileName(lastSetupPath_, lastSetupFileName_);
    currentSetupFile_ = StartupCurrentSetupFile(lastSetupFileName_);
    // A position without any of its sections keeps its setups, and the next one is still restored.
    for (int position = 0; position < positions; ++position) {
        boxclass* box = BoxAt(position);
        if (!box || !SetupFileHoldsBox(lastSetupPath_, position)) continue;
        std::string unused;
        LoadBoxSetupFile(false, lastSetupPath_, unused, position, box->Entries());
    }
}

void TarnWindowCore::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placedOnScreen_) {
        // The first show only: later the window stays where the operator put it.
        placedOnScreen_ = true;
        CentreOnScreen(*this);
    }
    if (logStarted_ && !firstShowDone_) {
        // Once the window is on screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TarnWindowCore::FormShow() {
    if (!busy_ || !logStarted_ || firstShowDone_ || closeDone_) return;
    firstShowDone_ = true;
    SetupInProgress = false;
    timerRunning_ = false;
    {
        // Busy since creation; cleared on every way out, or nothing could ever close the program.
        FlagGuard busy(busy_, true, false);
        StartOnScreen();
    }
    AwarenessKnowsOwnAddress();
    RefreshWindow();
    if (!ProgramClosing) TimerData->start();
    if (!ProgramClosing && linkCheck_) linkCheck_->start();
}

// ---------------------------------------------------------------------------------------------
// Run loop

void TarnWindowCore::TimerTick() {
    if (ProgramClosing) return;
    boxclass* box = ViewedBox();
    if (!box) return;
    // A box with cards sends its status records from the tick.
    const bool cards = box->IsHost();
    if (cards) KeepTimerOnGrid(*box);
    MetricsTick();
    if (recorder_) recorder_->Tick();
    // The remote's hosts go stale and raise their alarms whatever holds the window.
    if (!cards && !timerRunning_) AwarenessTick(box, false, 0);
    if (timerRunning_ || busy_ || SetupInProgress || boxInUse_ > 0 || box->CardOperationRunning()) {
        // Something else holds the box (a setup, a command, a dialog): the remotes still get
        // the last complete record, when this tick would have sent its own.
        if (cards) box->PublishHeartbeat(true);
        return;
    }
    FlagGuard running(timerRunning_);
    BoxUse use(*this);
    if (cards) box->TickStarts();

    bool onceASecond = false;
    if (++tickCount_ >= 4) {
        tickCount_ = 0;
        onceASecond = true;
    }
    const int count = box->BitsyncCount();
    const int slot = scanIndex_;
    scanIndex_ = NextScanIndex(scanIndex_, count);

    view_->ShowScan(count, slot);
    if (cards) {
        box->PollBitsync(slot);
        // The poll lets events through.
        if (ProgramClosing || ViewedBox() != box) return;
        AwarenessTick(box, slot < count, slot);
    }
    view_->ShowTick(*box, slot, onceASecond);
    if (cards) {
        box->PublishStatus();
        netclass* link = box->NetLink();
        trends_->TakeHostBox(*box, link ? link->IpAddressText() : std::string("local"));
    }
    RefreshWindow();
    trends_->Refresh();
}

void TarnWindowCore::KeepTimerOnGrid(boxclass& box) {
    // The timer fires on the grid of the box's status records. Held off for longer than its
    // period, it would go on from the late tick, off the grid: put it back.
    if (!TimerData->isActive()) return;
    const int period = boxclass::kStatusPeriodMs;
    const int due = box.MsToNextStatusPoint();
    if (TimerData->interval() == period && std::abs(TimerData->remainingTime() - due) <= 2) return;
    TimerData->start(due >= period - 2 ? period : std::max(due, 1));
}

void TarnWindowCore::RefreshWindow() {
    if (refreshing_ || ProgramClosing || (busy_ && !setup_.refreshesWhileBusy)) return;
    {
        FlagGuard refreshing(refreshing_);
        RefreshOwnControls();
        view_->Refresh(ViewedBox());
    }
    UpdateCaption();
}

void TarnWindowCore::UpdateCaption() {
    std::string caption =
        ProgramCaptionText(setup_.program, edited_, setup_.showsSimulation && SimulationMode, currentSetupFile_);
    if (replaying_) caption += "  " + replayCaption_;
    setWindowTitle(QString::fromStdString(caption));
}

void TarnWindowCore::OnWindowMessage(int message, int wParam, int lParam) {
    (void)wParam;
    if (message == SetupChangedMessage) {
        OnSetupChanged(lParam);
    } else {
        OnProgramMessage(message);
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void TarnWindowCore::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TarnWindowCore::FormCloseQuery() {
    if (closeDone_ || !logStarted_) return true;
    RequestClose();
    return closeDone_;
}

void TarnWindowCore::RequestClose() {
    if (closeDone_ || !logStarted_) return;
    if (!ProgramClosing) {
        // From here on nothing starts, draws or sends, so what still runs ends soon.
        ProgramClosing = true;
        TimerData->stop();
        if (linkCheck_) linkCheck_->stop();
        CloseRequested();
    }
    closer_.Request();
}

std::string TarnWindowCore::CloseHolder() const {
    if (busy_) return setup_.busyName;
    if (timerRunning_) return "timer running";
    if (SetupInProgress) return "SetupInProgress";
    if (boxInUse_ > 0) return "the box in use";
    return RunningBeneath();
}

void TarnWindowCore::FinishClose(bool forced) {
    (void)forced;  // the close leaves alone whatever still runs beneath it
    busy_ = true;
    CloseProgram();
    AfterClose();
    close();
    QCoreApplication::quit();
}

void TarnWindowCore::WriteClosingFiles() {
    WriteOwnFiles();
    SaveColors();
    if (edited_) {
        if (currentSetupFile_.empty()) currentSetupFile_ = StartDirectory + "/" + kDefaultSetupFileName;
        for (int position = 0; position < ListedPositions(); ++position) {
            if (boxclass* box = BoxAt(position)) SaveBoxSetupFile(false, currentSetupFile_, "", position, box->Entries());
        }
    }
    if (boxclass* box = ViewedBox()) {
        // The name read at start-up stays while no setup file has become current (it may name
        // a file that was not there at start-up), so a run without a save or a recall keeps it.
        const std::string& named = currentSetupFile_.empty() ? lastSetupFileName_ : currentSetupFile_;
        SaveBoxSetupFile(true, lastSetupPath_, named, ViewedPosition(), box->Entries());
    }
}

void TarnWindowCore::CloseProgram() {
    if (closeDone_) return;
    // A close that could not wait any longer leaves the boxes to the window's end when a dialog
    // or a wait beneath still uses them.
    const bool keepBoxes = !RunningBeneath().empty();
    if (setup_.logsCloseProgram) LogInfo("-----START CloseProgram-----", 255);
    ProgramClosing = true;
    busy_ = true;
    TimerData->stop();
    if (linkCheck_) linkCheck_->stop();
    CloseStarts();
    PumpingWait(1000);
    WriteClosingFiles();
    ReleaseBoxes(keepBoxes);
    recorder_.reset();  // writes out the last records
    if (setup_.logsCloseProgram) LogInfo("-----END CloseProgram-----", 255);
    closeDone_ = true;
    EndProgramRun(termination_, instanceLock_, this);
    metrics_.reset();  // the endpoint stops serving with the program
}

void TarnWindowCore::AbnormalClose() {
    if (closeDone_ || !logStarted_) return;
    closeDone_ = true;
    ProgramClosing = true;
    busy_ = true;
    WriteClosingFiles();
    if (recorder_) recorder_->Flush();
    if (setup_.logsCloseProgram) LogInfo("-----END CloseProgram-----", 255);
    EndErrorLog();
}
