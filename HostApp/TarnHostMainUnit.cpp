#include "HostApp/TarnHostMainUnit.h"

#include "Common/app/BoxViewRules.h"
#include "Common/app/PcInfoReport.h"
#include "Common/app/ProgramStart.h"
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/lpt/LptHardwareDriver.h"
#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "HostApp/HostComConfig.h"
#include "HostApp/HostProgramInfo.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <unistd.h>

namespace {
constexpr size_t kMaxPendingCommands = 64;
constexpr int kRetryMs = 50;

}  // namespace

TBrioHostMainForm::TBrioHostMainForm(QWidget* parent)
    : QMainWindow(parent),
      makeDriver_([](BoxEntryArray& entries) { return std::make_unique<qbsbriobitsyncclass>(entries); }) {
    BuildControls();
}

TBrioHostMainForm::~TBrioHostMainForm() {
    if (logStarted_ && !closeDone_) {
        busy_ = true;
        CloseProgram();
    }
    SetWaitPulse(nullptr);
    cardLinks_ = nullptr;
    box_.reset();
    ReleaseMainWindow(this);
}

int TBrioHostMainForm::BoxCount() const { return box_ ? box_->BitsyncCount() : 0; }

// ---------------------------------------------------------------------------------------------
// Start-up

bool TBrioHostMainForm::FormCreate() {
    busy_ = true;

    if (!StartProgramRun(kHostProgram, instanceLock_, this)) return false;
    logStarted_ = true;
    MainWindowHandle = this;
    SetMainWindowMessageHandler(
        [this](int message, int wParam, int lParam) { OnWindowMessage(message, wParam, lParam); });
    CheckHardwareDriver();
    termination_.Install([this] { RequestCloseFromSignal(); }, [this] { AbnormalClose(); });
    WritePcInfoReport();
    LogInfo("-----START InitProgram-----", 255);

    SetDefaultColors();
    SetupInProgress = false;
    gComVia232 = false;
    refreshing_ = false;
    edited_ = false;
    bitsyncCount_ = 0;
    IsHostProgram = true;
    TheBox = nullptr;

    view_->Reset();
    lastSetupPath_ = ::LastSetupPath();
    currentSetupFile_.clear();
    ReadHostConfig();
    return true;
}

void TBrioHostMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (busy_ && logStarted_ && !firstShowDone_) {
        // Run the second half of the start-up once the window is on screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TBrioHostMainForm::FormShow() {
    if (!busy_ || !logStarted_ || firstShowDone_) return;
    firstShowDone_ = true;
    SetupInProgress = false;
    timerRunning_ = false;

    box_ = std::make_unique<boxclass>(
        makeDriver_, bitsyncCount_, 0, this, this,
        [this](const std::string& sender, NetStatusBuffer&, NetCommandBuffer& commandBuffer, int kind) {
            OnLinkCallback(sender, commandBuffer, kind);
        },
        view_->PanelParents());
    TheBox = box_.get();
    cardLinks_ = dynamic_cast<SerialCardLinks*>(box_->Driver());
    SetWaitPulse([this] {
        if (box_) box_->PublishHeartbeat();
    });

    box_->RunCardOperation([this] {
        BoxUse use(*this);
        ReadComConfig(*box_);
        InitComLinks(BoxCount());
        startedInLptMode_ = !gComVia232;
        box_->StartBox();
        for (int slot = 0; slot < BoxCount(); ++slot) LogComInfo(*box_, slot);
        if (gComVia232) {
            KillComLinks(BoxCount());
            for (int slot = 0; slot < BoxCount() && cardLinks_; ++slot) {
                cardLinks_->InitComm(slot);
                cardLinks_->CardDoAfterConstructor(slot, box_->Entry(slot));
            }
        }

        std::string lastFileName;
        if (LoadBoxSetupFile(true, lastSetupPath_, lastFileName, 0, box_->Entries())) {
            currentSetupFile_ = StartupCurrentSetupFile(lastFileName);
        }

        SendAllSetups();
    });
    ReadUserOptions();
    ApplyUserColors();
    UpdateCaption();
    LogInfo("-----END InitProgram-----", 255);

    if (BoxCount() <= 0) {
        ShowMessage(this, "TarnHost", "No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on main menu",
                    VexButtons::Ok);
    }
    busy_ = false;
    RefreshWindow();
    TimerData->start();
}

void TBrioHostMainForm::InitComLinks(int count) {
    if (!cardLinks_) return;
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->InitComm(slot);
}

void TBrioHostMainForm::KillComLinks(int count) {
    if (!cardLinks_) return;
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->KillComm(slot);
}

// ---------------------------------------------------------------------------------------------
// Run loop

void TBrioHostMainForm::TimerTick() {
    if (ProgramClosing || !box_) return;
    KeepTimerOnGrid();
    if (timerRunning_ || busy_ || SetupInProgress || boxInUse_ > 0 || box_->CardOperationRunning()) {
        // Something else holds the box (a setup, a command, a dialog): the remotes still get
        // the last complete record, when this tick would have sent its own.
        box_->PublishHeartbeat(true);
        return;
    }
    timerRunning_ = true;
    BoxUse use(*this);
    box_->TickStarts();

    bool onceASecond = false;
    if (++tickCount_ >= 4) {
        tickCount_ = 0;
        onceASecond = true;
    }
    const int count = BoxCount();
    const int slot = scanIndex_;
    scanIndex_ = NextScanIndex(scanIndex_, count);

    view_->ShowScan(count, slot);
    box_->PollBitsync(slot);
    if (ProgramClosing || !box_) {
        timerRunning_ = false;
        return;
    }
    view_->ShowTick(*box_, slot, onceASecond);
    box_->PublishStatus();
    trends_->TakeHostBox(*box_, HostAddress());
    trends_->Refresh();
    RefreshWindow();
    timerRunning_ = false;
}

void TBrioHostMainForm::KeepTimerOnGrid() {
    // The timer fires on the grid of the box's status records. Held off for longer than its
    // period, it would go on from the late tick, off the grid: put it back.
    if (!TimerData->isActive()) return;
    const int period = boxclass::kStatusPeriodMs;
    const int due = box_->MsToNextStatusPoint();
    if (TimerData->interval() == period && std::abs(TimerData->remainingTime() - due) <= 2) return;
    TimerData->start(due >= period - 2 ? period : std::max(due, 1));
}

std::string TBrioHostMainForm::HostAddress() {
    netclass* link = box_ ? box_->NetLink() : nullptr;
    return link ? link->IpAddressText() : std::string("local");
}

void TBrioHostMainForm::RefreshWindow() {
    if (refreshing_ || ProgramClosing || busy_) return;
    refreshing_ = true;
    if (box_ && box_->NetLink()) {
        LabelHostName->setText(QString::fromStdString(box_->NetLink()->PcName()));
        LabelHostIpAddress->setText(QString::fromStdString(box_->NetLink()->IpAddressText()));
    }
    MenuCommLPT->setChecked(!gComVia232);
    MenuComm232->setChecked(gComVia232);
    view_->Refresh(box_.get());
    refreshing_ = false;
    UpdateCaption();
}

void TBrioHostMainForm::UpdateCaption() {
    setWindowTitle(
        QString::fromStdString(ProgramCaptionText(kHostProgram, edited_, SimulationMode, currentSetupFile_)));
}

// ---------------------------------------------------------------------------------------------
// Setups to the cards

void TBrioHostMainForm::OnWindowMessage(int message, int wParam, int lParam) {
    (void)wParam;
    if (message == SetupChangedMessage) {
        OnSetupChanged(lParam);
    } else if (message == RemoteShutdownMessage) {
        OnRemoteShutdown();
    }
}

bool TBrioHostMainForm::DeferredBehindCardOperation(std::function<void()> action) {
    if (!box_ || !box_->CardOperationBusy()) return false;
    box_->AfterCardOperations(std::move(action));
    return true;
}

void TBrioHostMainForm::WithCards(const std::function<void()>& work) {
    if (box_) {
        box_->RunCardOperation(work);
    } else {
        work();
    }
}

void TBrioHostMainForm::OnSetupChanged(int slot) {
    if (ProgramClosing || !box_) return;
    // A change made while a card operation waits for its card is sent once that has ended.
    if (DeferredBehindCardOperation([this, slot] { OnSetupChanged(slot); })) return;
    if (busy_ || SetupInProgress) return;
    if (slot < 0 || slot >= BoxCount()) slot = 0;
    if (timerRunning_ || boxInUse_ > 0) {
        // A panel change made while a poll is talking to a card: the new setup is already in the
        // slot's record, so send it as soon as the poll has finished instead of dropping it.
        QTimer::singleShot(kRetryMs, this, [this, slot] { OnSetupChanged(slot); });
        return;
    }
    SetupInProgress = true;
    PumpingWait(500);
    SendSetup(slot);
    SetupInProgress = false;
    edited_ = true;
    UpdateCaption();
    BeepClick();
}

void TBrioHostMainForm::SendSetup(int slot) {
    if (ProgramClosing || !box_ || slot < 0 || slot >= BoxCount()) return;
    box_->RunCardOperation([this, slot] {
        if (ProgramClosing || slot >= BoxCount()) return;
        BoxUse use(*this);
        const bool wasBusy = busy_;
        busy_ = true;
        for (int attempt = 0; attempt < 5 && timerRunning_; ++attempt) PumpingWait(100);
        box_->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box_.get(), slot), 0);
        busy_ = wasBusy;
        RefreshWindow();
        BeepClick();
    });
}

void TBrioHostMainForm::SendAllSetups() {
    if (!box_) return;
    // One card operation with its pauses: what an event asks of the cards meanwhile waits for
    // the whole series.
    box_->RunCardOperation([this] {
        BoxUse use(*this);
        for (int slot = 0; slot < BoxCount(); ++slot) {
            SendSetup(slot);
            PumpingWait(50);
            if (ProgramClosing) return;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Network commands

void TBrioHostMainForm::OnLinkCallback(const std::string& sender, NetCommandBuffer& commandBuffer, int kind) {
    if (kind != kNetKindCommand) return;
    OnNetCommand(sender, DecodeNetCommand(commandBuffer));
}

void TBrioHostMainForm::OnNetCommand(const std::string& sender, const netcommandstruct& command) {
    if (ProgramClosing || closeDone_ || !box_) return;
    if (busy_ || boxInUse_ > 0 || timerRunning_ || !pendingCommands_.empty()) {
        // Arrived while the cards are being talked to: carry it out once that has finished.
        if (pendingCommands_.size() >= kMaxPendingCommands) pendingCommands_.pop_front();
        pendingCommands_.push_back({sender, command});
        if (!pendingRunScheduled_) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
        }
        return;
    }
    ExecuteNetCommand(sender, command);
}

void TBrioHostMainForm::RunPendingNetCommands() {
    pendingRunScheduled_ = false;
    while (!pendingCommands_.empty()) {
        if (ProgramClosing || closeDone_ || !box_) {
            pendingCommands_.clear();
            return;
        }
        if (busy_ || boxInUse_ > 0 || timerRunning_) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
            return;
        }
        PendingCommand next = pendingCommands_.front();
        pendingCommands_.pop_front();
        ExecuteNetCommand(next.sender, next.command);
    }
}

void TBrioHostMainForm::ExecuteNetCommand(const std::string& sender, const netcommandstruct& command) {
    BoxUse use(*this);
    SetupInProgress = true;
    if (command.IsShutdown()) {
        // The program is closing: SetupInProgress stays set.
        shutdownSender_ = sender;
        PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
        return;
    }
    for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
        bitsyncentrystruct& entry = box_->Entry(slot);
        const size_t index = static_cast<size_t>(slot);
        const bool wanted = command.linkAnalysis[index];
        if (!view_->CheckBoxViewExtFunctions->isChecked() && wanted) {
            // Turning the view on resets every slot's link-analysis wanted flag, so it runs
            // before this slot takes its flag; otherwise the flag the remote asked for is lost.
            view_->CheckBoxViewExtFunctions->setChecked(true);
            CheckBoxViewExtFunctionsClick();
        }
        entry.linkAnalysisWanted = wanted;
        if (command.apply[index]) {
            // Whether the card has the FSP option is the card's own property, found by the probe;
            // a command cannot change it.
            const bool fspOption = entry.setup.FspOptionInstalled;
            entry.setup = command.setup[index];
            entry.setup.FspOptionInstalled = fspOption;
            box_->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box_.get(), slot), 0);
            if (ProgramClosing || !box_) return;
        }
    }
    RefreshWindow();
    SetupInProgress = false;
}

void TBrioHostMainForm::OnRemoteShutdown() {
    if (ProgramClosing || closeDone_) return;
    if (boxInUse_ > 0 || timerRunning_) {
        // Never close under a running card operation: the box would vanish beneath it.
        if (!shutdownScheduled_) {
            shutdownScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] {
                shutdownScheduled_ = false;
                OnRemoteShutdown();
            });
        }
        return;
    }
    ProgramClosing = true;
    busy_ = true;
    BeepChime();
    LogInfo("Remote Shutdown Commanded", 0);
    LogInfo("Remote Shutdown Commanded by " + (shutdownSender_.empty() ? std::string("?") : shutdownSender_), 0);
    CloseProgram();
    try {
        PowerOffWindows();
    } catch (...) {}
    close();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TBrioHostMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TBrioHostMainForm::FormCloseQuery() {
    if (closeDone_ || !logStarted_) return true;
    if (ProgramClosing) return false;  // the close under way ends the program
    if (busy_ || boxInUse_ > 0 || timerRunning_) {
        // A start-up step or a card operation is running; close as soon as it has finished.
        RetryCloseLater();
        return false;
    }
    busy_ = true;
    CloseProgram();
    return true;
}

void TBrioHostMainForm::RetryCloseLater() {
    if (closeRetryScheduled_) return;
    closeRetryScheduled_ = true;
    QTimer::singleShot(kRetryMs * 2, this, [this] {
        closeRetryScheduled_ = false;
        RequestCloseFromSignal();
    });
}

void TBrioHostMainForm::RequestCloseFromSignal() {
    if (FormCloseQuery()) {
        close();
        QCoreApplication::quit();
    }
}

void TBrioHostMainForm::WriteClosingFiles() {
    if (box_) WriteComConfig(*box_);
    WriteHostConfig();
    WriteUserOptions();
    if (box_) {
        if (edited_) {
            if (currentSetupFile_.empty()) currentSetupFile_ = StartDirectory + "/" + kDefaultSetupFileName;
            SaveBoxSetupFile(false, currentSetupFile_, "", 0, box_->Entries());
        }
        SaveBoxSetupFile(true, lastSetupPath_, currentSetupFile_, 0, box_->Entries());
    }
}

void TBrioHostMainForm::CloseProgram() {
    if (closeDone_) return;
    LogInfo("-----START CloseProgram-----", 255);
    ProgramClosing = true;
    busy_ = true;
    TimerData->stop();
    PumpingWait(1000);
    WriteClosingFiles();
    cardLinks_ = nullptr;
    SetWaitPulse(nullptr);
    cardLinks_ = nullptr;
    box_.reset();
    TheBox = nullptr;
    LogInfo("-----END CloseProgram-----", 255);
    closeDone_ = true;
    EndProgramRun(termination_, instanceLock_, this);
}

void TBrioHostMainForm::AbnormalClose() {
    if (closeDone_ || !logStarted_) return;
    closeDone_ = true;
    ProgramClosing = true;
    busy_ = true;
    WriteClosingFiles();
    LogInfo("-----END CloseProgram-----", 255);
    EndErrorLog();
}
